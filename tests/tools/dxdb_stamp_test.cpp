// The name stamp idx.stamp end to end: dxdb build writes it from the sub-directories of idx as
// they stand once built, a rebuild replaces it with the rest of the old tree, dxdb check says
// what a lookup makes of it, and a change to an index file's name right after a build is never
// hidden by it. The builds here run dxdb directly: the test support's build changes the mode of
// every entry after, which voids the stamp.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/name_stamp.h"
#include "tests/tools/tools_support.h"
#include "tools/dxdb_build.h"

namespace {

namespace fs = std::filesystem;

const char* const kSource = "QQ1AA first|\nQQ2BB second|\nDL5QQA third|\nK1ABC fourth|\n";

std::vector<std::string> namesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

StampedDirectory stampOf(const std::string& path) {
  struct stat status;
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return stampedDirectoryOf(status);
}

bool isLater(const StampedDirectory& a, const StampedDirectory& b) {
  return a.seconds != b.seconds ? a.seconds > b.seconds : a.nanoseconds > b.nanoseconds;
}

// The stamp that the sub-directories of `database`/idx give as they stand now.
std::string stampNow(const Scratch& scratch, const std::string& database) {
  std::string stamp;
  for (const std::string& name : namesIn(scratch.path(database + "/idx")))
    stamp += nameStampLine(name, stampOf(scratch.path(database + "/idx/" + name)));
  return stamp;
}

void build(const Scratch& scratch, const std::string& source, const std::string& database) {
  scratch.write(database + ".txt", source);
  FullRun run = runDxdb(scratch, {"build", database + ".txt", database});
  ASSERT_EQ(run.status, 0) << run.errors;
}

// A new database and one built over an old one that has another sub-directory (G) and a stamp
// of its own: idx.stamp holds a line for each sub-directory of idx, as it stands, and the file
// system's clock has passed every stamped time when the build ends (the stamp's own status-change
// time, which the build sets last, is later than all of them). Nothing of the old tree is left.
TEST(DxdbStamp, BuildStampsEverySubdirectoryOfIdxAsItStands) {
  for (bool over : {false, true}) {
    SCOPED_TRACE(over ? "over an old database" : "a new database");
    Scratch scratch;
    if (over) build(scratch, "G4QQZ old|\nQQ1AA old|\n", "db");
    build(scratch, kSource, "db");
    EXPECT_EQ(namesIn(scratch.path("db")),
              (std::vector<std::string>{"dx.dat", "idx", "idx.stamp"}));
    EXPECT_EQ(namesIn(scratch.path("db/idx")), (std::vector<std::string>{"D", "K", "Q"}));
    const std::string stamp = scratch.read("db/idx.stamp");
    EXPECT_EQ(stamp, stampNow(scratch, "db"));
    const StampedDirectory written = stampOf(scratch.path("db/idx.stamp"));
    for (const char* name : {"D", "K", "Q"})
      EXPECT_TRUE(isLater(written, stampOf(scratch.path(std::string("db/idx/") + name)))) << name;
    EXPECT_EQ(namesIn(scratch.root()), (std::vector<std::string>{".err", ".out", "db", "db.txt"}));
  }
}

// The stamp's check after a build, and after the changes a sysop or a forger might make.
TEST(DxdbStamp, CheckSaysWhatALookupMakesOfTheStamp) {
  const std::string summary = "db: 4 records and 3 index files checked; ";
  const std::string changedNote = "idx.stamp: note: of the sub-directories of idx that it stamps, ";
  const std::string changedTail =
      "; a lookup of an index file missing there lists the directory, which is slower (dxdb dump, "
      "then dxdb build, stamps them anew)\n";
  struct Case {
    const char* what;
    std::function<void(const Scratch&)> change;
    int status;
    std::string findings;
  };
  const Case cases[] = {
      {"as built", [](const Scratch&) {}, 0, ""},
      {"no stamp", [](const Scratch& s) { fs::remove(s.path("db/idx.stamp")); }, 0, ""},
      {"a mode changed", [](const Scratch& s) { ::chmod(s.path("db/idx/Q").c_str(), 0700); }, 0,
       changedNote +
           "1 of 3 has changed since the build (names, owner or mode) or is gone (idx\\Q)" +
           changedTail},
      {"an owner, a name and a sub-directory changed",
       [](const Scratch& s) {
         ASSERT_EQ(::chown(s.path("db/idx/D").c_str(), 65534, 65534), 0);
         fs::rename(s.path("db/idx/K/K1.idx"), s.path("db/idx/K/k1.idx"));
         fs::rename(s.path("db/idx/Q"), s.path("db/idx/q"));
       },
       0,
       changedNote +
           "3 of 3 have changed since the build (names, owner or mode) or are gone (idx\\D, "
           "idx\\K, idx\\Q)" +
           changedTail},
      {"lines that do not parse",
       [](const Scratch& s) {
         std::string stamp = s.read("db/idx.stamp");
         s.write("db/idx.stamp", "Q 12 3\r\n" + stamp + "written by hand\r\nK 1 2.000000000");
       },
       0,
       "idx.stamp: note: line 1 is not a line of the stamp (\"NAME INODE SECONDS.NANOSECONDS\" "
       "and a line end); a lookup passes it over\n"
       "idx.stamp: note: line 5 is not a line of the stamp (\"NAME INODE SECONDS.NANOSECONDS\" "
       "and a line end); a lookup passes it over\n"
       "idx.stamp: note: line 6 is not a line of the stamp (\"NAME INODE SECONDS.NANOSECONDS\" "
       "and a line end); a lookup passes it over\n"},
      // A stamp that vouches for a directory holding a name in another letter case: forged
      // with the directory's own inode number and time, after the rename.
      {"a forged stamp",
       [](const Scratch& s) {
         fs::rename(s.path("db/idx/Q/QQ.idx"), s.path("db/idx/Q/qq.idx"));
         s.write("db/idx/Q/dl5.idx", "0\r\n0\r\n");  // no lookup asks for it in idx\Q
         s.write("db/idx.stamp", stampNow(s, "db"));
       },
       1,
       "idx.stamp: vouches for idx\\Q, which holds qq.idx, not in the letter case a lookup asks "
       "for (QQ.idx); a lookup of a call sign of prefix QQ answers \"not found\" without looking "
       "for qq.idx (dxdb dump, then dxdb build, mends it)\n"},
      // The same in a sub-directory named in lower case, which a lookup reaches only through a
      // listing of idx, and then takes nothing from the stamp.
      {"a forged stamp for idx\\q",
       [](const Scratch& s) {
         fs::rename(s.path("db/idx/Q/QQ.idx"), s.path("db/idx/Q/qq.idx"));
         fs::rename(s.path("db/idx/Q"), s.path("db/idx/q"));
         s.write("db/idx.stamp", stampNow(s, "db"));
       },
       0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    build(scratch, kSource, "db");
    c.change(scratch);
    FullRun run = runDxdb(scratch, {"check", "db"});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.output,
              c.findings + summary + (c.status == 0 ? "no problems found\n" : "1 problem found\n"));
  }
}

// A stamp that a lookup cannot read gives it nothing: a note, and the status of a sound database.
TEST(DxdbStamp, CheckNotesAStampThatCannotBeRead) {
  struct Case {
    const char* what;
    std::function<void(const Scratch&)> change;
    std::string note;
  };
  const Case cases[] = {
      {"a directory",
       [](const Scratch& s) {
         fs::remove(s.path("db/idx.stamp"));
         s.makeDirectory("db/idx.stamp");
       },
       "it is not a regular file; a lookup takes nothing from it"},
      {"no read permission",
       [](const Scratch& s) { ::chmod(s.path("db/idx.stamp").c_str(), 0600); },
       "it cannot be read (Permission denied); a lookup lists the sub-directories of idx as "
       "without it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    build(scratch, kSource, "db");
    // Readable for the check, whatever the umask (which voids the stamp, not read here anyway).
    for (const auto& entry : fs::recursive_directory_iterator(scratch.path("db")))
      ::chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
    ::chmod(scratch.path("db").c_str(), 0755);
    c.change(scratch);
    RunOptions nobody;
    nobody.asNobody = true;
    RunResult run = scratch.run("dxdb", {"check", scratch.path("db")}, nobody);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "idx.stamp: note: " + c.note + "\n" + scratch.path("db") +
                              ": 4 records and 3 index files checked; no problems found\n");
  }
}

// The forged stamp's problem is what a lookup then does: QQ1AA is not found, and once the stamp
// is gone, or a rebuild has written it anew, it is found again.
TEST(DxdbStamp, ALookupTakesTheStampsWordAsCheckSays) {
  Scratch scratch;
  build(scratch, kSource, "db");
  scratch.write("kivlo.cfg", scratch.path("db") + "\r\n");
  const std::string banner = "\r\nDX 1.0 - DX information from the KIVLO database\r\n";
  const std::string found = banner + "\r\nInfo on: QQ1AA\r\nfirst\r\n";
  const std::string notFound = banner + "\r\nQQ1AA - not found.\r\n\r\n";
  fs::rename(scratch.path("db/idx/Q/QQ.idx"), scratch.path("db/idx/Q/qq.idx"));
  EXPECT_EQ(scratch.run("dx", {"a", "b", "c", "d", "QQ1AA"}).output, found);
  scratch.write("db/idx.stamp", stampNow(scratch, "db"));
  EXPECT_EQ(scratch.run("dx", {"a", "b", "c", "d", "QQ1AA"}).output, notFound);
  FullRun dump = runDxdb(scratch, {"dump", "db"});
  ASSERT_EQ(dump.status, 0) << dump.errors;
  build(scratch, dump.output, "db");
  EXPECT_EQ(runDxdb(scratch, {"check", "db"}).status, 0);
  EXPECT_EQ(scratch.run("dx", {"a", "b", "c", "d", "QQ1AA"}).output, found);
}

// An index file renamed to lower case at once after the build, in the same tick of the file
// system's clock as the build's last change to its directory if the build did not wait for the
// clock: the directory's status-change time then differs from its stamped one, so the lookup
// lists the directory and finds the file.
TEST(DxdbStamp, ANameChangedRightAfterTheBuildIsFound) {
  Scratch scratch;
  scratch.write("db.txt", kSource);
  scratch.write("kivlo.cfg", scratch.path("db") + "\r\n");
  const std::string found =
      "\r\nDX 1.0 - DX information from the KIVLO database\r\n\r\nInfo on: QQ1AA\r\nfirst\r\n";
  for (int attempt = 0; attempt < 20; ++attempt) {
    SCOPED_TRACE(attempt);
    std::FILE* out = std::tmpfile();
    ASSERT_EQ(buildDatabase({scratch.path("db.txt").c_str()}, scratch.path("db").c_str(),
                            BuildOptions{}, out, stderr),
              0);
    ASSERT_EQ(
        ::rename(scratch.path("db/idx/Q/QQ.idx").c_str(), scratch.path("db/idx/Q/qq.idx").c_str()),
        0);
    std::fclose(out);
    ASSERT_TRUE(scratch.exists("db/idx.stamp"));
    RunResult lookup = scratch.run("dx", {"a", "b", "c", "d", "QQ1AA"});
    EXPECT_EQ(lookup.status, 0);
    ASSERT_EQ(lookup.output, found);
  }
}

}  // namespace
