// Bounded strings: cutting at the capacity, NUL bytes, upper-casing and equality.
#include "common/bounded_string.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(BoundedString, StoringAndAppendingKeepTheFirstCapacityBytes) {
  BoundedString<3> s("abcdef");
  EXPECT_EQ(s.view(), "abc");
  EXPECT_TRUE(s.full());
  s = "xy";
  // Only one byte of room is left after "xy", so a single "z" gets in.
  s.append("zzz");
  EXPECT_EQ(s.view(), "xyz");
  s.append('q');
  EXPECT_EQ(s.view(), "xyz");
  EXPECT_EQ(s.data()[3], '\0') << "the buffer stays NUL-terminated";

  // Cut twice: 300 bytes to 250, then 250 to 7.
  BoundedString<7> call(BoundedString<250>(std::string(300, 'k')));
  EXPECT_EQ(call.view(), std::string(7, 'k'));
  BoundedString<250> wide(call);
  EXPECT_EQ(wide.view(), std::string(7, 'k'))
      << "a short value is stored whole into a wider string";
}

TEST(BoundedString, HoldsNulBytesAsOrdinaryCharacters) {
  // The s suffix keeps all seven bytes of the literal; as a plain C string it would end at the
  // first NUL. The capacity of 5 then drops the last two.
  BoundedString<5> s("a\0b\0c\0d"s);
  EXPECT_EQ(s.length(), 5u);
  EXPECT_EQ(s.view(), "a\0b\0c"s);
  EXPECT_FALSE(s == "a") << "a NUL inside the value does not end it";
  BoundedString<5> t;
  t.append('\0');
  EXPECT_EQ(t.length(), 1u);
  EXPECT_TRUE(t.endsWith('\0'));
}

TEST(BoundedString, UpperCasingChangesOnlyTheLettersAToZ) {
  // "`" and "{" are the neighbours of a and z, "@" and "[" those of A and Z, so a range that is
  // off by one shows.
  BoundedString<20> s("`az{@AZ[09\xe0\xfa\x80\xff"s);
  s.upperCase();
  EXPECT_EQ(s.view(), "`AZ{@AZ[09\xe0\xfa\x80\xff"s);
}

TEST(BoundedString, EqualityNeedsTheSameLengthAndTheSameBytes) {
  BoundedString<7> call("QQ1AA");
  EXPECT_TRUE(call == "QQ1AA");
  EXPECT_TRUE(call == BoundedString<250>("QQ1AA").view()) << "capacities do not matter";
  EXPECT_FALSE(call == "qq1aa") << "letter case counts";
  EXPECT_FALSE(call == "QQ1A");
  // Six bytes against five: a comparison that stopped at the NUL would call them equal.
  EXPECT_FALSE(call == "QQ1AA\0"s);
  EXPECT_FALSE(call == "QQ1AB");
}

TEST(BoundedString, AnEmptyStringEndsWithNoCharacter) {
  BoundedString<3> empty;
  EXPECT_FALSE(empty.endsWith('\\'));
  // The buffer's terminating NUL is no part of the value, so the length has to be looked at first.
  EXPECT_FALSE(empty.endsWith('\0'));
  EXPECT_TRUE(BoundedString<3>("a\\").endsWith('\\'));
}

}  // namespace
