// kivlo tried at a shell: no argument, or an argument 1 that begins with "-" and is none of its
// options, is no request file (the BBS always passes an absolute path). The run writes the usage
// text, byte for byte as it always was, on standard output, one line on standard error that
// points at --help and --check, opens no file and ends with status 1.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/scratch.h"

namespace {

const std::string kUsage =
    "KIVLO 1.0 - DX information server for the F6FBB BBS\r\n"
    "KIVLO is a server for the F6FBB BBS program for use with the database\r\n"
    "included with the program. \r\n"
    "This program has to be run as a server under FBB, not DOS.\r\n";
const std::string kPointer = "; see kivlo --help, and kivlo --check to test the set-up\n";

const std::string kRequest = "SP KIVLO < QQ1AA\nQQ1AA\n\n/EX\n";

// A set-up in which every request would be answered: a run that reads anything leaves mail.in.
void prepare(const Scratch& scratch) {
  scratch.buildDatabase("db", "QQ1AA First line|\n");
  scratch.write("kivlo.cfg", scratch.path("db") + "\r\nmail.in\r\nWW\r\nQQ0ZZ\r\n");
  scratch.write("-h", kRequest);
}

TEST(KivloShell, WhatIsNoRequestFileGetsTheUsageText) {
  struct Case {
    std::vector<std::string> arguments;
    std::string why;  // the start of the line on standard error, after "kivlo: "
  };
  const Case cases[] = {
      {{}, "no request file given"},
      {{""}, "no request file given"},  // the argument text holds no argument
      {{" "}, "no request file given"},
      {{"-h"}, "unknown option \"-h\""},
      {{"-"}, "unknown option \"-\""},
      {{"-h", "x"}, "unknown option \"-h\""},
      {{"--bogus"}, "unknown option \"--bogus\""},
      {{"--checks"}, "unknown option \"--checks\""},
      {{"-check"}, "unknown option \"-check\""},
      {{" -h"}, "unknown option \"-h\""},  // argument 1 of the argument text, as a path would be
  };
  for (const Case& c : cases) {
    std::string shown = "kivlo";
    for (const std::string& argument : c.arguments) shown += " '" + argument + "'";
    SCOPED_TRACE(shown);
    Scratch scratch;
    prepare(scratch);
    RunResult result = scratch.run("kivlo", c.arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, kUsage);
    EXPECT_EQ(result.errors, "kivlo: " + c.why + kPointer);
    EXPECT_FALSE(scratch.exists("mail.in"));
  }
}

// A file whose name begins with "-" is still a request file by a path that does not: "./-h".
// kivlo's own options keep their answers.
TEST(KivloShell, PathsAndOwnOptionsAreNotTouched) {
  Scratch scratch;
  prepare(scratch);
  RunResult served = scratch.run("kivlo", {"./-h"});
  EXPECT_EQ(served.status, 0) << served.errors;
  EXPECT_EQ(served.output, "");
  EXPECT_EQ(scratch.read("mail.in").rfind("SP QQ1AA  @ WW     < QQ0ZZ\r\n", 0), 0u)
      << scratch.read("mail.in");

  RunResult help = scratch.run("kivlo", {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.output.rfind("Usage: kivlo REQUESTFILE\n", 0), 0u);
  RunResult wrongHelp = scratch.run("kivlo", {"--help", "x"});
  EXPECT_EQ(wrongHelp.status, 1);
  EXPECT_EQ(wrongHelp.output, "");
  EXPECT_EQ(wrongHelp.errors, "kivlo: --help takes no argument; try kivlo --help\n");
}

// At a terminal, where both streams meet, the line follows the usage text; the pointer names the
// program as it was run.
TEST(KivloShell, AtATerminalThePointerFollowsTheUsageText) {
  Scratch scratch;
  prepare(scratch);
  RunOptions onTerminal;
  onTerminal.terminal = RunOptions::Terminal::Both;
  onTerminal.argv0 = "kivlo";
  RunResult bare = scratch.run("kivlo", {}, onTerminal);
  EXPECT_EQ(bare.status, 1);
  EXPECT_EQ(bare.output, kUsage + "kivlo: no request file given" + kPointer);
  onTerminal.argv0 = "./srv";
  RunResult renamed = scratch.run("kivlo", {"-h"}, onTerminal);
  EXPECT_EQ(renamed.status, 1);
  EXPECT_EQ(renamed.output,
            kUsage +
                "srv: unknown option \"-h\"; see srv --help, and srv --check to test the "
                "set-up\n");
  EXPECT_FALSE(scratch.exists("mail.in"));
}

}  // namespace
