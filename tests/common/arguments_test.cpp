// The argument text and its split into arguments.
#include "common/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// One way of passing arguments and the split expected from it: both lists leave out the program
// name.
struct SplitCase {
  std::vector<std::string> argv;  // argv[1..], as the program receives them
  std::vector<std::string> arguments;
};

TEST(Arguments, SplitIntoRunsOfBytesAbove32) {
  // The argv boundaries and the bytes up to 32 separate alike, while quotes group nothing and stay
  // in the argument. Byte 127 and those above it are ordinary characters. The run of 300 is cut to
  // 255, and its other 45 bytes do not turn into an argument of their own.
  const SplitCase cases[] = {
      {{"a", "b", "c", "d", "QQ1ABC"}, {"a", "b", "c", "d", "QQ1ABC"}},
      {{"a b c d QQ1ABC"}, {"a", "b", "c", "d", "QQ1ABC"}},
      {{"  a\t\tb  ", "", "\t", "c  "}, {"a", "b", "c"}},
      {{"\"QQ1 AB\""}, {"\"QQ1", "AB\""}},
      {{"'x y'"}, {"'x", "y'"}},
      {{"a\x01"
        "b\x1f"
        "c\x7f"},
       {"a", "b", "c\x7f"}},
      {{"\xe9t\xe9", "\xff"}, {"\xe9t\xe9", "\xff"}},
      {{std::string(300, 'x'), "y"}, {std::string(255, 'x'), "y"}},
      {{}, {}},
      {{"", "  "}, {}},
  };
  for (const SplitCase& c : cases) {
    std::vector<std::string> copies = c.argv;
    std::vector<char*> argv = {const_cast<char*>("dx")};
    for (std::string& s : copies) argv.push_back(s.data());
    // The closing null pointer is not an argument, hence the 1 taken off the size below.
    argv.push_back(nullptr);
    keepArguments(static_cast<int>(argv.size()) - 1, argv.data());

    std::string shown;
    for (const std::string& s : c.argv) shown += "[" + s + "]";
    ASSERT_EQ(argumentCount(), static_cast<int>(c.arguments.size())) << "argv " << shown;
    for (std::size_t i = 0; i < c.arguments.size(); ++i) {
      EXPECT_EQ(argument(static_cast<int>(i) + 1).view(), c.arguments[i])
          << "argv " << shown << " argument " << i + 1;
    }
    EXPECT_EQ(argument(static_cast<int>(c.arguments.size()) + 1).view(), "") << "argv " << shown;
    // Taken in any order, backwards and again, each is the same.
    for (std::size_t k = 0; k < 2 * c.arguments.size(); ++k) {
      // With five arguments i goes 3, 0, 2, 4, 1 and then round again. With none the loop does not
      // run, so nothing is divided by zero.
      std::size_t i = (k * 7 + 3) % c.arguments.size();
      EXPECT_EQ(argument(static_cast<int>(i) + 1).view(), c.arguments[i])
          << "argv " << shown << " argument " << i + 1 << " taken again";
    }
    EXPECT_EQ(argumentCount(), static_cast<int>(c.arguments.size())) << "argv " << shown;
  }
}

TEST(Arguments, TheArgumentTextIsNeverCut) {
  std::vector<std::string> copies;
  // Filled completely before the pointers are taken, since growing the vector can move the strings
  // and leave the pointers dangling. The text comes to 410 characters without separators, well
  // over the 255 that one argument can hold.
  for (int i = 0; i < 60; ++i) copies.push_back("QQ" + std::to_string(i) + "ABC");
  std::vector<char*> argv = {const_cast<char*>("dx")};
  for (std::string& s : copies) argv.push_back(s.data());
  keepArguments(static_cast<int>(argv.size()), argv.data());
  EXPECT_EQ(argumentCount(), 60);
  EXPECT_EQ(argument(60).view(), "QQ59ABC");
  EXPECT_EQ(argument(61).view(), "");
}

}  // namespace
