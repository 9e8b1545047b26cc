// dx end to end: every way a run fails, with its standard output, its exit status and the
// diagnostic line it writes to standard error, which names what dx was doing, the native path it
// tried, where that path came from and the system's reason.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/dx_e2e.h"

namespace {

using namespace dxe2e;

// Leaves a socket file at `path`: bind creates it, and it outlives the descriptor because closing
// a socket does not remove its name. Opening such a file as a plain file fails with "No such
// device or address", which is what the case for error 152 needs. The ASSERT macros return from
// this helper only, so the calling test goes on after a failure here.
void makeSocket(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  // The zeroed structure supplies the terminating zero of sun_path, since std::string::copy writes
  // none.
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // The path has to fit in sun_path less one byte; the copy stops there, and the socket would then
  // be bound under a shortened name.
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

struct Case {
  const char* name;
  std::function<void(Scratch&, RunOptions&)> setUp;  // after the database in db and its kivlo.cfg
  std::vector<std::string> callSigns;
  int status;
  // Empty when the run fails before it writes anything. Cases that fail at an index file expect
  // group("") here, because the database is already open and the lookup's output has begun by
  // then.
  std::string before;  // standard output before the report line
  std::string errors;  // standard error; "@" stands for the scratch directory
};

// Each case breaks one thing in a sound two-record database and checks three results: standard
// output, exit status and the exact diagnostic. Cases with the same number, such as the four for
// error 3, are told apart by the diagnostic.
TEST(DxDiagnostic, EachFailureNamesItsCauseOnStandardError) {
  // The record text is "a|", and the bar comes out as a line end in the report.
  const std::string found = group("\r\nInfo on: QQ1AA\r\na\r\n");
  const std::string dbLine = " (from line 1 of @/kivlo.cfg)";
  const Case cases[] = {
      {"no kivlo.cfg",
       [](Scratch& s, RunOptions&) { ::unlink(s.path("kivlo.cfg").c_str()); },
       {"QQ1AA"},
       3,
       "",
       "dx: no configuration file: @/fbb/kivlo.cfg: No such file or directory; @/kivlo.cfg: No "
       "such file or "
       "directory; @/kivlo.cfg: No such file or directory\n"},
      {"2: dx.dat missing",
       [](Scratch& s, RunOptions&) { ::unlink(s.path("db/dx.dat").c_str()); },
       {"QQ1AA"},
       2,
       "",
       "dx: cannot open data file @/db/dx.dat: No such file or directory\n"},
      {"3: database directory missing",
       [](Scratch& s, RunOptions&) { writeConfig(s, s.path("nodb")); },
       {"QQ1AA"},
       3,
       "",
       "dx: cannot open database directory @/nodb" + dbLine + ": No such file or directory\n"},
      {"3: the database directory is a file",
       [](Scratch& s, RunOptions&) {
         // A plain file in the directory's place gives the system's reason "Not a directory", yet
         // the number stays 3, the same as for a directory that is missing.
         s.write("file", "x");
         writeConfig(s, s.path("file"));
       },
       {"QQ1AA"},
       3,
       "",
       "dx: cannot open database directory @/file" + dbLine + ": Not a directory\n"},
      {"3: a DOS path on a drive that holds no such directory",
       [](Scratch& s, RunOptions&) { s.write("kivlo.cfg", "c:\\kivlo\\db \r\n"); },
       {"QQ1AA"},
       3,
       "",
       "dx: cannot open database directory '@/kivlo/db ' (from line 1 of @/kivlo.cfg): No such "
       "file or directory\n"},
      {"4: too many open files",
       [](Scratch&, RunOptions& o) { o.openFileLimit = 5; },
       {"QQ1AA"},
       4,
       group(""),
       "dx: cannot open index file @/db/idx/Q/QQ.idx (the index file of prefix QQ): Too many open "
       "files\n"},
      {"5: dx.dat may not be read",
       [](Scratch& s, RunOptions& o) {
         ::chmod(s.path("db/dx.dat").c_str(), 0200);
         // Mode bits do not hold back root, so the run has to be unprivileged for mode 0200, write
         // without read, to be refused.
         o.asNobody = true;
       },
       {"QQ1AA"},
       5,
       "",
       "dx: cannot open data file @/db/dx.dat: Permission denied\n"},
      {"5: dx.dat is a directory",
       [](Scratch& s, RunOptions&) {
         ::unlink(s.path("db/dx.dat").c_str());
         // The name has to be free before the directory can be made, hence the unlink first. The
         // result is error 5, as for a refused permission, and not error 2, since something by
         // that name exists.
         s.makeDirectory("db/dx.dat");
       },
       {"QQ1AA"},
       5,
       "",
       "dx: cannot open data file @/db/dx.dat: Is a directory\n"},
      {"5: an index file that may not be read",
       [](Scratch& s, RunOptions& o) {
         ::chmod(s.path("db/idx/Q/QQ.idx").c_str(), 0000);
         o.asNobody = true;
       },
       {"QQ1AA"},
       5,
       group(""),
       "dx: cannot open index file @/db/idx/Q/QQ.idx (the index file of prefix QQ): Permission "
       "denied\n"},
      {"13: line 1 longer than 250 characters",
       [](Scratch& s, RunOptions&) { s.write("kivlo.cfg", "/" + std::string(250, 'd') + "\r\n"); },
       {"QQ1AA"},
       13,
       "",
       "dx: line 1 of @/kivlo.cfg is longer than 250 characters\n"},
      {"29: standard output is a pipe that nobody reads",
       [](Scratch&, RunOptions& o) {
         o.brokenStandardOutput = true;
         // With SIGPIPE at its default action the first write to the broken pipe would kill the
         // process; ignoring it lets the write return an error that dx can report as 29.
         o.ignoredSignals = {SIGPIPE};
       },
       {"QQ1AA"},
       29,
       "",
       "dx: cannot write standard output: Broken pipe\n"},
      {"100: an incomplete record",
       [](Scratch& s, RunOptions&) {
         // One byte after the two whole records is enough to make an incomplete third.
         s.write("db/dx.dat", s.read("db/dx.dat") + "x");
         // The range is widened to 0 to 5 so that the scan can reach the incomplete record 2.
         // QQ1AA is found at record 0 and its scan stops at QQ1AB; QQ1AC matches neither record,
         // reads on and meets the cut one.
         s.write("db/idx/Q/QQ.idx", "0\r\n5\r\n");
       },
       {"QQ1AA", "QQ1AC"},
       100,
       found + group(""),
       "dx: cannot read data file @/db/dx.dat: it ends in an incomplete record\n"},
      {"101: standard output on a full disk",
       [](Scratch&, RunOptions& o) { o.standardOutputFile = "../../../dev/full"; },
       {"QQ1AA"},
       101,
       "",
       "dx: cannot write standard output: No space left on device\n"},
      {"106: an index file that is not a number",
       [](Scratch& s, RunOptions&) { s.write("db/idx/Q/QQ.idx", "12abc\r\n0\r\n"); },
       {"QQ1AA"},
       106,
       group(""),
       "dx: cannot read index file @/db/idx/Q/QQ.idx (the index file of prefix QQ): it holds text "
       "that is not a "
       "number\n"},
      {"152: dx.dat is a socket",
       [](Scratch& s, RunOptions&) {
         ::unlink(s.path("db/dx.dat").c_str());
         // bind refuses a name that already exists, so dx.dat has to be unlinked before the socket
         // takes its place.
         makeSocket(s.path("db/dx.dat"));
       },
       {"QQ1AA"},
       152,
       "",
       "dx: cannot open data file @/db/dx.dat: No such device or address\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh directory for each case, because the setups delete files, change modes and overwrite
    // the configuration.
    Scratch scratch;
    scratch.buildDatabase("db", "QQ1AA a|\nQQ1AB b|\n");
    writeConfig(scratch, scratch.path("db"));
    RunOptions options;
    // Runs after the database and kivlo.cfg are written, so a case can remove or replace either
    // and can also change how dx is started.
    c.setUp(scratch, options);
    RunResult result = runDx(scratch, c.callSigns, options);
    // Status 3 also stands for a missing database directory, so the diagnostic's text picks out
    // the case without a configuration file. That one writes a message of its own to standard
    // output and not the fatal report that expectFatal looks for.
    if (c.status == 3 && c.before.empty() &&
        c.errors.find("no configuration") != std::string::npos) {
      EXPECT_EQ(result.status, 3);
      EXPECT_EQ(result.output,
                "\\KIVLO.CFG, \\FBB\\KIVLO.CFG AND KIVLO.CFG configuration file not found!\r\n");
    } else if (options.brokenStandardOutput || !options.standardOutputFile.empty()) {
      EXPECT_EQ(result.status, c.status);  // the report line is lost with the rest of the output
    } else {
      expectFatal(result, c.before, c.status);
    }
    // Checked for every case, also where standard output is lost, since the diagnostic goes to
    // standard error.
    EXPECT_EQ(result.errors, inScratch(scratch, c.errors));
  }
}

// A directory where an index file is expected is no index file, as on DOS, where it cannot be
// opened as a file: its call signs are not found, and nothing is written to standard error.
TEST(DxDiagnostic, AnIndexFileThatIsADirectoryIsNoIndexFile) {
  Scratch scratch;
  scratch.buildDatabase("db", "QQ1AA a|\nK1ZZQ k|\n");
  writeConfig(scratch, scratch.path("db"));
  ::unlink(scratch.path("db/idx/K/K1.idx").c_str());
  scratch.makeDirectory("db/idx/K/K1.idx");
  // K1ZZQ comes first to show that the run carries on: QQ1AA is still found after the lookup that
  // met the directory.
  RunResult result = runDx(scratch, {"K1ZZQ", "QQ1AA"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, group(notFound("K1ZZQ")) + group("\r\nInfo on: QQ1AA\r\na\r\n"));
  EXPECT_EQ(result.errors, "");
}

// A run that goes through writes nothing to standard error, whatever it does not find.
TEST(DxDiagnostic, ARunThatGoesThroughIsSilentOnStandardError) {
  Scratch scratch;
  scratch.buildDatabase("db", "QQ1AA a|\n");
  writeConfig(scratch, scratch.path("db"));
  // The database holds QQ1AA alone, so two of the three lookups miss, and the status is still 0.
  RunResult result = runDx(scratch, {"QQ1AA", "ZZ9ZZ", "K1ZZQ"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.errors, "");
}

}  // namespace
