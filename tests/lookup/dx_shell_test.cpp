// dx at a user's shell without call signs: standard output a terminal (a pseudo-terminal that
// the test reads from its master), against the same runs with standard output a pipe, as a
// script or the BBS has it.
#include <string>
#include <vector>

#include "tests/support/dx_e2e.h"

namespace {

using namespace dxe2e;

const std::string kHint =
    "dx: no call sign looked up: call signs start at the fifth argument, as in dx - - - - CALL... "
    "(see dx --help)\n";

enum class Set { Database, NoDxDat, NoConfiguration };

void prepare(const Scratch& scratch, Set set) {
  writeRawDatabase(scratch, "db", {rawRecord("QQ1AA", "Costs $5|100%d")},
                   {{"Q/QQ.idx", "0\r\n1\r\n"}});
  if (set != Set::NoConfiguration) writeConfig(scratch, scratch.path("db"));
  if (set == Set::NoDxDat) ::unlink(scratch.path("db/dx.dat").c_str());
}

const char* name(Set set) {
  switch (set) {
    case Set::Database:
      return "with the database";
    case Set::NoDxDat:
      return "without dx.dat";
    case Set::NoConfiguration:
      return "without kivlo.cfg";
  }
  return "";
}

// The same bytes on standard output and the same status whether standard output is a terminal
// or not; on a terminal, a run without a call sign from a shell also gets the hint on standard
// error, before whatever else the run writes there. A terminal on standard error alone (output
// redirected to a file or a pipe) gets nothing new.
TEST(DxShell, WithoutACallSignATerminalIsToldWhereCallSignsStart) {
  struct Case {
    std::vector<std::string> arguments;
    bool hint;
  };
  const Case cases[] = {
      {{}, true},
      {{"DL5QQA"}, true},
      {{"-h"}, true},
      {{"-", "-", "-", "-"}, true},
      {{"a b c", "qq1aa"}, true},  // four words of the argument text, as on DOS
      {{"-", "-", "-", "-", "qq1aa"}, false},
      {{"a b c d", "qq1aa"}, false},
      {{"QQ1AA-0", "0", "3584", "0"}, false},  // the BBS's command line answers on standard output
  };
  for (Set set : {Set::Database, Set::NoDxDat, Set::NoConfiguration}) {
    Scratch scratch;
    prepare(scratch, set);
    for (const Case& c : cases) {
      std::string shown = "dx";
      for (const std::string& argument : c.arguments) shown += " '" + argument + "'";
      SCOPED_TRACE(shown + " " + name(set));
      RunResult piped = scratch.run("dx", c.arguments);
      RunOptions outputTerminal;
      outputTerminal.terminal = RunOptions::Terminal::Output;
      RunResult atTerminal = scratch.run("dx", c.arguments, outputTerminal);
      EXPECT_EQ(atTerminal.status, piped.status);
      EXPECT_EQ(atTerminal.output, piped.output);
      EXPECT_EQ(atTerminal.errors, (c.hint ? kHint : "") + piped.errors);
      RunOptions errorTerminal;
      errorTerminal.terminal = RunOptions::Terminal::Error;
      RunResult redirected = scratch.run("dx", c.arguments, errorTerminal);
      EXPECT_EQ(redirected.status, piped.status);
      EXPECT_EQ(redirected.output, piped.output);
      EXPECT_EQ(redirected.errors, piped.errors);
    }
  }
}

// Without a call sign, the statuses and bytes of a script's run stay what they were.
TEST(DxShell, WithoutACallSignAScriptSeesNoChange) {
  const struct {
    Set set;
    int status;
    std::string output;
  } cases[] = {
      {Set::Database, 0, ""},
      {Set::NoConfiguration, 3,
       "\\KIVLO.CFG, \\FBB\\KIVLO.CFG AND KIVLO.CFG configuration file not found!\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(name(c.set));
    Scratch scratch;
    prepare(scratch, c.set);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"DL5QQA"}, {"-h"}, {"a", "b", "c", "d"}}) {
      RunResult piped = scratch.run("dx", arguments);
      EXPECT_EQ(piped.status, c.status);
      EXPECT_EQ(piped.output, c.output);
      EXPECT_EQ(piped.errors.find("call sign"), std::string::npos) << piped.errors;
    }
  }
  Scratch scratch;
  prepare(scratch, Set::NoDxDat);
  RunResult piped = scratch.run("dx", {"DL5QQA"});
  expectFatal(piped, "", 2);
  EXPECT_EQ(piped.errors.find("call sign"), std::string::npos) << piped.errors;
}

// What the sysop sees who tries the installed kivlo-dx with one call sign at his terminal: the
// hint names the program as it was run, as the diagnostic lines do. Where kivlo.cfg is missing,
// the hint comes first, then the run's own message and diagnostic line.
TEST(DxShell, AFirstTryAtTheTerminal) {
  Scratch scratch;
  prepare(scratch, Set::Database);
  RunOptions onTerminal;
  onTerminal.terminal = RunOptions::Terminal::Both;
  onTerminal.argv0 = "kivlo-dx";
  const std::string hint =
      "kivlo-dx: no call sign looked up: call signs start at the fifth argument, as in "
      "kivlo-dx - - - - CALL... (see kivlo-dx --help)\n";
  RunResult run = scratch.run("dx", {"DL5QQA"}, onTerminal);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, hint);
  EXPECT_EQ(run.errors, "");

  ::unlink(scratch.path("kivlo.cfg").c_str());
  RunResult unconfigured = scratch.run("dx", {"DL5QQA"}, onTerminal);
  EXPECT_EQ(unconfigured.status, 3);
  EXPECT_EQ(unconfigured.output.substr(0, hint.size()), hint);
  EXPECT_NE(unconfigured.output.find(
                "\\KIVLO.CFG, \\FBB\\KIVLO.CFG AND KIVLO.CFG configuration file not found!\r\n"),
            std::string::npos)
      << unconfigured.output;
  EXPECT_NE(unconfigured.output.find("kivlo-dx: no configuration file: "), std::string::npos)
      << unconfigured.output;
}

}  // namespace
