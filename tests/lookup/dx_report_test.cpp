// dx end to end: the layout of its output, group by group and block by block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/dx_e2e.h"

namespace {

using namespace std::string_literals;
using namespace dxe2e;

// Runs dx against small throwaway databases and compares its standard output byte for byte with
// the expected text. Two tables drive most of the checks: one has its database built from dxdb
// source text, the other lays down raw records and an index directly, for contents the builder
// would not produce. Each case gets its own Scratch, and both the database and kivlo.cfg must be
// in place there before dx runs. A separate test covers command lines too short to hold a call
// sign.
struct ReportCase {
  std::string name;
  // One record per line: the call sign, a blank, then the text, in which '|' ends a text line.
  std::string source;  // for dxdb build
  std::vector<std::string> callSigns;
  // The exact bytes of the whole run. No line end is added after a text without a closing '|', so
  // the CR LF that opens the next group is what ends that line.
  std::string output;
};

TEST(DxReport, GroupsAndBlocks) {
  // Example of the cut to 7 characters: "qq1abcdef" becomes QQ1ABCD and is found, while
  // "QQ1ABCE123" becomes QQ1ABCE, differs in the seventh character and is reported as not found
  // under the shortened name.
  const ReportCase cases[] = {
      {"a text left open runs into the next group; one ending in '|' leaves an empty line",
       "QQ1AA first|second\nQQ2BB ends with a bar|\n",
       {"QQ1AA", "QQ2BB", "QQ9ZZ", "QQ1AA"},
       "\r\n" + kBanner + "\r\nInfo on: QQ1AA\r\nfirst\r\nsecond" + "\r\n" + kBanner +
           "\r\nInfo on: QQ2BB\r\nends with a bar\r\n" + "\r\n" + kBanner +
           "\r\nQQ9ZZ - not found.\r\n\r\n" + "\r\n" + kBanner +
           "\r\nInfo on: QQ1AA\r\nfirst\r\nsecond"},
      {"an empty information text",
       "QQ3CC\n",
       {"QQ3CC", "QQ9ZZ"},
       group("\r\nInfo on: QQ3CC\r\n") + group(notFound("QQ9ZZ"))},
      {"'||' and a leading '|' give empty lines",
       "QQ1AA |lead||double\n",
       {"QQ1AA"},
       group("\r\nInfo on: QQ1AA\r\n\r\nlead\r\n\r\ndouble")},
      {"consecutive records of one call sign, one block each",
       "QQ1AA one|\nQQ1AA two\nQQ1AA\nQQ1AA three\nQQ1AB other\n",
       {"QQ1AA"},
       group("\r\nInfo on: QQ1AA\r\none\r\n"
             "\r\nInfo on: QQ1AA\r\ntwo"
             "\r\nInfo on: QQ1AA\r\n"
             "\r\nInfo on: QQ1AA\r\nthree")},
      {"records before the first match pass without output",
       "QQ1AA a\nQQ1AB b\nQQ1AC c|\n",
       {"QQ1AC"},
       group("\r\nInfo on: QQ1AC\r\nc\r\n")},
      {"lower case is looked up and shown in upper case; other bytes stay",
       "DL5QQA Near the coast|\nDL5-Q\xe9 A key that is no call sign|\n",
       {"dl5qqa", "dl5-q\xe9"},
       group("\r\nInfo on: DL5QQA\r\nNear the coast\r\n") +
           group("\r\nInfo on: DL5-Q\xe9\r\nA key that is no call sign\r\n")},
      {"an argument of more than 7 characters is cut to 7",
       "QQ1ABCD seven|\n",
       {"qq1abcdef", "QQ1ABCE123"},
       group("\r\nInfo on: QQ1ABCD\r\nseven\r\n") + group(notFound("QQ1ABCE"))},
      {"the same call sign twice gives two complete groups",
       "QQ2BB x|\n",
       {"qq2bb", "QQ2BB"},
       group("\r\nInfo on: QQ2BB\r\nx\r\n") + group("\r\nInfo on: QQ2BB\r\nx\r\n")},
      {"a missing index file or sub-directory is no error",
       "QQ1AA a|\n",
       {"K1ZZQ", "QX1AA", "QQ1AA"},
       group(notFound("K1ZZQ")) + group(notFound("QX1AA")) + group("\r\nInfo on: QQ1AA\r\na\r\n")},
  };
  for (const ReportCase& c : cases) {
    Scratch scratch;
    scratch.buildDatabase("db", c.source);
    writeConfig(scratch, scratch.path("db"));
    // All call signs of a case go into one run, so the joins between groups are checked too.
    RunResult result = runDx(scratch, c.callSigns);
    // A call sign that is not found still leaves the status at 0.
    EXPECT_EQ(result.status, 0) << c.name;
    EXPECT_EQ(result.output, c.output) << c.name;
  }
}

TEST(DxReport, FourArgumentsOrFewerWriteNothing) {
  Scratch scratch;
  scratch.buildDatabase("db", "QQ1AA a\n");
  writeConfig(scratch, scratch.path("db"));
  // The last entry is a single argument holding four words; it must count as four, not one.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"QQ1AA"}, {"a", "b", "c", "QQ1AA"}, {"a b c d"}}) {
    RunResult result = scratch.run("dx", arguments);
    EXPECT_EQ(result.status, 0) << arguments.size() << " arguments";
    EXPECT_EQ(result.output, "") << arguments.size() << " arguments";
  }
  // Words are counted after splitting at blanks, so qq1aa is the fifth word here and gets looked
  // up although argv holds one element.
  RunResult joined = scratch.run("dx", {"a b c d qq1aa"});
  EXPECT_EQ(joined.output, group("\r\nInfo on: QQ1AA\r\na"))
      << "one argv element holding five arguments";
}

// dx.dat written by hand: records that dxdb would refuse or never write in this order.
struct RawCase {
  std::string name;
  std::vector<std::string> records;
  // One index file is enough because the stored call signs all begin with QQ, in either case.
  std::string index;  // idx/Q/QQ.idx
  std::vector<std::string> callSigns;
  std::string output;
};

TEST(DxReport, RecordsWrittenByHand) {
  // In the first case dx passes over "before", reports "one" and "two", and stops at the QQ1AB
  // record "between"; "three" is therefore never shown although its call sign matches.
  const RawCase cases[] = {
      {"only the first run of matches is reported",
       {rawRecord("QQ1AB", "before"), rawRecord("QQ1AA", "one|"), rawRecord("QQ1AA", "two|"),
        rawRecord("QQ1AB", "between"), rawRecord("QQ1AA", "three|")},
       "0\r\n4\r\n",
       {"QQ1AA"},
       group("\r\nInfo on: QQ1AA\r\none\r\n\r\nInfo on: QQ1AA\r\ntwo\r\n")},
      {"a stored call sign in lower case is never found",
       {rawRecord("qq1aa", "x")},
       "0\r\n0\r\n",
       {"qq1aa"},
       group(notFound("QQ1AA"))},
      {"length bytes beyond their fields count as the whole field",
       {rawRecord("QQ1ABCD", std::string(150, 'i'), 200, 255)},
       "0\r\n0\r\n",
       {"QQ1ABCD"},
       group("\r\nInfo on: QQ1ABCD\r\n" + std::string(150, 'i'))},
      // A word with a DEL is no call sign: found, it is reported; not found, it gets nothing.
      {"a DEL in a call sign is shown as '?'",
       {rawRecord("QQ1\x7f", "del|")},
       "0\r\n0\r\n",
       {"qq1\x7f", "QQ2\x7f"},
       group("\r\nInfo on: QQ1?\r\ndel\r\n")},
      {"the end-of-file mark in a text is written as '?'",
       {rawRecord("QQ1AA",
                  "a\x1a"
                  "b|\x1a")},
       "0\r\n0\r\n",
       {"QQ1AA"},
       group("\r\nInfo on: QQ1AA\r\na?b\r\n?")},
      {"no text line begins with /EX in any letter case",
       {rawRecord("QQ1AA", "/ex one|/EX two|x/EX|/eXtra|a\r\n/Ex\r/EX\n/ex|/e|/")},
       "0\r\n0\r\n",
       // "/ex" and "/EXAMPL" are no call signs, and not found they get no report at all.
       {"QQ1AA", "/ex", "/EXAMPL"},
       group("\r\nInfo on: QQ1AA\r\n?ex one\r\n?EX "
             "two\r\nx/EX\r\n?eXtra\r\na\r\n?Ex\r?EX\n?ex\r\n/e\r\n/")},
  };
  for (const RawCase& c : cases) {
    Scratch scratch;
    writeRawDatabase(scratch, "db", c.records, {{"Q/QQ.idx", c.index}});
    writeConfig(scratch, scratch.path("db"));
    RunResult result = runDx(scratch, c.callSigns);
    EXPECT_EQ(result.status, 0) << c.name;
    EXPECT_EQ(result.output, c.output) << c.name;
    // Checks the /EX rule independently of the expected text. CR and LF each end a line by
    // themselves, so a "/EX" after a lone CR or a lone LF would be caught as well.
    for (std::size_t start = 0; start < result.output.size();) {
      std::size_t end = result.output.find_first_of("\r\n", start);
      std::string line =
          result.output.substr(start, end == std::string::npos ? std::string::npos : end - start);
      // Shorter lines such as "/e" and "/" are allowed, and the test keeps the indexes below
      // within the line.
      if (line.size() >= 3) {
        EXPECT_FALSE(line[0] == '/' && (line[1] == 'E' || line[1] == 'e') &&
                     (line[2] == 'X' || line[2] == 'x'))
            << c.name << ": line '" << line << "'";
      }
      // The output may end without a line end. Going on would add 1 to npos, which wraps to 0 and
      // would scan the output again without end.
      if (end == std::string::npos) break;
      // Between the CR and LF of a pair this yields an empty line, which the length test skips.
      start = end + 1;
    }
  }
}

}  // namespace
