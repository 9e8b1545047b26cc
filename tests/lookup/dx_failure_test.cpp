// dx end to end: the ways a run fails, with the exact output and exit status of each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/dx_e2e.h"

namespace {

using namespace dxe2e;

TEST(DxFailure, NoConfigurationFileWritesItsMessageAndExits3) {
  Scratch scratch;
  scratch.buildDatabase("db", "QQ1AA a\n");
  scratch.makeDirectory("work");
  scratch.write("work/fbb/kivlo.cfg",
                scratch.path("db") + "\r\n");  // not c:\fbb: drive C is the scratch top
  RunOptions inWork;
  // Started in work, the run has fbb/kivlo.cfg below its current directory. It must still find no
  // configuration, which shows that \FBB is taken from the top of the drive.
  inWork.directory = "work";
  // The result is the same with no arguments and with a call sign to look up, so the missing file
  // is reported whatever was asked.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"a", "b", "c", "d", "QQ1AA"}}) {
    RunResult result = scratch.run("dx", arguments, inWork);
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.output,
              "\\KIVLO.CFG, \\FBB\\KIVLO.CFG AND KIVLO.CFG configuration file not found!\r\n");
  }
}

struct OpenFailureCase {
  std::string name;
  std::string configLine;  // relative to the scratch directory unless empty
  int number;
};

// The expected output before the error is empty in each run, even with two call signs given: the
// database is opened before the first lookup writes anything.
TEST(DxFailure, ADatabaseThatCannotBeOpenedEndsTheRunBeforeAnyArgument) {
  const OpenFailureCase cases[] = {
      {"dx.dat missing", "db", 2},
      {"database directory missing", "nodb", 3},
      {"a directory above the database missing", "none/db", 3},
      {"the database directory is a file", "file", 3},
  };
  for (const OpenFailureCase& c : cases) {
    Scratch scratch;
    // This gives db a directory and a sound index file but no dx.dat, so the case on db fails with
    // 2 for the missing file, while the other three fail with 3 at the directory.
    scratch.write("db/idx/Q/QQ.idx", "0\r\n0\r\n");
    scratch.write("file", "not a directory");
    writeConfig(scratch, scratch.path(c.configLine));
    for (const std::vector<std::string>& callSigns :
         {std::vector<std::string>{"QQ1AA", "QQ2BB"}, {}}) {
      SCOPED_TRACE(c.name + ", " + std::to_string(callSigns.size()) + " call signs");
      expectFatal(runDx(scratch, callSigns), "", c.number);
    }
    SCOPED_TRACE(c.name + ", no arguments at all");
    // Here dx gets an empty argument list, and opening the database still fails with the same
    // number.
    expectFatal(scratch.run("dx", {}), "", c.number);
  }
}

TEST(DxFailure, AnIncompleteLastRecordEndsOnlyAScanThatReachesIt) {
  Scratch scratch;
  // A whole record is 159 bytes, so 100 bytes hold the call sign but not all of the text.
  std::string partial = rawRecord("QQ1AC", "cut").substr(0, 100);
  // The cut record is number 2. The range of QQ, 0 to 5, takes it in; that of K1, 3 to 9, starts
  // beyond it and finds the end of the data, not an incomplete record.
  writeRawDatabase(scratch, "db",
                   {rawRecord("QQ1AA", "first|"), rawRecord("QQ1AB", "second|"), partial},
                   {{"Q/QQ.idx", "0\r\n5\r\n"}, {"K/K1.idx", "3\r\n9\r\n"}});
  writeConfig(scratch, scratch.path("db"));

  RunResult early = runDx(scratch, {"QQ1AA", "K1ZZQ", "QQ1AA"});
  EXPECT_EQ(early.status, 0) << "the scan stops at the first non-match after QQ1AA";
  EXPECT_EQ(early.output, group("\r\nInfo on: QQ1AA\r\nfirst\r\n") + group(notFound("K1ZZQ")) +
                              group("\r\nInfo on: QQ1AA\r\nfirst\r\n"));

  // QQ1AB is record 1. After reporting it the scan reads record 2 to see whether the run goes on,
  // and fails there, so the report is already written when error 100 comes. The third call sign is
  // never looked up.
  RunResult reached = runDx(scratch, {"QQ1AA", "QQ1AB", "QQ1AA"});
  expectFatal(reached,
              group("\r\nInfo on: QQ1AA\r\nfirst\r\n") + group("\r\nInfo on: QQ1AB\r\nsecond\r\n"),
              100);
  // The cut record carries this very call sign, but nothing of it is reported.
  expectFatal(runDx(scratch, {"QQ1AC"}), group(""), 100);
}

TEST(DxFailure, AnIndexFileThatIsNotANumberIsError106) {
  Scratch scratch;
  writeRawDatabase(scratch, "db", {rawRecord("QQ1AA", "a|")},
                   {{"Q/QQ.idx", "12abc\r\n0\r\n"}, {"K/K1.idx", "0\r\n0\r\n"}});
  writeConfig(scratch, scratch.path("db"));
  // An index file is read only when a lookup needs it: the first K1ZZQ gets its answer, QQ1AA then
  // fails on "12abc", and the last K1ZZQ is not reached.
  expectFatal(runDx(scratch, {"K1ZZQ", "QQ1AA", "K1ZZQ"}), group(notFound("K1ZZQ")) + group(""),
              106);
}

TEST(DxFailure, PermissionsCountForAnUnprivilegedUser) {
  Scratch scratch;
  scratch.buildDatabase("db", "QQ1AA a|\nK1ZZQ k|\n");
  writeConfig(scratch, scratch.path("db"));
  RunOptions nobody;
  // Root may read files whatever their mode, so the refusals below need a run as another user.
  nobody.asNobody = true;

  ::chmod(scratch.path("db/dx.dat").c_str(), 0444);
  RunResult readOnly = runDx(scratch, {"QQ1AA", "K1ZZQ"}, nobody);
  EXPECT_EQ(readOnly.status, 0) << "a database that may be read but not written works";
  EXPECT_EQ(readOnly.output,
            group("\r\nInfo on: QQ1AA\r\na\r\n") + group("\r\nInfo on: K1ZZQ\r\nk\r\n"));

  // An index file that is there but may not be read is no missing file: the lookup cannot tell
  // whether the call sign is in the database, so it is error 5, not "not found".
  ::chmod(scratch.path("db/idx/K/K1.idx").c_str(), 0000);
  // QQ1AA uses another index file and is reported before the run ends at K1.
  RunResult unreadableIndex = runDx(scratch, {"QQ1AA", "K1ZZQ"}, nobody);
  expectFatal(unreadableIndex, group("\r\nInfo on: QQ1AA\r\na\r\n") + group(""), 5);
  EXPECT_EQ(unreadableIndex.errors, "dx: cannot open index file " +
                                        scratch.path("db/idx/K/K1.idx") +
                                        " (the index file of prefix K1): Permission denied\n");

  ::chmod(scratch.path("db/dx.dat").c_str(), 0200);
  expectFatal(runDx(scratch, {"QQ1AA"}, nobody), "", 5);
  ::chmod(scratch.path("db").c_str(), 0700);
  // With mode 0700 the directory itself is closed to other users; that too is error 5, not the 3
  // of a missing directory.
  expectFatal(runDx(scratch, {"QQ1AA"}, nobody), "", 5);
}

}  // namespace
