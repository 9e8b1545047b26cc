// dxdb build from the lists a sysop has: several sources and standard input in one build, in
// their order; CR LF line ends; --long-calls, which makes a call sign of more than 7 characters
// reachable; --skip-bad, which builds from the good lines; and the summary line of a build.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/dx_e2e.h"
#include "tests/tools/tools_support.h"

namespace {

using dxe2e::group;
using dxe2e::notFound;

const std::string kNothingLeftOut = "; 0 lines left out\n";

// What one source line becomes: the dump of the database built from it, or the diagnostic of a
// bad line ("" when the option makes no difference to the line).
struct LineCase {
  const char* what;
  std::string line;
  std::string stored;       // without --long-calls: `dxdb dump` of the database, or "" if bad
  std::string problem;      // without --long-calls: the diagnostic, when bad
  std::string storedLong;   // with --long-calls
  std::string problemLong;  // with --long-calls
};

std::string longCallProblem(const std::string& call) {
  return "the call sign \"" + call + "\" is longer than 7 characters";
}

std::string prefixProblem(const std::string& call, const std::string& prefix) {
  return "the call sign \"" + call + "\" has the prefix \"" + prefix +
         "\", which cannot name an index file; a lookup of it always says \"not found\"";
}

TEST(DxdbSources, EachLineWithAndWithoutLongCalls) {
  const std::string text138(138, 't');
  const LineCase cases[] = {
      {"a long call sign: bad, or stored under its first 7 with its name opening the text",
       "3B8/OK1BIL QSL via OK1BIL\n", "", longCallProblem("3B8/OK1BIL"),
       "3B8/OK1 3B8/OK1BIL: QSL via OK1BIL\n", ""},
      {"upper-cased, in the text as well", "3b8/ok1bil qsl via ok1bil\n", "",
       longCallProblem("3B8/OK1BIL"), "3B8/OK1 3B8/OK1BIL: qsl via ok1bil\n", ""},
      {"a long call sign alone on its line gives its name alone", "VK2FBBB/VK9\n", "",
       longCallProblem("VK2FBBB/VK9"), "VK2FBBB VK2FBBB/VK9\n", ""},
      {"a long call sign whose text then fills 150 bytes", "3B8/OK1BIL " + text138 + "\n", "",
       longCallProblem("3B8/OK1BIL"), "3B8/OK1 3B8/OK1BIL: " + text138 + "\n", ""},
      {"a long call sign whose text then exceeds 150 bytes", "3B8/OK1BIL " + text138 + "t\n", "",
       longCallProblem("3B8/OK1BIL"), "",
       "the information text, with \"3B8/OK1BIL: \" before it, has 151 bytes, more than 150"},
      {"seven characters are no long call", "VE7ACN/ seven\n", "VE7ACN/ seven\n", "",
       "VE7ACN/ seven\n", ""},
      {"a prefix that holds \"/\" is bad either way", "F/G4WSB QSL via G4WSB\n", "",
       prefixProblem("F/G4WSB", "F/"), "", prefixProblem("F/G4WSB", "F/")},
      {"a prefix of 3 that holds \"/\"", "DL/OO4O x\n", "", prefixProblem("DL/OO4O", "DL/"), "",
       prefixProblem("DL/OO4O", "DL/")},
      {"a long call sign whose prefix holds \"/\"", "VE2/UT3UA x\n", "",
       prefixProblem("VE2/UT3UA", "VE2/"), "", prefixProblem("VE2/UT3UA", "VE2/")},
      {"a CR LF line end", "QQ1AA text\r\n", "QQ1AA text\n", "", "QQ1AA text\n", ""},
      {"a CR that ends the last line", "QQ1AA text\r", "QQ1AA text\n", "", "QQ1AA text\n", ""},
      {"a CR before the text, as a plain awk leaves it in a CR LF list", "1A0C\r Uses LoTW\n", "",
       "the call sign holds a CR (a list whose lines end in CR LF keeps it before the text added "
       "to each line: take it off first)",
       "",
       "the call sign holds a CR (a list whose lines end in CR LF keeps it before the text added "
       "to each line: take it off first)"},
      {"a CR inside the text", "QQ1AA one\rtwo\n", "",
       "the information text holds a Ctrl-Z or CR byte", "",
       "the information text holds a Ctrl-Z or CR byte"},
  };
  for (const LineCase& c : cases) {
    for (bool longCalls : {false, true}) {
      Scratch scratch;
      scratch.write("good.txt", "ZZ2BB good\n");
      scratch.write("line.txt", c.line);
      std::vector<std::string> arguments = {"build"};
      if (longCalls) arguments.push_back("--long-calls");
      arguments.insert(arguments.end(), {"line.txt", "good.txt", "db"});
      FullRun run = runDxdb(scratch, arguments);
      const std::string& stored = longCalls ? c.storedLong : c.stored;
      const std::string& problem = longCalls ? c.problemLong : c.problem;
      SCOPED_TRACE(std::string(c.what) + (longCalls ? ", with --long-calls" : ""));
      if (stored.empty()) {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.errors, "line.txt:1: " + problem +
                                  "\ndxdb: 1 bad line in line.txt; nothing was written "
                                  "(--skip-bad builds from the good lines)\n");
        EXPECT_EQ(run.output, "");
        EXPECT_FALSE(scratch.exists("db"));
        continue;
      }
      EXPECT_EQ(run.status, 0) << run.errors;
      EXPECT_EQ(run.errors, "");
      FullRun dump = runDxdb(scratch, {"dump", "db"});
      EXPECT_EQ(dump.output, stored + "ZZ2BB good\n");
    }
  }
}

// The records of one call sign follow the order of the sources, standard input among them, and of
// their lines; long call signs that share their first 7 characters join them there.
TEST(DxdbSources, SeveralSourcesInTheirOrder) {
  Scratch scratch;
  scratch.write("a.txt", "QQ1AA one\nK1ABC k\r\nQQ1AA two\n3B8/OK1BIL QSL via OK1BIL\n");
  scratch.write("in.txt", "# a comment\n\nQQ1AA three\r\nQQ2BB x\n3B8/OK1 the short one\n");
  scratch.write("b.txt", "3B8/OK1XYZ QSL via OK1XYZ\nQQ1AA four\n");
  FullRun run =
      runDxdb(scratch, {"build", "a.txt", "--long-calls", "-", "b.txt", "db"}, {}, "", "in.txt");
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.output, "db: 9 records of 4 call signs in 3 index files" + kNothingLeftOut);
  FullRun dump = runDxdb(scratch, {"dump", "db"});
  EXPECT_EQ(dump.output,
            "3B8/OK1 3B8/OK1BIL: QSL via OK1BIL\n"
            "3B8/OK1 the short one\n"
            "3B8/OK1 3B8/OK1XYZ: QSL via OK1XYZ\n"
            "K1ABC k\n"
            "QQ1AA one\n"
            "QQ1AA two\n"
            "QQ1AA three\n"
            "QQ1AA four\n"
            "QQ2BB x\n");
  EXPECT_EQ(runDxdb(scratch, {"check", "db"}).status, 0);

  // Asked for whole, a long call sign gets its own record alone, under its whole call; asked for
  // by its first 7, or as a long call that has no record of its own, every record under those 7
  // is shown, each long one naming itself. One whose prefix holds "/" cannot be stored, and is
  // not found.
  dxe2e::writeConfig(scratch, scratch.path("db"));
  const std::string all =
      "\r\nInfo on: 3B8/OK1\r\n3B8/OK1BIL: QSL via OK1BIL"
      "\r\nInfo on: 3B8/OK1\r\nthe short one"
      "\r\nInfo on: 3B8/OK1\r\n3B8/OK1XYZ: QSL via OK1XYZ";
  RunResult dx =
      dxe2e::runDx(scratch, {"3B8/OK1BIL", "3b8/ok1xyz", "3B8/OK1", "3B8/OK1ABC", "f/g4wsb"});
  EXPECT_EQ(dx.status, 0);
  EXPECT_EQ(dx.output, group("\r\nInfo on: 3B8/OK1BIL\r\nQSL via OK1BIL") +
                           group("\r\nInfo on: 3B8/OK1XYZ\r\nQSL via OK1XYZ") + group(all) +
                           group(all) + group(notFound("F/G4WSB")));
}

TEST(DxdbSources, SkipBadBuildsFromTheGoodLines) {
  Scratch scratch;
  scratch.buildDatabase("db", "QQ9ZZ the old database\n");
  const auto before = treeSnapshot(scratch.path("db"));
  scratch.write("a.txt", "QQ1AA good\nTOOLONGCALL x\nDL/OO4O y\n");
  scratch.write("b.txt", "K1ABC good\n\nqq1aa \x1a\n");
  const std::string named = "a.txt:2: " + longCallProblem("TOOLONGCALL") +
                            "\na.txt:3: " + prefixProblem("DL/OO4O", "DL/") +
                            "\nb.txt:3: the information text holds a Ctrl-Z or CR byte\n";

  // Without the option: every bad line named, and nothing written.
  FullRun refused = runDxdb(scratch, {"build", "a.txt", "b.txt", "db"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.errors, named +
                                "dxdb: 3 bad lines in a.txt and b.txt; nothing was written "
                                "(--skip-bad builds from the good lines)\n");
  EXPECT_EQ(refused.output, "");
  EXPECT_EQ(treeSnapshot(scratch.path("db")), before);

  // With it: the same lines named, the rest built, and the count in the summary.
  FullRun built = runDxdb(scratch, {"build", "--skip-bad", "a.txt", "b.txt", "db"});
  EXPECT_EQ(built.status, 0);
  EXPECT_EQ(built.errors, named);
  EXPECT_EQ(built.output, "db: 2 records of 2 call signs in 2 index files; 3 lines left out\n");
  EXPECT_EQ(runDxdb(scratch, {"dump", "db"}).output, "K1ABC good\nQQ1AA good\n");

  // A list that gives no good line at all (converted the wrong way, say) leaves the database as
  // it is, rather than put one that finds nothing in its place.
  scratch.buildDatabase("db", "QQ9ZZ the old database\n");
  scratch.write("crlf.txt", "1A0C\r Uses LoTW\n1A0KM\r Uses LoTW\n");
  FullRun nothing = runDxdb(scratch, {"build", "--skip-bad", "crlf.txt", "db"});
  EXPECT_EQ(nothing.status, 1);
  EXPECT_NE(nothing.errors.find("crlf.txt:2: the call sign holds a CR"), std::string::npos);
  EXPECT_EQ(nothing.errors.substr(nothing.errors.rfind("dxdb:")),
            "dxdb: no good line in crlf.txt (2 bad lines); nothing was written\n");
  EXPECT_EQ(nothing.output, "");
  EXPECT_EQ(treeSnapshot(scratch.path("db")), before);
}

TEST(DxdbSources, TheSummaryLine) {
  struct Case {
    std::vector<std::string> arguments;
    std::string source;
    std::string output;
  };
  const Case cases[] = {
      {{"build", "s.txt", "db"},
       "QQ1AA a\n",
       "db: 1 record of 1 call sign in 1 index file" + kNothingLeftOut},
      {{"build", "s.txt", "db"},
       "QQ1AA\nK1ABC\nqq1aa\n",
       "db: 3 records of 2 call signs in 2 index files; 0 lines left out; 3 records have no "
       "text (s.txt holds call signs alone)\n"},
      {{"build", "s.txt", "-", "db"},
       "QQ1AA a\nQQ2BB\n",
       "db: 3 records of 3 call signs in 2 index files; 0 lines left out; 2 records have no "
       "text (standard input holds call signs alone)\n"},
      {{"build", "--long-calls", "-", "s.txt", "db"},
       "QQ1AA\n",
       "db: 2 records of 2 call signs in 2 index files; 0 lines left out; 2 records have no "
       "text (standard input and s.txt hold call signs alone)\n"},
      {{"build", "s.txt", "-", "db"},
       "QQ2BB\n",
       "db: 2 records of 2 call signs in 2 index files; 0 lines left out; 2 records have no "
       "text (s.txt and standard input hold call signs alone)\n"},
      {{"build", "--long-calls", "s.txt", "db"},
       "3B8/OK1XYZ QSL via OK1XYZ\n3B8/OK1BIL\n",
       "db: 2 records of 1 call sign in 1 index file" + kNothingLeftOut},
      {{"build", "--skip-bad", "s.txt", "db"},
       "QQ1AA a\nQQ1AA b\nDL5QQA c\nQQ1AA\x01 d\n",
       "db: 3 records of 2 call signs in 2 index files; 1 line left out\n"},
      {{"build", "s.txt", "c:\\Parent\\DB"},
       "QQ1AA a\n",
       "@/Parent/DB: 1 record of 1 call sign in 1 index file" + kNothingLeftOut},
  };
  for (const Case& c : cases) {
    Scratch scratch;
    scratch.makeDirectory("parent");
    scratch.write("s.txt", c.source);
    // Standard input, where a case reads it: a call sign alone, or a long one alone, whose
    // record has its name as its text and still counts as one without a text.
    scratch.write("in.txt", c.arguments[1] == "--long-calls" ? "3B8/OK1BIL\n" : "K1ABC\n");
    FullRun run = runDxdb(scratch, c.arguments, {}, "", "in.txt");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, inScratch(scratch, c.output)) << c.source;
  }
}

// A build that would leave no record (an empty or missing input, a pipe whose first command
// failed, a source of comments) is refused whatever the other options, and the database in DIR
// stays as it was, byte for byte; --allow-empty builds the empty database when that is meant.
TEST(DxdbSources, NoRecordNeverReplacesADatabase) {
  const std::string refusal =
      "; nothing was written (--allow-empty builds a database of no record)\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string errors;
  };
  const Case cases[] = {
      {{"build", "-", "db"}, "dxdb: no record in (standard input)" + refusal},
      {{"build", "/dev/null", "db"}, "dxdb: no record in /dev/null" + refusal},
      {{"build", "comments.txt", "db"}, "dxdb: no record in comments.txt" + refusal},
      {{"build", "--skip-bad", "--long-calls", "comments.txt", "-", "db"},
       "dxdb: no record in comments.txt and (standard input)" + refusal},
      {{"build", "--skip-bad", "empty.txt", "--", "db"}, "dxdb: no record in empty.txt" + refusal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.errors);
    Scratch scratch;
    scratch.buildDatabase("db", "QQ1AA the old database|\nK1ABC another\n");
    scratch.write("comments.txt", "# a comment\n\n\r\n#QQ1AA not a record\n");
    scratch.write("empty.txt", "");
    const auto before = treeSnapshot(scratch.path("db"));
    const std::string stamp = scratch.read("db/idx.stamp");
    FullRun run = runDxdb(scratch, c.arguments, {}, "", "empty.txt");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(treeSnapshot(scratch.path("db")), before);
    EXPECT_EQ(scratch.read("db/idx.stamp"), stamp);
    // (The test's build made the tree readable to all, which changed what the stamp vouches for:
    // check notes that.)
    const std::string checked = runDxdb(scratch, {"check", "db"}).output;
    EXPECT_TRUE(checked.ends_with("\ndb: 2 records and 2 index files checked; no problems found\n"))
        << checked;
    // Nothing beside DIR either: no directory of the build stays.
    for (const auto& entry : std::filesystem::directory_iterator(scratch.root()))
      EXPECT_EQ(entry.path().filename().string().find("db.build-"), std::string::npos);
    // Without a database there, nothing is made.
    Scratch fresh;
    fresh.write("comments.txt", "# a comment\n");
    fresh.write("empty.txt", "");
    EXPECT_EQ(runDxdb(fresh, c.arguments, {}, "", "empty.txt").status, 1);
    EXPECT_FALSE(fresh.exists("db"));
  }

  // Emptying on purpose: the old database is replaced whole by one in which every lookup says
  // "not found", which check finds sound.
  Scratch scratch;
  scratch.buildDatabase("db", "QQ1AA the old database|\n");
  FullRun emptied = runDxdb(scratch, {"build", "--allow-empty", "/dev/null", "db"});
  EXPECT_EQ(emptied.status, 0) << emptied.errors;
  EXPECT_EQ(emptied.errors, "");
  EXPECT_EQ(emptied.output, "db: 0 records of 0 call signs in 0 index files" + kNothingLeftOut);
  EXPECT_EQ(scratch.read("db/dx.dat"), "");
  EXPECT_EQ(runDxdb(scratch, {"check", "db"}).output,
            "db: 0 records and 0 index files checked; no problems found\n");
  dxe2e::writeConfig(scratch, scratch.path("db"));
  RunResult dx = dxe2e::runDx(scratch, {"QQ1AA"});
  EXPECT_EQ(dx.status, 0);
  EXPECT_EQ(dx.output, group(notFound("QQ1AA")));
}

TEST(DxdbSources, WrongCommandLines) {
  struct Case {
    std::vector<std::string> arguments;
    std::string why;  // the first line on standard error
  };
  const Case cases[] = {
      {{"build", "s.txt"}, "dxdb: build takes one or more sources, then DIR"},
      {{"build", "--skip-bad", "s.txt"}, "dxdb: build takes one or more sources, then DIR"},
      {{"build", "-", "s.txt", "-", "db"}, "dxdb: build reads standard input (-) once only"},
      {{"build", "s.txt", "-"}, "dxdb: build writes DIR, a directory; - cannot name it"},
      {{"build", "--skip", "s.txt", "db"}, "dxdb: unknown option '--skip'"},
      {{"build", "-k", "s.txt", "db"}, "dxdb: unknown option '-k'"},
  };
  for (const Case& c : cases) {
    Scratch scratch;
    scratch.write("s.txt", "QQ1AA a\n");
    FullRun run = runDxdb(scratch, c.arguments);
    EXPECT_EQ(run.status, 2) << c.why;
    EXPECT_EQ(run.errors.substr(0, run.errors.find('\n')), c.why);
    EXPECT_NE(run.errors.find("Try 'dxdb --help' for more information.\n"), std::string::npos);
    EXPECT_EQ(run.output, "");
    EXPECT_FALSE(scratch.exists("db"));
  }
  // After "--" every argument is a source, one that looks like an option too.
  Scratch scratch;
  scratch.write("--skip-bad", "QQ1AA a\n");
  FullRun run = runDxdb(scratch, {"build", "--", "--skip-bad", "db"});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(runDxdb(scratch, {"dump", "db"}).output, "QQ1AA a\n");
}

// A source that cannot be read stops the build, whichever of the sources it is: nothing is
// written, and the sources before it are not built alone.
TEST(DxdbSources, AnUnreadableSourceWritesNothing) {
  Scratch scratch;
  scratch.write("a.txt", "QQ1AA a\n");
  scratch.makeDirectory("dir");
  FullRun missing = runDxdb(scratch, {"build", "a.txt", "missing.txt", "db"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.errors, "dxdb: cannot open SOURCE missing.txt: No such file or directory\n");
  FullRun directory = runDxdb(scratch, {"build", "--skip-bad", "a.txt", "-", "dir", "db"});
  EXPECT_EQ(directory.status, 2);
  EXPECT_EQ(directory.errors, "dxdb: cannot read SOURCE dir: Is a directory\n");
  EXPECT_EQ(directory.output, "");
  EXPECT_FALSE(scratch.exists("db"));
}

// The commands of dxdb(1)'s recipe for the public lists, as scripts/check-real-lists.sh takes
// them from the page (and runs them on the real lists in CI).
std::vector<std::string> recipeCommands() {
  std::string recipe;
  std::FILE* pipe = ::popen(
      ("bash '" + std::string(KIVLO_SOURCE_DIR) + "/scripts/check-real-lists.sh' --recipe").c_str(),
      "r");
  EXPECT_NE(pipe, nullptr);
  if (pipe == nullptr) return {};
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    recipe.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0);
  std::vector<std::string> commands;
  for (std::size_t start = 0, end; (end = recipe.find('\0', start)) != std::string::npos;
       start = end + 1) {
    commands.push_back(recipe.substr(start, end - start));
  }
  return commands;
}

// Runs one command of the recipe in the scratch directory, with the lists read from its
// directory "lists" and the programs of this build first on PATH; its output goes to .out and
// .err there. Returns the status of bash -o pipefail.
int runRecipeCommand(const Scratch& scratch, std::string command) {
  std::string programs = builtProgram("dxdb");
  programs.erase(programs.rfind('/'));
  const std::string lists = "/usr/share/cqrlog/ctyfiles/";
  for (std::size_t at; (at = command.find(lists)) != std::string::npos;)
    command.replace(at, lists.size(), scratch.path("lists/"));
  std::string quoted;
  for (char c : command) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return std::system(("cd '" + scratch.root() + "' && PATH='" + programs +
                      "':\"$PATH\" bash -o pipefail -c '" + quoted + "' >.out 2>.err")
                         .c_str());
}

// The recipe run here on small lists of the same forms: the QSL managers with LF line ends, the
// LoTW users with CR LF.
TEST(DxdbSources, TheRecipeOfThePageOnSmallLists) {
  const std::vector<std::string> commands = recipeCommands();
  ASSERT_EQ(commands.size(), 3u);

  Scratch scratch;
  scratch.write("lists/qslmgr.csv",
                "1A0C;EA5RM;2019-07\n3B8/OK1BIL;OK1BIL;2018-11\nDL/OO4O;ON4ZZ;2019-01\n"
                "3B8/OK1XYZ;OK1XYZ;2019-02\n");
  scratch.write("lists/lotw1.txt", "1A0C\r\n3B8/OK1BIL\r\nF/G4WSB\r\nK1ABC\r\n");
  std::vector<std::string> outputs;
  for (const std::string& command : commands) {
    int status = runRecipeCommand(scratch, command);
    EXPECT_EQ(status, 0) << command << "\n" << scratch.read(".err");
    EXPECT_EQ(scratch.read(".err"), "") << command;
    outputs.push_back(scratch.read(".out"));
  }
  EXPECT_EQ(outputs[0], "");
  EXPECT_EQ(outputs[1], "db: 6 records of 3 call signs in 3 index files; 2 lines left out\n");
  EXPECT_EQ(outputs[2], "db: 6 records and 3 index files checked; no problems found\n");
  EXPECT_EQ(scratch.read("left-out.txt"),
            "qslmgr.txt:3: " + prefixProblem("DL/OO4O", "DL/") +
                "\n(standard input):3: " + prefixProblem("F/G4WSB", "F/") + "\n");
  EXPECT_EQ(runDxdb(scratch, {"dump", "db"}).output,
            "1A0C QSL via EA5RM (2019-07)\n"
            "1A0C Uses LoTW\n"
            "3B8/OK1 3B8/OK1BIL: QSL via OK1BIL (2018-11)\n"
            "3B8/OK1 3B8/OK1XYZ: QSL via OK1XYZ (2019-02)\n"
            "3B8/OK1 3B8/OK1BIL: Uses LoTW\n"
            "K1ABC Uses LoTW\n");
}

// The recipe where the lists are missing (cqrlog-data not installed, say): each awk fails, the
// build gets nothing to read and refuses, and the database built before stays whole.
TEST(DxdbSources, TheRecipeWithoutItsListsLeavesTheDatabase) {
  const std::vector<std::string> commands = recipeCommands();
  ASSERT_EQ(commands.size(), 3u);
  Scratch scratch;
  scratch.buildDatabase("db", "QQ1AA the old database|\n");
  const auto before = treeSnapshot(scratch.path("db"));
  EXPECT_NE(runRecipeCommand(scratch, commands[0]), 0);
  EXPECT_EQ(scratch.read("qslmgr.txt"), "");
  EXPECT_NE(runRecipeCommand(scratch, commands[1]), 0);
  EXPECT_EQ(scratch.read(".out"), "");
  EXPECT_NE(scratch.read(".err"), "");  // awk's, that the list is missing
  EXPECT_EQ(scratch.read("left-out.txt"),
            "dxdb: no record in qslmgr.txt and (standard input); nothing was written "
            "(--allow-empty builds a database of no record)\n");
  EXPECT_EQ(treeSnapshot(scratch.path("db")), before);
  EXPECT_EQ(runRecipeCommand(scratch, commands[2]), 0);
  EXPECT_TRUE(scratch.read(".out").ends_with(
      "\ndb: 1 record and 1 index file checked; no problems found\n"));
}

}  // namespace
