// dxdb build: it refuses a DIR that is not a database and removes nothing it did not write; it
// syncs every file and directory of the new tree before the exchange and the parent after it, so
// a crash at any call leaves DIR the complete old or the complete new database; its arguments
// follow the DOS path rules; every failure is one line on standard error; and every command
// checks its standard output.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/system_calls.h"
#include "tests/support/system_calls_guard.h"
#include "tests/tools/tools_support.h"
#include "tools/dxdb_build.h"

namespace {

namespace fs = std::filesystem;

// The two sources share QQ1AA and DL5QQA with different texts, so an old tree and a new one never
// compare equal. The new source also brings K1ABC, and with it a second index directory, idx/K,
// which checkOrderOfCalls looks for.
const char* const kOldSource = "QQ1AA old text|\nDL5QQA old text of DL5QQA|\n";
const char* const kNewSource = "QQ1AA new text|\nQQ2BB another|\nDL5QQA new|\nK1ABC in K1|\n";

// The names in the scratch directory's top level (but the hidden ones of the test support).
std::vector<std::string> topLevel(const Scratch& scratch, const std::string& relative = "") {
  // Directory iteration gives names in no set order, so they are sorted to let callers compare
  // with a literal list. The order is by bytes: "db.build-1" comes before "db.txt".
  std::vector<std::string> names;
  for (const auto& entry :
       fs::directory_iterator(relative.empty() ? scratch.root() : scratch.path(relative))) {
    std::string name = entry.path().filename().string();
    if (name[0] != '.') names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// --- Refusing what is not a database ---------------------------------------------------------

TEST(DxdbBuild, RefusesADirectoryWithTheSysopsOwnFiles) {
  struct Case {
    const char* what;
    std::function<void(const Scratch&)> setUp;
    std::string why;  // the reason in the message
  };
  // Each setUp leaves something named db that differs from a database in one respect, mostly by
  // building a real one and then spoiling it, so the expected reason can only come from that one
  // thing.
  const Case cases[] = {
      {"the sysop's own files",
       [](const Scratch& s) {
         s.write("db/notes.txt", "my notes\n");
         s.write("db/old/letter.txt", "keep me\n");
       },
       "it holds notes.txt, which is not part of a database"},
      {"a database with a file of the sysop's beside it",
       [](const Scratch& s) {
         s.buildDatabase("db", kOldSource);
         s.write("db/README", "mine\n");
       },
       "it holds README, which is not part of a database"},
      {"a file of the sysop's in the idx tree",
       [](const Scratch& s) {
         s.buildDatabase("db", kOldSource);
         s.write("db/idx/Q/notes.txt", "mine\n");
       },
       "it holds idx/Q/notes.txt, which is not part of a database"},
      {"a directory of the sysop's in the idx tree",
       [](const Scratch& s) {
         s.buildDatabase("db", kOldSource);
         s.makeDirectory("db/idx/more");
       },
       "it holds idx/more, which is not part of a database"},
      {"a symbolic link named idx.stamp",
       [](const Scratch& s) {
         s.buildDatabase("db", kOldSource);
         fs::remove(s.path("db/idx.stamp"));
         // The link points to an index file that exists, so a check that followed links would see
         // a regular file and accept it. A failed ASSERT here leaves only the lambda; the test
         // body still goes on to run the build.
         ASSERT_EQ(::symlink("idx/Q/QQ.idx", s.path("db/idx.stamp").c_str()), 0);
       },
       "it holds idx.stamp, which is not part of a database"},
      {"a directory named idx.stamp",
       [](const Scratch& s) {
         s.buildDatabase("db", kOldSource);
         fs::remove(s.path("db/idx.stamp"));
         s.makeDirectory("db/idx.stamp");
       },
       "it holds idx.stamp, which is not part of a database"},
      {"the stamp in another letter case",
       [](const Scratch& s) {
         s.buildDatabase("db", kOldSource);
         // Only the stamp is renamed. Upper case in itself is no ground for refusal: DX.DAT and
         // IDX are accepted in ReplacesADatabaseCopiedFromDosWhole.
         fs::rename(s.path("db/idx.stamp"), s.path("db/IDX.STAMP"));
       },
       "it holds IDX.STAMP, which is not part of a database"},
      {"no dx.dat", [](const Scratch& s) { s.write("db/idx/Q/QQ.idx", "0\r\n0\r\n"); },
       "it holds no dx.dat"},
      {"an empty directory", [](const Scratch& s) { s.makeDirectory("db"); },
       "it is an empty directory, without dx.dat"},
      {"a file", [](const Scratch& s) { s.write("db", "a file of the sysop's\n"); },
       "it is not a directory"},
      {"a symbolic link to a database",
       [](const Scratch& s) {
         // The target is a complete database, so the link itself is the only possible reason to
         // refuse.
         s.buildDatabase("real", kOldSource);
         ASSERT_EQ(::symlink("real", s.path("db").c_str()), 0);
       },
       "it is a symbolic link (name the directory it points to)"},
  };
  for (const Case& c : cases) {
    Scratch scratch;
    c.setUp(scratch);
    scratch.write("new.txt", kNewSource);
    // The snapshot covers the whole scratch directory and not just db, so a working directory left
    // beside db would show up as a difference too.
    auto before = treeSnapshot(scratch.root());
    FullRun run = runDxdb(scratch, {"build", "new.txt", "db"});
    EXPECT_EQ(run.status, 2) << c.what;
    EXPECT_EQ(run.errors, "dxdb: DIR db is not a database: " + c.why +
                              "; nothing was changed (DIR must be new, or hold a database, which "
                              "is replaced whole)\n")
        << c.what;
    EXPECT_EQ(run.output, "") << c.what;
    auto after = treeSnapshot(scratch.root());
    // The hidden .err and .out belong to the test's own runs of the program and may differ between
    // the two snapshots, so they are dropped from both.
    after.erase(".err");
    after.erase(".out");
    before.erase(".err");
    before.erase(".out");
    EXPECT_EQ(after, before) << c.what << ": something was changed";
  }
}

// The README's slip: the source kept in the directory that is named as DIR.
TEST(DxdbBuild, TheSourceInsideDirSurvives) {
  Scratch scratch;
  scratch.write("var/lib/kivlo/dx.txt", sampleSource());
  FullRun run = runDxdb(
      scratch, {"build", scratch.path("var/lib/kivlo/dx.txt"), scratch.path("var/lib/kivlo")});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.errors, "dxdb: DIR " + scratch.path("var/lib/kivlo") +
                            " is not a database: it holds dx.txt, which is not part of a database; "
                            "nothing was changed "
                            "(DIR must be new, or hold a database, which is replaced whole)\n");
  EXPECT_EQ(scratch.read("var/lib/kivlo/dx.txt"), sampleSource());
  // The exact lists show that the refused build left no working directory beside DIR and put
  // nothing into it.
  EXPECT_EQ(topLevel(scratch, "var/lib"), std::vector<std::string>{"kivlo"});
  EXPECT_EQ(topLevel(scratch, "var/lib/kivlo"), std::vector<std::string>{"dx.txt"});
  // Named as the README names it, the database goes beside the source.
  run = runDxdb(scratch,
                {"build", scratch.path("var/lib/kivlo/dx.txt"), scratch.path("var/lib/kivlo/db")});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(scratch.read("var/lib/kivlo/dx.txt"), sampleSource());
}

// The old database has upper-case names and no idx.stamp. Comparing with a fresh build proves that
// neither DX.DAT nor IDX is left among the lower-case files of the new tree.
TEST(DxdbBuild, ReplacesADatabaseCopiedFromDosWhole) {
  Scratch scratch;
  scratch.write("db/DX.DAT", rawRecord("QQ1AA", "from DOS|"));
  scratch.write("db/IDX/Q/QQ.IDX", "0\r\n0\r\n");
  scratch.write("new.txt", kNewSource);
  scratch.buildDatabase("fresh", kNewSource);
  FullRun run = runDxdb(scratch, {"build", "new.txt", "db"});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(treeSnapshot(scratch.path("db")), treeSnapshot(scratch.path("fresh")));
  // fresh.txt is the source that the scratch helper keeps beside the database it builds. Nothing
  // else may remain, in particular no db.build- directory.
  EXPECT_EQ(topLevel(scratch), (std::vector<std::string>{"db", "fresh", "fresh.txt", "new.txt"}));
}

// A DIR.build-PID that is there already (left by a build that a crash cut short, whose pid this
// run has again) is not touched: the build takes another name.
TEST(DxdbBuild, NeverRemovesWhatIsAtItsOwnWorkingName) {
  Scratch scratch;
  scratch.buildDatabase("db", kOldSource);
  scratch.write("new.txt", kNewSource);
  // The build runs inside the test process, so its pid is known beforehand and the names it would
  // try can be occupied. Both the plain name and the one ending in .1 are taken, so it has to look
  // further than its first alternative.
  std::string taken = "db.build-" + std::to_string(::getpid());
  scratch.write(taken + "/precious.txt", "not dxdb's\n");
  scratch.write(taken + ".1/dx.dat", "not dxdb's either\n");
  std::FILE* errors = std::tmpfile();
  int status = buildDatabase(scratch.path("new.txt").c_str(), scratch.path("db").c_str(), errors);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(scratch.read(taken + "/precious.txt"), "not dxdb's\n");
  EXPECT_EQ(scratch.read(taken + ".1/dx.dat"), "not dxdb's either\n");
  // Both occupied names are still there, and the name the build really worked under is absent: it
  // became db, and the old tree swapped into its place was removed.
  EXPECT_EQ(topLevel(scratch),
            (std::vector<std::string>{"db", "db.build-" + std::to_string(::getpid()), taken + ".1",
                                      "db.txt", "new.txt"}));
  std::fclose(errors);
  scratch.buildDatabase("fresh", kNewSource);
  EXPECT_EQ(treeSnapshot(scratch.path("db")), treeSnapshot(scratch.path("fresh")));
}

// --- Crash safety ----------------------------------------------------------------------------

// One call of the build table, with the paths it names resolved.
struct Call {
  // openat is recorded as "create" when O_CREAT is given and as "open" otherwise. The name tells
  // what was asked for, not whether the call succeeded.
  std::string name;  // "mkdir", "create", "open", "write", "fsync", "close", "rename", "unlink"
  std::string path;
  std::string to;  // rename: the new path
  // Filled only for a rename, where it tells an exchange from a plain move; the other calls record
  // 0.
  unsigned flags = 0;
};

// The replacement calls are lambdas without captures, so they reach their log and their descriptor
// table through these globals. Both must point at live objects before recordingCalls() is
// installed, since the lambdas use them unchecked.
std::vector<Call>* recorded = nullptr;
std::map<int, std::string>* openPaths = nullptr;

// Prefers the name a descriptor was opened under by a recorded openat, which stays the same when a
// directory is renamed later, whereas the /proc link follows the rename. The link serves for
// descriptors obtained in other ways. A number without such a link, AT_FDCWD for instance, gives
// "?".
std::string pathOfDescriptor(int fd) {
  if (openPaths->count(fd) != 0) return openPaths->at(fd);
  char link[4096];
  ssize_t length =
      ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link - 1);
  // readlink does not terminate the string, so its length has to be taken from the return value.
  return length < 0 ? "?" : std::string(link, static_cast<std::size_t>(length));
}

// Follows the rule of the *at calls: an absolute path ignores the directory descriptor. With a
// descriptor opened as /s/data, "db" gives /s/data/db.
std::string pathBelow(int directory, const char* path) {
  if (path[0] == '/') return path;
  return pathOfDescriptor(directory) + "/" + path;
}

// The real calls, with those by which a build changes the file system recorded.
SystemCalls recordingCalls() {
  SystemCalls calls = realSystemCalls;
  calls.openat = [](int directory, const char* path, int flags, mode_t mode) {
    // The path is worked out before the real call because the returned descriptor may reuse a
    // number; the map entry is then overwritten with the new path.
    std::string full = pathBelow(directory, path);
    int fd = realSystemCalls.openat(directory, path, flags, mode);
    recorded->push_back({(flags & O_CREAT) != 0 ? "create" : "open", full, "", 0});
    if (fd >= 0) (*openPaths)[fd] = full;
    return fd;
  };
  calls.mkdirat = [](int directory, const char* path, mode_t mode) {
    recorded->push_back({"mkdir", pathBelow(directory, path), "", 0});
    return realSystemCalls.mkdirat(directory, path, mode);
  };
  calls.write = [](int fd, const void* buffer, std::size_t count) {
    recorded->push_back({"write", pathOfDescriptor(fd), "", 0});
    return realSystemCalls.write(fd, buffer, count);
  };
  calls.fsync = [](int fd) {
    recorded->push_back({"fsync", pathOfDescriptor(fd), "", 0});
    return realSystemCalls.fsync(fd);
  };
  calls.close = [](int fd) {
    // The path must be looked up before the entry is erased. The entry has to go because the
    // kernel hands the number out again, and a later descriptor not opened through openat would
    // otherwise be reported under the old name.
    recorded->push_back({"close", pathOfDescriptor(fd), "", 0});
    openPaths->erase(fd);
    return realSystemCalls.close(fd);
  };
  calls.renameat2 = [](int fromDirectory, const char* from, int toDirectory, const char* to,
                       unsigned flags) {
    recorded->push_back(
        {"rename", pathBelow(fromDirectory, from), pathBelow(toDirectory, to), flags});
    return realSystemCalls.renameat2(fromDirectory, from, toDirectory, to, flags);
  };
  calls.unlinkat = [](int directory, const char* path, int flags) {
    recorded->push_back({"unlink", pathBelow(directory, path), "", 0});
    return realSystemCalls.unlinkat(directory, path, flags);
  };
  return calls;
}

// Expects a path with a slash in it: /s/data/db gives /s/data.
std::string parentOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Numbers the calls by their index in the list, the same numbers the failure messages below use,
// so a failed check can be found in the trace.
std::string describe(const std::vector<Call>& calls) {
  std::string text;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    text += std::to_string(i) + " " + calls[i].name + " " + calls[i].path +
            (calls[i].to.empty() ? "" : " -> " + calls[i].to) + "\n";
  }
  return text;
}

// Runs a build in this process with its calls recorded, and checks their order: every file is
// synced after its last write, and every directory after the last entry made in it, all before
// the one step that puts the new tree in place; the parent is synced after that step, before the
// old tree's removal starts.
void checkOrderOfCalls(bool existing) {
  Scratch scratch;
  if (existing) scratch.buildDatabase("data/db", kOldSource);
  scratch.makeDirectory("data");
  scratch.write("new.txt", kNewSource);
  std::vector<Call> calls;
  std::map<int, std::string> paths;
  // These point at locals of this function. That holds because the recording calls are in place
  // only within the guarded block below, which ends before the locals do.
  recorded = &calls;
  openPaths = &paths;
  std::FILE* errors = std::tmpfile();
  int status = 0;
  {
    // Only this one build is recorded. The helper's builds of data/db before and of fresh after it
    // lie outside the guard, so they cannot add calls to the list.
    SystemCallsGuard guard(recordingCalls());
    status =
        buildDatabase(scratch.path("new.txt").c_str(), scratch.path("data/db").c_str(), errors);
  }
  std::fclose(errors);
  ASSERT_EQ(status, 0);
  SCOPED_TRACE(describe(calls));

  // Paths read from /proc have their symbolic links resolved, so the expected ones are resolved as
  // well; otherwise a scratch directory reached through a link would never match.
  const std::string parent = fs::canonical(scratch.path("data")).string();
  const std::string directory = parent + "/db";
  std::optional<std::size_t> exchange;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].name != "rename") continue;
    // With exactly one rename there is exactly one moment at which DIR changes, and the rest of
    // the checks divide the calls at its index.
    ASSERT_FALSE(exchange) << "more than one rename";
    exchange = i;
  }
  ASSERT_TRUE(exchange) << "no rename";
  const Call& step = calls[*exchange];
  // RENAME_EXCHANGE swaps two existing names atomically, so DIR is never missing in between. For a
  // new DIR, RENAME_NOREPLACE makes the step fail if something has appeared at that name
  // meanwhile, instead of overwriting it.
  EXPECT_EQ(step.flags, existing ? unsigned{RENAME_EXCHANGE} : unsigned{RENAME_NOREPLACE});
  EXPECT_EQ(step.to, directory);
  const std::string staging = step.path;
  EXPECT_EQ(parentOf(staging), parent);
  // In a fresh scratch directory the first working name is free, so it must be used without a
  // further suffix. Lying in the same parent, it also keeps the rename within one directory.
  EXPECT_EQ(staging, directory + ".build-" + std::to_string(::getpid()));

  // What the build made before the step, and the last change to each.
  std::map<std::string, std::size_t>
      lastChange;                    // file: its last write; directory: its last new entry
  std::map<std::string, bool> made;  // path, is a directory
  for (std::size_t i = 0; i < *exchange; ++i) {
    const Call& call = calls[i];
    if (call.name == "unlink")
      ADD_FAILURE() << "removed " << call.path << " before the new tree was in place";
    if (call.name == "mkdir" || call.name == "create") {
      // rfind with position 0 can match only at the start, so this is a prefix test: a result of 0
      // means the path begins with the working directory's name.
      EXPECT_EQ(call.path.rfind(staging, 0), 0u) << call.path << " is made outside " << staging;
      made[call.path] = call.name == "mkdir";
      lastChange[call.path] = i;
      // A new entry changes its parent directory too, so that directory must be synced again
      // afterwards. The working directory itself is left out because its parent is the shared one,
      // whose sync is required after the exchange and is checked further down.
      if (call.path != staging) lastChange[parentOf(call.path)] = i;
    }
    // A later write overwrites the index, so the last one counts. For a file created at call 5 and
    // written at calls 6 and 9, lastChange is 9.
    if (call.name == "write") lastChange[call.path] = i;
  }
  // Makes sure that the loop below has the expected files and directories to check; with an empty
  // map it would pass without testing anything.
  EXPECT_TRUE(made.count(staging + "/dx.dat") && made.count(staging + "/idx/Q/QQ.idx") &&
              made.count(staging + "/idx/K/K1.idx") && made.count(staging + "/idx/Q") &&
              made.count(staging + "/idx.stamp"));
  for (const auto& [path, isDirectory] : made) {
    bool synced = false;
    // The search starts just after the last change, so an earlier sync does not count: with a last
    // write at 9 and the exchange at 20, the fsync must be one of calls 10 to 19.
    for (std::size_t i = lastChange[path] + 1; i < *exchange; ++i) {
      if (calls[i].name == "fsync" && calls[i].path == path) synced = true;
    }
    EXPECT_TRUE(synced) << (isDirectory ? "directory " : "file ") << path
                        << " is not synced after its last change and before the exchange";
  }

  // After the step: the parent synced before anything else happens to the tree.
  std::optional<std::size_t> parentSynced;
  // The loop stops at the first fsync of the parent. Any other recorded call before it is a
  // failure, even an open or a close, because until that sync the exchange itself may not have
  // reached the disk, and removing the old tree could then leave neither database after a crash.
  for (std::size_t i = *exchange + 1; i < calls.size() && !parentSynced; ++i) {
    if (calls[i].name == "fsync" && calls[i].path == parent) {
      parentSynced = i;
    } else {
      ADD_FAILURE() << "call " << i << " (" << calls[i].name << " " << calls[i].path
                    << ") before the parent's sync";
    }
  }
  EXPECT_TRUE(parentSynced) << "the parent is not synced after the exchange";
  // Then only the old tree, now at the working name, is removed, and all of it.
  for (std::size_t i = *exchange + 1; i < calls.size(); ++i) {
    if (calls[i].name == "unlink") {
      EXPECT_EQ(calls[i].path.rfind(staging, 0), 0u) << "removed " << calls[i].path;
    } else if (calls[i].name != "fsync") {
      // After the exchange only removals and syncs may follow. Another create, write or rename
      // here would be a change made outside the part whose order was checked above.
      ADD_FAILURE() << "call " << i << " (" << calls[i].name << ") after the exchange";
    }
  }
  // After an exchange this name held the old tree, which must have been removed; after a plain
  // rename the name was vacated by the move itself.
  EXPECT_FALSE(fs::exists(staging));
  scratch.buildDatabase("fresh", kNewSource);
  EXPECT_EQ(treeSnapshot(directory), treeSnapshot(scratch.path("fresh")));
}

// DIR exists here, so the step has to be an exchange, and the old tree is left over to be removed.
TEST(DxdbBuild, SyncsEveryFileAndDirectoryBeforeTheExchangeAndTheParentAfterIt) {
  checkOrderOfCalls(true);
}

// DIR is new here, so the step is a rename that must not replace anything.
TEST(DxdbBuild, SyncsEveryFileAndDirectoryBeforeTheRenameAndTheParentAfterIt) {
  checkOrderOfCalls(false);
}

// The number of the call at which a child "crashes", and the calls counted so far.
int crashLimit = 0;
// The parent process never reaches crashPoint, so this stays 0 there, and each forked child starts
// counting from 0 with its own copy.
int callsMade = 0;

// Ends the process before the call is made: with crashLimit 1 not even the first call happens.
// _exit runs no destructors or exit handlers, so no tidying up takes place, and 99 differs from
// the statuses 0 and 2 expected of a build. The kernel keeps data already written when a process
// dies, so this tests the order of changes; checkOrderOfCalls tests the syncs.
void crashPoint() {
  if (++callsMade == crashLimit) ::_exit(99);
}

// The real calls, with a crash point before each one by which a build changes the file system.
SystemCalls crashingCalls() {
  SystemCalls calls = realSystemCalls;
  calls.openat = [](int d, const char* p, int f, mode_t m) {
    // The comma operator evaluates crashPoint() completely before the real call and returns only
    // the latter's result, so the build sees ordinary return values and errno.
    return crashPoint(), realSystemCalls.openat(d, p, f, m);
  };
  calls.mkdirat = [](int d, const char* p, mode_t m) {
    return crashPoint(), realSystemCalls.mkdirat(d, p, m);
  };
  calls.write = [](int fd, const void* b, std::size_t n) {
    return crashPoint(), realSystemCalls.write(fd, b, n);
  };
  calls.fsync = [](int fd) { return crashPoint(), realSystemCalls.fsync(fd); };
  calls.close = [](int fd) { return crashPoint(), realSystemCalls.close(fd); };
  calls.renameat2 = [](int a, const char* b, int c, const char* d, unsigned f) {
    return crashPoint(), realSystemCalls.renameat2(a, b, c, d, f);
  };
  calls.unlinkat = [](int d, const char* p, int f) {
    return crashPoint(), realSystemCalls.unlinkat(d, p, f);
  };
  return calls;
}

// The build ended by a "crash" at each call in turn (the child process ends at once, without
// making the call or anything after it): DIR is then always the complete old database (or
// none, for a new DIR) or the complete new one, and nothing else of the sysop's has changed.
void crashAtEveryCall(bool existing) {
  Scratch scratch;
  scratch.write("new.txt", kNewSource);
  scratch.buildDatabase("reference/new", kNewSource);
  scratch.buildDatabase("reference/old", kOldSource);
  const auto newTree = treeSnapshot(scratch.path("reference/new"));
  const auto oldTree = treeSnapshot(scratch.path("reference/old"));
  int crashes = 0;
  // The number of calls is not known beforehand, so the loop has no limit of its own: it moves the
  // crash one call further each round until a child gets to its end without meeting it.
  for (int crashAt = 1;; ++crashAt) {
    std::error_code ignored;
    // Every round starts from the same state, without the working directory that the previous
    // crash may have left. The error is ignored because in the first round there is nothing to
    // remove.
    fs::remove_all(scratch.path("data"), ignored);
    scratch.makeDirectory("data");
    scratch.write("data/mine.txt", "the sysop's\n");
    if (existing)
      fs::copy(scratch.path("reference/old"), scratch.path("data/db"), fs::copy_options::recursive);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      crashLimit = crashAt;
      // The child changes only its own copy of the table, so no guard is needed: the parent keeps
      // the real calls, and the child leaves through _exit without returning into the test
      // framework.
      systemCalls = crashingCalls();
      std::FILE* errors = std::fopen("/dev/null", "w");
      ::_exit(
          buildDatabase(scratch.path("new.txt").c_str(), scratch.path("data/db").c_str(), errors));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal, such as a real crash of the build, must not be taken for a
    // simulated one.
    ASSERT_TRUE(WIFEXITED(status));
    auto tree = treeSnapshot(scratch.path("data/db"));
    // Any status but 99 means the build finished before call number crashAt, so every call has had
    // its turn. This last run must have succeeded in full.
    if (WEXITSTATUS(status) != 99) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_EQ(tree, newTree) << "after the build that ran to its end";
      break;
    }
    ++crashes;
    // For a new DIR the path must not exist at all when the new tree is not in place; an empty or
    // partial directory fails. The old tree counts as whole only when there was one.
    bool whole =
        tree == newTree || (existing ? tree == oldTree : !fs::exists(scratch.path("data/db")));
    EXPECT_TRUE(whole) << "a crash at call " << crashAt
                       << " left DIR neither the old nor the new database";
    EXPECT_EQ(scratch.read("data/mine.txt"), "the sysop's\n");
    for (const auto& entry : fs::directory_iterator(scratch.path("data"))) {
      std::string name = entry.path().filename().string();
      // A crash leaves no chance to remove the working directory, so a db.build- name is allowed
      // here, though not after a build that returns normally.
      EXPECT_TRUE(name == "mine.txt" || name == "db" || name.rfind("db.build-", 0) == 0) << name;
    }
    // Stops the test if the build never gets to its end, which would otherwise keep the loop
    // forking for ever.
    ASSERT_LT(crashAt, 1000);
  }
  // If the build did not go through the swapped table, the first child would finish at once and
  // every check above would pass with no crash tried. The lower bound rules that out.
  EXPECT_GT(crashes, 20);
}

// Starts each round from a copy of the old database, so DIR must be present and whole after every
// crash.
TEST(DxdbBuild, ACrashAtAnyCallLeavesTheOldOrTheNewDatabaseWhole) { crashAtEveryCall(true); }

// Starts each round without DIR, so its absence is the one acceptable state besides the finished
// new tree.
TEST(DxdbBuild, ACrashAtAnyCallLeavesNoDatabaseOrTheNewOneWhole) { crashAtEveryCall(false); }

// --- Paths and diagnostics -------------------------------------------------------------------

// Within a prefix the records go in ascending byte order of their call signs, each call sign's
// in source order, and every index file says so after its last number.
TEST(DxdbBuild, WritesEachPrefixSortedByCallSignAndMarksItsRange) {
  Scratch scratch;
  // The source mixes the order on purpose: QQ1AA comes twice, once in lower case, and QQ3CC is
  // both first and last. In byte order QQ precedes QQ10 because it is shorter, and QQ10 precedes
  // QQ1AA because '0' sorts before 'A'.
  scratch.buildDatabase("db", "QQ3CC a\nQQ1AA b\nQQ2 c\nK1ZZ d\nqq1aa e\nQQ10 f\nQQ Z\nQQ3CC g\n");
  std::string data = scratch.read("db/dx.dat");
  const char* expected[][2] = {{"K1ZZ", "d"},  {"QQ", "Z"},  {"QQ10", "f"},  {"QQ1AA", "b"},
                               {"QQ1AA", "e"}, {"QQ2", "c"}, {"QQ3CC", "a"}, {"QQ3CC", "g"}};
  // The records have a fixed length of 159 bytes, so eight of them make 1272, and record i starts
  // at i * 159. Checking the size first keeps substr below within the data.
  ASSERT_EQ(data.size(), std::size(expected) * 159);
  for (std::size_t i = 0; i < std::size(expected); ++i)
    EXPECT_EQ(data.substr(i * 159, 159), rawRecord(expected[i][0], expected[i][1]))
        << "record " << i;
  // An index file holds the numbers of the first and last record of its prefix, counted from 0. K1
  // has the single record 0, so both are 0; the seven QQ records follow as 1 to 7.
  EXPECT_EQ(scratch.read("db/idx/K/K1.idx"), "0\r\n0 sorted\r\n");
  EXPECT_EQ(scratch.read("db/idx/Q/QQ.idx"), "1\r\n7 sorted\r\n");
}

TEST(DxdbBuild, ReadsSourceAndDirByTheDosPathRules) {
  Scratch scratch;
  scratch.write("drive-c/kivlo/dx.txt", kOldSource);
  scratch.makeDirectory("drive-c/kivlo/db-parent");
  // Drive C is mapped to a directory of the scratch tree, so c:\KIVLO\DX.TXT has to find
  // drive-c/kivlo/dx.txt despite the different letter case.
  std::map<std::string, std::string> driveC = {{"KIVLO_DRIVE_C", scratch.path("drive-c")}};
  FullRun run =
      runDxdb(scratch, {"build", "c:\\KIVLO\\DX.TXT", "c:\\kivlo\\DB-PARENT\\Db"}, driveC);
  EXPECT_EQ(run.status, 0) << run.errors;
  // Nothing matches the last part of DIR yet, so it is created in the case it was typed, Db, while
  // DB-PARENT is matched to the existing db-parent.
  EXPECT_EQ(topLevel(scratch, "drive-c/kivlo/db-parent"), std::vector<std::string>{"Db"});
  // The existing directory is found in another letter case, and replaced.
  scratch.write("drive-c/kivlo/new.txt", kNewSource);
  // This run also covers a path without a drive letter and one with forward slashes after the
  // drive.
  run = runDxdb(scratch, {"build", "\\kivlo\\new.txt", "C:/kivlo/db-parent/DB"}, driveC);
  EXPECT_EQ(run.status, 0) << run.errors;
  // Still a single entry named Db: the build replaced the directory it found and did not make a
  // second one called DB beside it.
  EXPECT_EQ(topLevel(scratch, "drive-c/kivlo/db-parent"), std::vector<std::string>{"Db"});
  scratch.buildDatabase("fresh", kNewSource);
  EXPECT_EQ(treeSnapshot(scratch.path("drive-c/kivlo/db-parent/Db")),
            treeSnapshot(scratch.path("fresh")));
  run = runDxdb(scratch, {"check", "c:\\kivlo\\db-parent\\db"}, driveC);
  EXPECT_EQ(run.status, 0) << run.errors;
  // A native path passes unchanged.
  run = runDxdb(scratch, {"build", scratch.path("drive-c/kivlo/new.txt"), scratch.path("native")},
                driveC);
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(treeSnapshot(scratch.path("native")), treeSnapshot(scratch.path("fresh")));
}

TEST(Dxdb, EachFailureIsOneLineOnStandardError) {
  struct Case {
    std::vector<std::string> arguments;
    std::function<void(const Scratch&)> setUp;
    int status;
    std::string errors;
  };
  const std::string unreadable = "unreadable.txt";
  // {root} stands for the scratch directory, whose path is known only when the case runs. The
  // messages name a DOS path in its translated form, and a native one as it was typed.
  const Case cases[] = {
      {{"build", "x.txt", "db"},
       [](const Scratch&) {},
       2,
       "dxdb: cannot open SOURCE x.txt: No such file or directory\n"},
      {{"build", "c:\\src\\x.txt", "db"},
       [](const Scratch&) {},
       2,
       "dxdb: cannot open SOURCE {root}/src/x.txt: No such file or directory\n"},
      {{"build", "src", "db"},
       [](const Scratch& s) { s.makeDirectory("src"); },
       2,
       "dxdb: cannot read SOURCE src: Is a directory\n"},
      {{"build", "x.txt", "no/such/db"},
       [](const Scratch& s) { s.write("x.txt", kOldSource); },
       2,
       "dxdb: cannot open no/such, the directory that is to hold DIR no/such/db: No such file or "
       "directory\n"},
      {{"build", "x.txt", "."},
       [](const Scratch& s) { s.write("x.txt", kOldSource); },
       2,
       "dxdb: cannot build into DIR .: it must end in the name of the database directory\n"},
      {{"check", "c:\\nowhere"},
       [](const Scratch&) {},
       2,
       "dxdb: cannot open DIR {root}/nowhere: No such file or directory\n"},
      {{"dump", "nowhere"},
       [](const Scratch&) {},
       2,
       "dxdb: cannot open DIR nowhere: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    Scratch scratch;
    c.setUp(scratch);
    FullRun run = runDxdb(scratch, c.arguments);
    std::string expected = c.errors;
    // The 6 is the length of "{root}". Only the first occurrence is replaced, which is enough
    // because no message here holds more than one.
    if (std::size_t at = expected.find("{root}"); at != std::string::npos)
      expected.replace(at, 6, scratch.root());
    EXPECT_EQ(run.status, c.status) << c.arguments[1];
    EXPECT_EQ(run.errors, expected);
    if (c.arguments[0] != "check") {
      EXPECT_EQ(run.output, "");  // check's report line stays on standard output
    }
    // No case creates db beforehand, so its absence shows that a failed build did not leave a
    // partial DIR behind.
    EXPECT_FALSE(scratch.exists("db"));
  }
}

TEST(DxdbBuild, AFullDiskRemovesWhatTheBuildWroteAndNothingElse) {
  Scratch scratch;
  scratch.buildDatabase("data/db", kOldSource);
  scratch.write("data/mine.txt", "the sysop's\n");
  scratch.write("new.txt", kNewSource);
  auto before = treeSnapshot(scratch.path("data"));
  // Being static, the counter can be used by a lambda without captures. It also keeps its value
  // between runs of the test in one process, hence the explicit reset.
  static int writes = 0;
  writes = 0;
  std::FILE* errors = std::tmpfile();
  int status = 0;
  {
    SystemCallsGuard guard;
    systemCalls.write = [](int fd, const void* buffer, std::size_t count) -> ssize_t {
      // The first two writes really happen and the third fails, so by then the build has files of
      // its own on disk that it must remove.
      if (++writes == 3) {
        errno = ENOSPC;
        return -1;
      }
      return realSystemCalls.write(fd, buffer, count);
    };
    status =
        buildDatabase(scratch.path("new.txt").c_str(), scratch.path("data/db").c_str(), errors);
  }
  // The build wrote its message through this stream, so the position must go back to the start
  // before the line can be read.
  std::rewind(errors);
  char line[512] = "";
  EXPECT_NE(std::fgets(line, sizeof line, errors), nullptr);
  std::fclose(errors);
  EXPECT_EQ(status, 2);
  // Only the beginning is compared, since the working name goes on with the pid and the file being
  // written. The reason at the end of the line is checked separately.
  EXPECT_EQ(std::string(line).rfind("dxdb: cannot write " + scratch.path("data/db.build-"), 0), 0u)
      << line;
  EXPECT_NE(std::string(line).find(": No space left on device\n"), std::string::npos) << line;
  // The whole parent directory is compared, so the old database and the sysop's file must be
  // unchanged and the working directory gone.
  EXPECT_EQ(treeSnapshot(scratch.path("data")), before);
}

TEST(Dxdb, AFailedWriteOfStandardOutputIsAFailure) {
  Scratch scratch;
  scratch.buildDatabase("db", sampleSource());
  writeBrokenDatabase(scratch, "broken");  // problems found, which alone would be status 1
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"check", "db"},
                                                    {"dump", "db"},
                                                    {"check", "broken"},
                                                    {"--help"},
                                                    {"--version"}}) {
    // /dev/full is a Linux device on which every write fails with ENOSPC, so standard output opens
    // normally and fails only once something is written.
    FullRun run = runDxdb(scratch, arguments, {}, "/dev/full");
    // For the broken database, the failed output must take precedence: 2 is expected, not the 1
    // that its problems alone would give.
    EXPECT_EQ(run.status, 2) << arguments[0];
    EXPECT_EQ(run.errors, "dxdb: cannot write standard output: No space left on device\n")
        << arguments[0];
  }
}

TEST(Dxdb, HelpAndVersion) {
  Scratch scratch;
  FullRun help = runDxdb(scratch, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.errors, "");
  // Position 0 makes this a prefix test: the help must begin with these usage lines, and what
  // follows them is left open.
  EXPECT_EQ(help.output.rfind(
                "Usage: dxdb build [--skip-bad] [--long-calls] [--allow-empty] SOURCE... DIR\n"
                "       dxdb check DIR\n       dxdb dump DIR\n",
                0),
            0u)
      << help.output;
  EXPECT_NE(help.output.find("  --version "), std::string::npos);
  FullRun version = runDxdb(scratch, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output.substr(0, version.output.find('\n')), "dxdb (kivlo) 1.0");
  EXPECT_NE(version.output.find("GPLv2+"), std::string::npos);
  // The wrong calls are, in turn: no command, an unknown option, an unknown command, a check
  // without DIR, and a build with one operand where SOURCE and DIR are both needed. In each the
  // usage goes to standard error, and standard output stays empty.
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{},
                                                    {"--frobnicate"},
                                                    {"rebuild", "db"},
                                                    {"check"},
                                                    {"build", "x.txt"}}) {
    FullRun wrong = runDxdb(scratch, arguments);
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.output, "");
    EXPECT_NE(wrong.errors.find(
                  "Usage: dxdb build [--skip-bad] [--long-calls] [--allow-empty] SOURCE... DIR\n"),
              std::string::npos);
    EXPECT_NE(wrong.errors.find("Try 'dxdb --help' for more information.\n"), std::string::npos);
  }
}

}  // namespace
