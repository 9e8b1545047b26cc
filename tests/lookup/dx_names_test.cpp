// dx end to end: how the names in kivlo.cfg and the database meet the host's file system.
#include <stdio.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/dx_e2e.h"

namespace {

using namespace dxe2e;

TEST(DxNames, ADatabaseCopiedFromDosWithUpperCaseNames) {
  Scratch scratch;
  scratch.buildDatabase("db", "DL5QQA Near the coast|\nK1ZZQ Contest|\n");
  ASSERT_EQ(
      ::rename(scratch.path("db/idx/D/DL5.idx").c_str(), scratch.path("db/idx/D/DL5.IDX").c_str()),
      0);
  ASSERT_EQ(::rename(scratch.path("db/idx").c_str(), scratch.path("db/IDX").c_str()), 0);
  ASSERT_EQ(::rename(scratch.path("db/dx.dat").c_str(), scratch.path("db/DX.DAT").c_str()), 0);
  ASSERT_EQ(::rename(scratch.path("db").c_str(), scratch.path("DXDB").c_str()), 0);
  scratch.write("kivlo.cfg", "C:\\dxdb\r\n");  // drive C is the scratch directory
  RunResult result = runDx(scratch, {"dl5qqa", "K1ZZQ"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, group("\r\nInfo on: DL5QQA\r\nNear the coast\r\n") +
                               group("\r\nInfo on: K1ZZQ\r\nContest\r\n"));
}

TEST(DxNames, ADatabaseDirectoryWhosePathsAreLongerThan79Characters) {
  Scratch scratch;
  std::string deep = "deep/" + std::string(60, 'd') + "/" + std::string(60, 'e') + "/db";
  scratch.buildDatabase(deep, "QQ1AA a long way down|\n");
  ASSERT_GT(scratch.path(deep).size(), 79u);
  writeConfig(scratch, scratch.path(deep));
  RunResult result = runDx(scratch, {"QQ1AA"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, group("\r\nInfo on: QQ1AA\r\na long way down\r\n"));
}

struct LiteralCase {
  std::string callSign;  // as given to dx
  std::string decoy;  // the index file below idx that the call sign would reach if used as a path
  std::string shown;  // the call sign in its not-found line; empty when it gets none
};

// Each decoy index file leads to a record of the call sign itself, so a lookup that used the
// call sign as a path would find it. A word that does not look like a call sign gets no report
// when it is not found, so for those nothing at all is written.
TEST(DxNames, CallSignsThatWouldLeaveTheirIndexFileAreNotFound) {
  const LiteralCase cases[] = {
      {".x", ".X.idx", ""}, {"..", "...idx", ""},         {"q/b", "Q/Q/.idx", ""},
      {"\\q", "Q.idx", ""}, {"/q", "Q.idx", ""},          {"q\\b", "Q/Q/.idx", ""},
      {"\\.", "..idx", ""}, {"q/b1", "Q/Q/.idx", "Q/B1"}, {"q/1b", "Q/Q/.idx", "Q/1B"},
  };
  for (const LiteralCase& c : cases) {
    Scratch scratch;
    std::string callSign = c.callSign;  // as stored: upper-cased
    for (char& ch : callSign) ch = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 32) : ch;
    writeRawDatabase(scratch, "db", {rawRecord(callSign, "reached")}, {{c.decoy, "0\r\n0\r\n"}});
    writeConfig(scratch, scratch.path("db"));
    RunResult result = runDx(scratch, {c.callSign});
    EXPECT_EQ(result.status, 0) << c.callSign;
    EXPECT_EQ(result.output, c.shown.empty() ? "" : group(notFound(c.shown))) << c.callSign;
  }
}

TEST(DxNames, ASlashAfterThePrefixIsPartOfTheCallSign) {
  Scratch scratch;
  scratch.buildDatabase("db", "DL5QQ/P Portable in the hills|\n");
  writeConfig(scratch, scratch.path("db"));
  RunResult result = runDx(scratch, {"dl5qq/p"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, group("\r\nInfo on: DL5QQ/P\r\nPortable in the hills\r\n"));
}

}  // namespace
