// dxdb build into a directory that already holds a database: the old one is replaced whole, and
// a lookup running meanwhile sees either the old database or the new one, never a mix.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/tools/tools_support.h"

namespace {

namespace fs = std::filesystem;

// The entries of the scratch directory's top level, apart from `except`.
std::vector<std::string> topLevel(const Scratch& scratch) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(scratch.root())) {
    std::string name = entry.path().filename().string();
    if (name[0] != '.') names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A build ended by a signal while it still reads its sources (standard input that has not ended)
// removes its new directory, holding only scratch files without names then, and ends as the
// signal says; the old database stays whole.
TEST(DxdbRebuild, ABuildEndedWhileItReadsLeavesNothing) {
  for (int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    Scratch scratch;
    scratch.buildDatabase("db", sampleSource());
    const auto before = treeSnapshot(scratch.path("db"));
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::dup2(input[0], 0);
      ::close(input[0]);
      ::close(input[1]);
      if (::chdir(scratch.root().c_str()) != 0) ::_exit(120);
      const std::string program = builtProgram("dxdb");
      ::execl(program.c_str(), "dxdb", "build", "-", "db", static_cast<char*>(nullptr));
      ::_exit(121);
    }
    ::close(input[0]);
    // Some lines, and then the build waits for more.
    ASSERT_EQ(::write(input[1], "QQ1AA a\nQQ2BB b\n", 16), 16);
    const std::string staging = "db.build-" + std::to_string(child);
    for (int i = 0; i < 500 && !fs::exists(scratch.path(staging)); ++i) ::usleep(10000);
    EXPECT_TRUE(fs::exists(scratch.path(staging)));
    ::usleep(50000);
    ::kill(child, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(input[1]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_EQ(topLevel(scratch), (std::vector<std::string>{"db", "db.txt"}));
    EXPECT_EQ(treeSnapshot(scratch.path("db")), before);
  }
}

TEST(DxdbRebuild, AFailedBuildLeavesTheOldDatabaseUntouched) {
  Scratch scratch;
  scratch.buildDatabase("db", sampleSource());
  auto before = treeSnapshot(scratch.path("db"));
  auto entries = topLevel(scratch);
  scratch.write("bad.txt", "QQ1AA fine\nQQ1ABCDEFG too long a call sign\n");
  FullRun refused = runDxdb(scratch, {"build", "bad.txt", "db"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(treeSnapshot(scratch.path("db")), before);
  std::vector<std::string> expected = entries;
  expected.push_back("bad.txt");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(topLevel(scratch), expected);
}

TEST(DxdbRebuild, AnUnwritableParentLeavesTheOldDatabaseUntouched) {
  Scratch scratch;
  scratch.buildDatabase("parent/db", sampleSource());
  scratch.write("new.txt", "QQ1AA new text|\n");
  auto before = treeSnapshot(scratch.path("parent"));
  ::chmod(scratch.path("parent").c_str(), 0555);
  RunOptions nobody;
  nobody.asNobody = true;
  RunResult result =
      scratch.run("dxdb", {"build", scratch.path("new.txt"), scratch.path("parent/db")}, nobody);
  ::chmod(scratch.path("parent").c_str(), 0755);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(treeSnapshot(scratch.path("parent")), before);
}

TEST(DxdbRebuild, ReplacesTheOldDatabaseWhole) {
  Scratch scratch;
  scratch.buildDatabase("db", sampleSource());
  scratch.buildDatabase("fresh", "QQ1AA new text|\n");
  scratch.buildDatabase("db", "QQ1AA new text|\n");
  EXPECT_EQ(treeSnapshot(scratch.path("db")), treeSnapshot(scratch.path("fresh")));
}

// A lookup holds a shared lock on dx.dat while it runs; the rebuild removes the old tree only
// when it can take the exclusive lock, so the files of a running lookup stay where they are.
TEST(DxdbRebuild, TheOldDatabaseStaysUntilTheLookupsThatHoldItEnd) {
  Scratch scratch;
  scratch.buildDatabase("db", sampleSource());
  scratch.write("new.txt", "QQ1AA new text|\n");
  auto old = treeSnapshot(scratch.path("db"));
  int lookup = ::open(scratch.path("db/dx.dat").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lookup, 0);
  ASSERT_EQ(::flock(lookup, LOCK_SH), 0);

  pid_t build = ::fork();
  if (build == 0) {
    ::execl(builtProgram("dxdb").c_str(), "dxdb", "build", scratch.path("new.txt").c_str(),
            scratch.path("db").c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // The new database is in place at once; the old one waits beside it, whole.
  std::string staging = "db.build-" + std::to_string(build);
  for (int wait = 0; wait < 1000 && fs::file_size(scratch.path("db/dx.dat")) != 159; ++wait)
    ::usleep(10000);
  ::usleep(100000);
  EXPECT_EQ(treeSnapshot(scratch.path(staging)), old);
  int status = 0;
  EXPECT_EQ(::waitpid(build, &status, WNOHANG), 0) << "the build did not wait for the lookup";

  ::close(lookup);
  ASSERT_EQ(::waitpid(build, &status, 0), build);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(fs::exists(scratch.path(staging)));
  scratch.buildDatabase("fresh", "QQ1AA new text|\n");
  EXPECT_EQ(treeSnapshot(scratch.path("db")), treeSnapshot(scratch.path("fresh")));
}

// Two sources with the same call signs: the new one gives other texts and, with a record added
// in front, other record numbers, so that old index files with new records would find nothing.
std::string rebuildSource(bool newer) {
  std::string source;
  if (newer) source += "DA1AAA moved everything along|\n";
  const char* starts[] = {"DL1", "DL2", "EA3", "G4", "K1", "VE3Q", "W2", "QQ"};
  for (int i = 0; i < 48; ++i) {
    std::string call = std::string(starts[i % 8]) + static_cast<char>('A' + i / 8) + "X";
    source += call + (newer ? " new text of " : " old text of ") + call + "|\n";
  }
  return source;
}

TEST(DxdbRebuild, ALookupDuringRebuildsSeesTheOldOrTheNewDatabase) {
  Scratch scratch;
  scratch.write("old.txt", rebuildSource(false));
  scratch.write("new.txt", rebuildSource(true));
  scratch.write("kivlo.cfg", scratch.path("db") + "\r\n");
  std::vector<std::string> arguments = {"a", "b", "c", "d"};
  {
    std::string source = rebuildSource(false);
    for (std::size_t at = 0; at < source.size(); at = source.find('\n', at) + 1) {
      arguments.push_back(source.substr(at, source.find(' ', at) - at));
    }
    arguments.push_back("QQ9ZZ");
  }
  ASSERT_EQ(runDxdb(scratch, {"build", "new.txt", "db"}).status, 0);
  std::string newReport = scratch.run("dx", arguments).output;
  ASSERT_EQ(runDxdb(scratch, {"build", "old.txt", "db"}).status, 0);
  std::string oldReport = scratch.run("dx", arguments).output;
  ASSERT_NE(oldReport, newReport);
  ASSERT_NE(oldReport.find("old text of QQFX"), std::string::npos);

  // Loops of dx runs, each writing its output and status to a file of its own, until told to stop.
  std::string command = "'" + builtProgram("dx") + "'";
  for (const std::string& argument : arguments) command += " " + argument;
  constexpr int kLoops = 4;
  std::vector<pid_t> loops;
  for (int loop = 0; loop < kLoops; ++loop) {
    scratch.makeDirectory("runs/" + std::to_string(loop));
    std::string script = "cd '" + scratch.root() +
                         "' && i=0; while [ ! -e stop ] || [ $i -lt 3 ]; do i=$((i+1)); " +
                         command + " > runs/" + std::to_string(loop) + "/$i; echo $? > runs/" +
                         std::to_string(loop) + "/$i.status; [ $i -ge 20000 ] && break; done";
    pid_t child = ::fork();
    if (child == 0) {
      ::setenv("KIVLO_DRIVE_C", scratch.root().c_str(), 1);
      ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    loops.push_back(child);
  }
  for (int rebuild = 0; rebuild < 12; ++rebuild) {
    FullRun build = runDxdb(scratch, {"build", rebuild % 2 == 0 ? "new.txt" : "old.txt", "db"});
    EXPECT_EQ(build.status, 0) << build.errors;
  }
  scratch.write("stop", "");
  for (pid_t child : loops) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
  }

  int runs = 0;
  int mixed = 0;
  for (int loop = 0; loop < kLoops; ++loop) {
    for (const auto& entry : fs::directory_iterator(scratch.path("runs/" + std::to_string(loop)))) {
      std::string name = entry.path().filename().string();
      if (name.find('.') != std::string::npos) continue;
      std::string relative = "runs/" + std::to_string(loop) + "/" + name;
      std::string output = scratch.read(relative);
      std::string status = scratch.read(relative + ".status");
      if (status.empty()) continue;  // the last run of a loop may have been cut short by the stop
      ++runs;
      if ((output != oldReport && output != newReport) || status != "0\n") {
        if (++mixed <= 3) ADD_FAILURE() << relative << " (status " << status << "):\n" << output;
      }
    }
  }
  EXPECT_EQ(mixed, 0) << "of " << runs << " runs";
  EXPECT_GE(runs, kLoops * 3);
  EXPECT_EQ(treeSnapshot(scratch.path("db")), [&] {
    scratch.buildDatabase("fresh", rebuildSource(false));
    return treeSnapshot(scratch.path("fresh"));
  }());
}

}  // namespace
