// dx end to end: what a prefix index file's two numbers make the scan examine.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/support/dx_e2e.h"

namespace {

using namespace dxe2e;

struct IndexCase {
  std::string name;
  std::string index;               // idx/Q/QQ.idx
  std::vector<std::string> found;  // of QQ0AA, QQ1AA and QQ2AA (records 0, 1 and 2), those found
};

TEST(DxIndex, TheRangeOfRecordsExamined) {
  // The first number comes from the first line that is not blank, and the rest of that line is
  // dropped; the last comes from the lines after it, and a missing number counts as 0. So "1 2"
  // alone gives 1 to 0, no record, while an empty file gives 0 to 0, record 0 alone. A Ctrl-Z ends
  // the file: "2", Ctrl-Z and a further "2" give 2 to 0.
  const IndexCase cases[] = {
      {"the whole range", "0\r\n2\r\n", {"QQ0AA", "QQ1AA", "QQ2AA"}},
      {"first greater than last", "2\r\n1\r\n", {}},
      {"an empty file", "", {"QQ0AA"}},
      {"only blanks and line ends", "  \r\n\t\r\n\r\n", {"QQ0AA"}},
      {"both numbers on line 1, no line 2", "1 2\r\n", {}},
      {"both numbers on line 1, the last on line 2", "1 0\r\n1\r\n", {"QQ1AA"}},
      {"empty lines before each number", "\r\n\r\n1\r\n\r\n  2\r\n", {"QQ1AA", "QQ2AA"}},
      {"lines ending in LF alone", "1\n2\n", {"QQ1AA", "QQ2AA"}},
      {"hexadecimal numbers", "$1\r\n$2\r\n", {"QQ1AA", "QQ2AA"}},
      {"a negative first number", "-1\r\n2\r\n", {}},
      {"the most negative first number (2 to the 31st x 159 wraps to 2 to the 31st)",
       "-2147483648\r\n2\r\n",
       {}},
      // Record numbers whose byte positions lie at or past 2 GiB: the scan's first read there
      // finds the end of the data, as any read past it does.
      {"the whole 32-bit range", "-2147483648\r\n2147483647\r\n", {}},
      {"a first number of $FFFFFFFF (-1)", "$FFFFFFFF\r\n9\r\n", {}},
      {"a first number of -42 after blanks", "  -42\r\n100\r\n", {}},
      {"a range past the end of dx.dat", "1\r\n99\r\n", {"QQ1AA", "QQ2AA"}},
      {"a range wholly past the end", "3\r\n2147483647\r\n", {}},
      {"a last number of -1", "0\r\n-1\r\n", {}},
      {"an end-of-file mark before the last number", "2\x1a\r\n2\r\n", {}},
  };
  // One directory serves all cases: the configuration stays, and each round writes the database
  // anew with its own index file.
  Scratch scratch;
  writeConfig(scratch, scratch.path("db"));
  const std::vector<std::string> all = {"QQ0AA", "QQ1AA", "QQ2AA"};
  for (const IndexCase& c : cases) {
    writeRawDatabase(
        scratch, "db",
        {rawRecord("QQ0AA", "r0|"), rawRecord("QQ1AA", "r1|"), rawRecord("QQ2AA", "r2|")},
        {{"Q/QQ.idx", c.index}});
    std::string expected;
    for (std::size_t i = 0; i < all.size(); ++i) {
      // A call sign outside the range must be reported as not found although its record is in
      // dx.dat, so the index alone decides what is seen.
      bool found = std::find(c.found.begin(), c.found.end(), all[i]) != c.found.end();
      expected += group(found ? "\r\nInfo on: " + all[i] + "\r\nr" + std::to_string(i) + "\r\n"
                              : notFound(all[i]));
    }
    // All three call signs go through one run, and each lookup starts again from the range's first
    // record.
    RunResult result = runDx(scratch, all);
    EXPECT_EQ(result.status, 0) << c.name;
    EXPECT_EQ(result.output, expected) << c.name;
  }
}

// A range past the end of dx.dat is a damaged database: the lookups stay as they are, and one
// diagnostic line names the first such index file, however many lookups meet one.
TEST(DxIndex, ARangePastTheEndIsToldOnceARun) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> indexes;
    std::vector<std::string> calls;
    // Holds "DB" where the database path belongs, as that is known only once the scratch directory
    // exists.
    std::string errors;
  };
  // With two records the valid numbers are 0 and 1. In the second case QQ9ZZ runs off the end of 1
  // to 99 and is told; K1ZZ, with 5 to 7, does so too but adds no line. In the last case 7 to 5 is
  // an empty range, so nothing is read and nothing is told, though both numbers lie past the end.
  const Case cases[] = {
      {"a sound range", {{"Q/QQ.idx", "0\r\n1\r\n"}}, {"QQ1AA"}, ""},
      {"a range past the end, met twice",
       {{"Q/QQ.idx", "1\r\n99\r\n"}, {"K/K1.idx", "5\r\n7\r\n"}},
       {"QQ9ZZ", "K1ZZ", "QQ1AA"},
       "dx: damaged database: index file DB/idx/Q/QQ.idx's range, 1 to 99, runs past the end of "
       "dx.dat (2 records)\n"},
      {"a range wholly past the end",
       {{"K/K1.idx", "5\r\n7\r\n"}},
       {"K1ZZ"},
       "dx: damaged database: index file DB/idx/K/K1.idx's range, 5 to 7, runs past the end of "
       "dx.dat (2 records)\n"},
      {"first greater than last reads no record", {{"K/K1.idx", "7\r\n5\r\n"}}, {"K1ZZ"}, ""},
  };
  for (const Case& c : cases) {
    Scratch scratch;
    writeConfig(scratch, scratch.path("db"));
    writeRawDatabase(scratch, "db", {rawRecord("QQ0AA", "r0|"), rawRecord("QQ1AA", "r1|")},
                     c.indexes);
    RunResult result = runDx(scratch, c.calls);
    std::string errors = c.errors;
    // Cases that expect silence have no "DB" in them and stay empty.
    if (std::size_t at = errors.find("DB"); at != std::string::npos)
      errors.replace(at, 2, scratch.path("db"));
    // A damaged range is told on standard error only; the status stays 0 and the reports are
    // unchanged.
    EXPECT_EQ(result.status, 0) << c.name;
    EXPECT_EQ(result.errors, errors) << c.name;
    std::string expected;
    for (const std::string& call : c.calls)
      expected += group(call == "QQ1AA" ? "\r\nInfo on: QQ1AA\r\nr1\r\n" : notFound(call));
    EXPECT_EQ(result.output, expected) << c.name;
  }
}

TEST(DxIndex, AnEmptyDataFileFindsNothing) {
  Scratch scratch;
  // A dx.dat without records is still a data file that opens: the scan of 0 to 5 meets the end at
  // its first read, and the lookup ends as not found, not as an error.
  writeRawDatabase(scratch, "db", {}, {{"Q/QQ.idx", "0\r\n5\r\n"}});
  writeConfig(scratch, scratch.path("db"));
  RunResult result = runDx(scratch, {"QQ0AA"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, group(notFound("QQ0AA")));
}

}  // namespace
