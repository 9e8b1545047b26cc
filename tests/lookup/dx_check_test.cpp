// dx's configuration as the sysop meets it: what `dx --check` finds in line 1, and the kivlo.cfg
// of the pg directory that PG DX reads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/check_fixture.h"

namespace {

using KivloCheck = ConfigFixture;

TEST_F(KivloCheck, DxChecksLineOneAlone) {
  const std::string db = scratch_.path("db");
  const std::size_t capacity = 250;
  struct Case {
    const char* name;
    std::string content;
    std::string findings;
    // Notes are not counted: the sound database gives a note and 0 problems, and the name that
    // ends in a blank gives two findings, a note and an error, but 1 problem.
    int problems;
  };
  const Case cases[] = {
      {"a sound database; lines 2 to 4 are not looked at",
       db + "\r\nnowhere/x\r\n" + std::string(40, 'R') + "\r\n", dxdbNote(), 0},
      {"a database directory that does not exist", scratch_.path("nodb") + "\r\n",
       at(1, "database directory " + scratch_.path("nodb") +
                 " cannot be opened (error 3, path not found); every run of dx ends in error 3; a "
                 "new database is made with: dxdb build SOURCE " +
                 scratch_.path("nodb")),
       1},
      {"an empty file", "", at(1, "line 1, the database directory, is missing"), 1},
      {"a line 1 longer than dx reads", "/" + std::string(capacity, 'd') + "\r\n",
       at(1, "the database directory is over 250 characters, more than dx reads of a line"), 1},
      {"a blank at the end of line 1", db + " \r\n",
       at(1, "note: the database directory ends in a blank, which is part of its name") +
           at(1, "database directory '" + db +
                     " ' cannot be opened (error 3, path not found); every run of dx ends "
                     "in error 3"),
       1},
  };
  // The cases share one scratch directory, and each write replaces the kivlo.cfg of the case
  // before it.
  for (const Case& c : cases) {
    scratch_.write("kivlo.cfg", c.content);
    RunResult result = scratch_.run("dx", {"--check"});
    EXPECT_EQ(result.output, reading("dx") + c.findings + summary(c.problems, "dx")) << c.name;
    // The status tells only whether a problem was found, not how many; a note alone leaves it 0.
    EXPECT_EQ(result.status, c.problems == 0 ? 0 : 1) << c.name;
  }
}

// dx --check reads kivlo.cfg as PG DX does, in the pg directory: one there shadows \kivlo.cfg.
TEST_F(BbsCheck, DxReadsKivloCfgInThePgDirectory) {
  const std::string inPg = scratch_.path("pg/kivlo.cfg");
  // Only the copy in pg is written here. The expected note about a file passed over also needs the
  // one at cfg() to be there before the test body runs.
  scratch_.write("pg/kivlo.cfg", scratch_.path("db") + "\r\n");
  RunResult result = scratch_.run("dx", {"--check"});
  EXPECT_EQ(result.output,
            "reading " + inPg + "\nreading " + fbb() + "\n" + inPg + ": note: " + cfg() +
                " (\\kivlo.cfg) is there too and is passed over: a run reads the first candidate "
                "that opens, this file\n" +
                inPg + ":1: note: the records and index files are not checked here; run: dxdb " +
                "check " + scratch_.path("db") + "\n" + inPg + ": no problems found\n");
  // Both findings are notes, so a shadowed configuration file does not make the check fail.
  EXPECT_EQ(result.status, 0);
}

}  // namespace
