// dx end to end as the BBS's PG program: run the way the BBS runs it, through /bin/sh in its pg
// directory with standard output in a file, and checked byte for byte: what the user is sent,
// the outcome line in the BBS's log (standard error) and the exit status, which must always be 0.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/support/dx_e2e.h"

namespace {

using namespace dxe2e;

const std::string kSysopLine = "This error has been logged for the sysop.\r\n";
const std::string kUsage = "Usage: PG DX CALL [CALL ...]\r\n";
const std::string kBbsArguments = "QQ1AA-0 0 3584 0";

struct PgRun {
  int status = -1;
  std::string output;  // the file the BBS sends to the user
  std::string log;     // standard error, the BBS's log
};

// Runs `cd <scratch>/pg/ ; ./dx ARGUMENTS </dev/null >EXECUTE.001` through /bin/sh, as the BBS
// does, with SIGINT, SIGQUIT and SIGPIPE ignored and drive C at the scratch directory. A
// `fileLimit` lets dx hold only that many open files (set after the redirections, which the
// shell makes with descriptors of its own).
PgRun runAsBbs(const Scratch& scratch, const std::string& arguments, bool asNobody = false,
               int fileLimit = 0) {
  scratch.makeDirectory("pg");
  std::string link = scratch.path("pg/dx");
  ::unlink(link.c_str());
  if (::symlink((asNobody ? scratch.reachableProgram("dx") : builtProgram("dx")).c_str(),
                link.c_str()) != 0)
    std::abort();
  ::unlink(scratch.path("pg/EXECUTE.001").c_str());
  ::chmod(scratch.path("pg").c_str(), 0777);
  std::string command =
      "cd " + scratch.path("pg") + "/ ; ./dx " + arguments + " </dev/null >EXECUTE.001";
  if (fileLimit > 0) {
    command = "cd " + scratch.path("pg") + "/ ; exec </dev/null >EXECUTE.001; ulimit -n " +
              std::to_string(fileLimit) + "; exec ./dx " + arguments;
  }
  std::string drive = "KIVLO_DRIVE_C=" + scratch.root();
  int errors[2];
  if (::pipe(errors) != 0) std::abort();
  pid_t child = ::fork();
  if (child == 0) {
    ::close(errors[0]);
    ::dup2(errors[1], STDERR_FILENO);
    // Descriptors that the test runner passed on would count against the file limit.
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    for (int signalNumber : {SIGINT, SIGQUIT, SIGPIPE}) ::signal(signalNumber, SIG_IGN);
    if (asNobody && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(125);
    char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), command.data(), nullptr};
    char* envp[] = {const_cast<char*>("PATH=/usr/bin:/bin"), drive.data(), nullptr};
    ::execve("/bin/sh", argv, envp);
    ::_exit(127);
  }
  ::close(errors[1]);
  PgRun run;
  char buffer[4096];
  for (ssize_t got; (got = ::read(errors[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    run.log.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(errors[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.output = scratch.read("pg/EXECUTE.001");
  return run;
}

// The lines of the log that dx wrote as its outcome line (other diagnostics may stand beside it).
std::vector<std::string> outcomeLines(const std::string& log) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    std::string line =
        log.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (line.rfind("dx: PG run by ", 0) == 0)
      lines.push_back(line + (end == std::string::npos ? "" : "\n"));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// True when `actual` is `expected` with each "@SITE@" standing for a check site XXXX:YYYY.
bool matchesWithSite(const std::string& actual, const std::string& expected) {
  std::string pattern;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (expected.compare(i, 6, "@SITE@") == 0) {
      pattern += "[0-9A-F]{4}:[0-9A-F]{4}";
      i += 5;
    } else {
      if (std::string("\\^$.|?*+()[]{}").find(expected[i]) != std::string::npos) pattern += '\\';
      pattern += expected[i];
    }
  }
  return std::regex_match(actual, std::regex(pattern));
}

std::string outcome(const std::string& middle) {
  return "dx: PG run by QQ1AA-0; " + middle + "; exit status 0 for the BBS\n";
}

enum class Setup {
  Database,          // \kivlo.cfg names db, which holds the case's records
  NoConfiguration,   // no kivlo.cfg anywhere
  NoDxDat,           // db holds its index but no dx.dat
  NoDirectory,       // \kivlo.cfg names a directory that does not exist
  DxDatNotReadable,  // dx.dat may not be read by nobody, who runs dx
  TooFewFiles,       // dx may open only four files
};

struct PgCase {
  std::string name;
  Setup setup;
  std::vector<std::string> records;  // raw dx.dat records, all of prefix QQ
  std::string arguments;  // the BBS's four and the words after PG DX, as the shell gets them
  std::string output;     // the bytes the user is sent
  std::string outcome;    // the middle of the outcome line
};

std::string database(const Scratch& scratch) { return "database: " + scratch.path("db"); }

void prepare(const Scratch& scratch, const PgCase& c) {
  writeRawDatabase(scratch, "db", c.records,
                   {{"Q/QQ.idx", "0\r\n" + std::to_string(c.records.size()) + "\r\n"}});
  switch (c.setup) {
    case Setup::NoConfiguration:
      return;
    case Setup::NoDirectory:
      writeConfig(scratch, scratch.path("gone"));
      return;
    case Setup::NoDxDat:
      ::unlink(scratch.path("db/dx.dat").c_str());
      break;
    case Setup::DxDatNotReadable:
      ::chmod(scratch.path("db/dx.dat").c_str(), 0200);
      break;
    case Setup::Database:
    case Setup::TooFewFiles:
      break;
  }
  writeConfig(scratch, scratch.path("db"));
}

TEST(DxPg, EveryRunEndsWithStatus0AndTheOutcomeInTheLog) {
  const std::string found = "\r\nInfo on: QQ1AA\r\nExample text\r\nsecond line";
  const PgCase cases[] = {
      {"found, not found and lower case",
       Setup::Database,
       {rawRecord("QQ1AA", "Example text|second line")},
       kBbsArguments + " qq1aa QQ2BB",
       group(found) + group(notFound("QQ2BB")),
       "calls: QQ1AA QQ2BB; status 0; @DB@"},
      {"a last text line left open gets its line end",
       Setup::Database,
       {rawRecord("QQ1AA", "Example text|second line")},
       kBbsArguments + " QQ1AA",
       group(found) + "\r\n",
       "calls: QQ1AA; status 0; @DB@"},
      {"$ and % are doubled, NUL and Ctrl-Z become ?",
       Setup::Database,
       {rawRecord("QQ1AA", "Costs $5|100%d sure|a" + std::string(1, '\0') + "b\x1a" + "c|")},
       kBbsArguments + " QQ1AA",
       group("\r\nInfo on: QQ1AA\r\nCosts $$5\r\n100%%d sure\r\na?b?c\r\n"),
       "calls: QQ1AA; status 0; @DB@"},
      {"doubled bytes across the output buffer",
       Setup::Database,
       {rawRecord("QQ1AA", std::string(75, '$') + std::string(75, '%'))},
       kBbsArguments + " QQ1AA",
       group("\r\nInfo on: QQ1AA\r\n" + std::string(150, '$') + std::string(150, '%')) + "\r\n",
       "calls: QQ1AA; status 0; @DB@"},
      {"no call sign gives the usage line",
       Setup::Database,
       {},
       kBbsArguments,
       kUsage,
       "no call sign, usage shown; status 0"},
      {"no call sign needs no kivlo.cfg",
       Setup::NoConfiguration,
       {},
       kBbsArguments,
       kUsage,
       "no call sign, usage shown; status 0"},
      {"commas, punctuation and an SSID as users type them",
       Setup::Database,
       {rawRecord("QQ1AA", "Example text|second line")},
       kBbsArguments + " qq1aa,QQ2BB. qq1aa-5",
       group(found) + group(notFound("QQ2BB")) + group(found) + "\r\n",
       "calls: QQ1AA QQ2BB QQ1AA; status 0; @DB@"},
      {"words that are no call signs and not stored: the usage line",
       Setup::Database,
       {rawRecord("QQ1AA", "Example text|second line")},
       kBbsArguments + " DX info",
       kUsage,
       "calls: DX INFO; status 0; @DB@"},
      {"a word that is no call sign is reported when stored",
       Setup::Database,
       {rawRecord("QQHELP", "Type call signs|")},
       kBbsArguments + " qqhelp qqinfo",
       group("\r\nInfo on: QQHELP\r\nType call signs\r\n"),
       "calls: QQHELP QQINFO; status 0; @DB@"},
      {"a long call in full gets its own record alone",
       Setup::Database,
       {rawRecord("QQ1AB/P", "QQ1AB/PORT: portable|"), rawRecord("QQ1AB/P", "other|")},
       kBbsArguments + " qq1ab/port",
       group("\r\nInfo on: QQ1AB/PORT\r\nportable\r\n"),
       "calls: QQ1AB/PORT; status 0; @DB@"},
      {"only punctuation: no call sign, the usage line",
       Setup::NoConfiguration,
       {},
       kBbsArguments + " ? ,",
       kUsage,
       "no call sign, usage shown; status 0"},
      {"a word ending in CR, as at a later level",
       Setup::Database,
       {rawRecord("QQ1AA", "x|")},
       "QQ1AA-0 1 3584 0 qq1aa\r",
       group("\r\nInfo on: QQ1AA\r\nx\r\n"),
       "calls: QQ1AA; status 0; @DB@"},
      {"an empty line at a later level",
       Setup::Database,
       {},
       "QQ1AA-0 2 3584 0 \r",
       kUsage,
       "no call sign, usage shown; status 0"},
      {"kivlo.cfg missing",
       Setup::NoConfiguration,
       {},
       kBbsArguments + " QQ1AA",
       "\\KIVLO.CFG, \\FBB\\KIVLO.CFG AND KIVLO.CFG configuration file not found!\r\n" + kSysopLine,
       "calls: QQ1AA; status 3 (no kivlo.cfg found)"},
      {"dx.dat missing",
       Setup::NoDxDat,
       {},
       kBbsArguments + " QQ1AA DL5QQA",
       "Runtime error 002 at @SITE@.\r\n" + kSysopLine,
       "calls: QQ1AA DL5QQA; status 2 (error 002 at @SITE@); @DB@"},
      {"database directory missing",
       Setup::NoDirectory,
       {},
       kBbsArguments + " QQ1AA",
       "Runtime error 003 at @SITE@.\r\n" + kSysopLine,
       "calls: QQ1AA; status 3 (error 003 at @SITE@); database: @ROOT@/gone"},
      {"dx.dat that may not be read",
       Setup::DxDatNotReadable,
       {rawRecord("QQ1AA", "x|")},
       kBbsArguments + " QQ1AA",
       "Runtime error 005 at @SITE@.\r\n" + kSysopLine,
       "calls: QQ1AA; status 5 (error 005 at @SITE@); @DB@"},
      {"too many open files",
       Setup::TooFewFiles,
       {rawRecord("QQ1AA", "x|")},
       kBbsArguments + " QQ1AA",
       "Runtime error 004 at @SITE@.\r\n" + kSysopLine,
       "calls: QQ1AA; status 4 (error 004 at @SITE@); @DB@"},
      {"an incomplete record after a report",
       Setup::Database,
       {rawRecord("QQ1AA", "first|"), rawRecord("QQ1AB", "second|"),
        rawRecord("QQ1AC", "cut").substr(0, 100)},
       kBbsArguments + " QQ1AA QQ1AC",
       group("\r\nInfo on: QQ1AA\r\nfirst\r\n") + group("") + "Runtime error 100 at @SITE@.\r\n" +
           kSysopLine,
       "calls: QQ1AA QQ1AC; status 100 (error 100 at @SITE@); @DB@"},
  };
  for (const PgCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    prepare(scratch, c);
    PgRun run = runAsBbs(scratch, c.arguments, c.setup == Setup::DxDatNotReadable,
                         c.setup == Setup::TooFewFiles ? 4 : 0);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(matchesWithSite(run.output, c.output)) << "output: '" << run.output << "'";
    std::string expected = outcome(c.outcome);
    expected = std::regex_replace(expected, std::regex("@DB@"), database(scratch));
    expected = std::regex_replace(expected, std::regex("@ROOT@"), scratch.root());
    std::vector<std::string> lines = outcomeLines(run.log);
    ASSERT_EQ(lines.size(), 1u) << "log: '" << run.log << "'";
    EXPECT_TRUE(matchesWithSite(lines[0], expected))
        << "outcome line: '" << lines[0] << "'\nexpected: '" << expected << "'";
  }
}

// A break while dx waits for an index file (a FIFO): standard output is written out, standard
// error names the signal, and a PG run still ends with status 0 and its outcome line; run from a
// shell, the status stays 255.
TEST(DxPg, ABreakEndsAPgRunWithStatus0) {
  for (bool pg : {true, false}) {
    SCOPED_TRACE(pg ? "PG run" : "shell run");
    Scratch scratch;
    writeRawDatabase(scratch, "db", {rawRecord("QQ1AA", "x|")}, {});
    scratch.makeDirectory("db/idx/Q");
    ASSERT_EQ(::mkfifo(scratch.path("db/idx/Q/QQ.idx").c_str(), 0644), 0);
    writeConfig(scratch, scratch.path("db"));
    scratch.makeDirectory("pg");
    ASSERT_EQ(::symlink(builtProgram("dx").c_str(), scratch.path("pg/dx").c_str()), 0);
    std::string command = "cd " + scratch.path("pg") + "/ ; exec ./dx " +
                          (pg ? kBbsArguments : "- - - -") + " QQ1AA </dev/null >EXECUTE.001 2>log";
    std::string drive = "KIVLO_DRIVE_C=" + scratch.root();
    pid_t child = ::fork();
    if (child == 0) {
      for (int signalNumber : {SIGINT, SIGQUIT, SIGPIPE}) ::signal(signalNumber, SIG_IGN);
      char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), command.data(), nullptr};
      char* envp[] = {const_cast<char*>("PATH=/usr/bin:/bin"), drive.data(), nullptr};
      ::execve("/bin/sh", argv, envp);
      ::_exit(127);
    }
    // Opening the FIFO without blocking succeeds once dx waits in its open; dx then waits to read.
    int fifo = -1;
    for (int i = 0; i < 1000 && fifo < 0; ++i) {
      fifo = ::open(scratch.path("db/idx/Q/QQ.idx").c_str(), O_WRONLY | O_NONBLOCK);
      if (fifo < 0) ::usleep(10000);
    }
    ASSERT_GE(fifo, 0) << "dx never opened the index file";
    // Sent again until the run ends: a signal just before the blocking read is only noted.
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 500 && ended == 0; ++i) {
      ::kill(child, SIGTERM);
      ::usleep(20000);
      ended = ::waitpid(child, &status, WNOHANG);
    }
    if (ended == 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
    }
    ::close(fifo);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), pg ? 0 : 255);
    EXPECT_EQ(scratch.read("pg/EXECUTE.001"), "\r\n" + kBanner);
    // The sysop's log names the signal.
    EXPECT_TRUE(scratch.read("pg/log").starts_with("dx: stopped by SIGTERM\n"))
        << scratch.read("pg/log");
    std::vector<std::string> lines = outcomeLines(scratch.read("pg/log"));
    if (pg) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0],
                outcome("calls: QQ1AA; status 255 (broken off by a signal); " + database(scratch)));
    } else {
      EXPECT_TRUE(lines.empty());
    }
  }
}

// Command lines that are not the BBS's keep the shell behaviour: the exit status of the failure,
// no escaping, no line end added, no outcome line.
TEST(DxPg, OtherCommandLinesRunAsFromAShell) {
  const char* const notTheBbs[] = {
      "- - - -",          "QQ1AA 0 3584 0", "QQ1AA-16 0 3584 0",
      "QQ1AA- 0 3584 0",  "-0 0 3584 0",    "QQ1AAAA-0 0 3584 0",
      "QQ1AA-0 x 3584 0", "QQ1AA-0 0 -1 0", "QQ1AA-0 0 3584 0x",
  };
  for (const char* arguments : notTheBbs) {
    SCOPED_TRACE(arguments);
    Scratch scratch;
    writeRawDatabase(scratch, "db", {rawRecord("QQ1AA", "Costs $5|100%d")},
                     {{"Q/QQ.idx", "0\r\n0\r\n"}});
    writeConfig(scratch, scratch.path("db"));
    PgRun found = runAsBbs(scratch, std::string(arguments) + " QQ1AA");
    EXPECT_EQ(found.status, 0);
    EXPECT_EQ(found.output, group("\r\nInfo on: QQ1AA\r\nCosts $5\r\n100%d"));
    EXPECT_TRUE(outcomeLines(found.log).empty()) << found.log;

    PgRun none = runAsBbs(scratch, arguments);
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.output, "");

    ::unlink(scratch.path("db/dx.dat").c_str());
    PgRun missing = runAsBbs(scratch, std::string(arguments) + " QQ1AA");
    expectFatal(RunResult{missing.status, missing.output, {}}, "", 2);
    EXPECT_TRUE(outcomeLines(missing.log).empty()) << missing.log;
  }
  Scratch scratch;
  PgRun threeOnly = runAsBbs(scratch, "QQ1AA-0 0 3584");
  EXPECT_EQ(threeOnly.status, 3) << "three arguments are not the BBS's four";
  EXPECT_EQ(threeOnly.output,
            "\\KIVLO.CFG, \\FBB\\KIVLO.CFG AND KIVLO.CFG configuration file not found!\r\n");
}

// Command lines typed at a shell whose arguments take the BBS's form only when they are joined
// and split again at blanks: each runs exactly as the shell run of the same words after four
// placeholders does (same standard output, standard error and status), under each set-up that
// tells a PG run from a shell run. The BBS's own command line of the same words is a PG run,
// which the first column shows to differ.
TEST(DxPg, TheModeIsTakenFromTheArgumentsAsPassed) {
  using Arguments = std::vector<std::string>;
  struct LookAlike {
    Arguments arguments;   // as passed, each one whole
    Arguments equivalent;  // the shell run of the same words
    Arguments bbs;         // the BBS's command line of the same words
  };
  const LookAlike cases[] = {
      {{"QQ1AA-0", " 0", "3584", "0", "qq1aa"},
       {"-", "-", "-", "-", "qq1aa"},
       {"QQ1AA-0", "0", "3584", "0", "qq1aa"}},
      {{"QQ1AA-0 0", "3584", "0", "5", "qq1aa"},
       {"-", "-", "-", "-", "5", "qq1aa"},
       {"QQ1AA-0", "0", "3584", "0", "5", "qq1aa"}},
      {{"QQ1AA-0", "", "3584", "0", "5", "qq1aa"},
       {"-", "-", "-", "-", "qq1aa"},
       {"QQ1AA-0", "3584", "0", "5", "qq1aa"}},
      {{"QQ1AA-0", "0", "3584", "0 qq1aa"},
       {"-", "-", "-", "-", "qq1aa"},
       {"QQ1AA-0", "0", "3584", "0", "qq1aa"}},
      {{"QQ1AA-0", "0\t", "3584", "0", "qq1aa"},
       {"-", "-", "-", "-", "qq1aa"},
       {"QQ1AA-0", "0", "3584", "0", "qq1aa"}},
      {{" QQ1AA-0", "0", "3584", "0"}, {"-", "-", "-", "-"}, {"QQ1AA-0", "0", "3584", "0"}},
  };
  enum class Set { Database, NoDxDat, NoConfiguration };
  for (Set set : {Set::Database, Set::NoDxDat, Set::NoConfiguration}) {
    Scratch scratch;
    writeRawDatabase(scratch, "db", {rawRecord("QQ1AA", "Costs $5|100%d")},
                     {{"Q/QQ.idx", "0\r\n1\r\n"}});
    if (set != Set::NoConfiguration) writeConfig(scratch, scratch.path("db"));
    if (set == Set::NoDxDat) ::unlink(scratch.path("db/dx.dat").c_str());
    for (const LookAlike& c : cases) {
      std::string shown;
      for (const std::string& argument : c.arguments) shown += " '" + argument + "'";
      SCOPED_TRACE("dx" + shown +
                   (set == Set::Database  ? " with the database"
                    : set == Set::NoDxDat ? " without dx.dat"
                                          : " without kivlo.cfg"));
      RunResult run = scratch.run("dx", c.arguments);
      RunResult shell = scratch.run("dx", c.equivalent);
      EXPECT_EQ(run.status, shell.status);
      EXPECT_EQ(run.output, shell.output);
      EXPECT_EQ(run.errors, shell.errors);
      EXPECT_TRUE(outcomeLines(run.errors).empty());
      RunResult pg = scratch.run("dx", c.bbs);
      EXPECT_EQ(pg.status, 0);
      EXPECT_NE(pg.output, shell.output);
      EXPECT_EQ(outcomeLines(pg.errors).size(), 1u);
    }
  }
}

}  // namespace
