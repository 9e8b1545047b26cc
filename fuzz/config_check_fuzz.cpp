// The configuration check, `kivlo --check` and `dx --check`, on any kivlo.cfg and fbb.conf, run in
// process as the programs run it (through their option code), each followed by a run of its
// program on the same files: kivlo with a request for QQ1AA, dx with QQ1AA as its fifth argument.
//
// Input: kivlo.cfg's bytes, then, after a line "--- fbb.conf" (LF), the BBS's fbb.conf. Each is
// written where the programs look for it: kivlo.cfg as c:\fbb\kivlo.cfg, fbb.conf as
// c:\fbb.conf, which $FBBCONF names. An input without the line has no fbb.conf at all.
//
// The world the check looks at is the scratch directory, which is the working directory and
// drive C (c:\fbb, c:\fbb\mail), holding databases good and broken in each way the check tells
// (db, DB2 in DOS upper case, empty, short, noidx, nodat, datdir), an existing outbound file
// (out\mail.in), a kivlo.cfg that a run passes over, and below bbs/ what fbb.conf names: a
// servers' directory (bbs/server: kivlo, a link to this program, which is the "this kivlo" and
// "this dx" of the checks; another server; a link that dangles; a kivlo.cfg), pg directories
// with dx (bbs/pg, a link to this program), without (bbs/pg-off), with another program
// (bbs/pg-other) and with a link that dangles (bbs/pg-gone), and an import file that is not line
// 2's (bbs/mail/mail.in). Every open of the code under test that would reach a file outside it,
// or write or create anything outside it, fails with EACCES, so that no path a fuzzed line names
// can touch the machine; both the check and the run meet that same world. No program is started:
// the spawn entry of the system-call table refuses, so that the check reads fbb.conf with its
// own reader, as where fbbgetconf is not installed. The checks' stat, lstat, readlink and
// realpath of what fbb.conf names bypass the table and may look outside the world: they read no
// file and change nothing.
//
// Always: the check ends with status 0 or 1, writes its report to standard output and nothing
// else (no open that creates or empties a file, no write but to standard output, no program
// started, no file left open), its report starts with the "reading" line of kivlo.cfg, then that
// of fbb.conf exactly when there is one (else the note that there is none), and ends with the
// summary, whose count is the number of problem lines, and its status is 0 exactly when it found
// no problem. And the status agrees with the run: kivlo --check ends with 0 exactly when kivlo,
// run on the same files, ends with 0 and appends a reply that holds the record of QQ1AA to a file
// whose name does not end in a blank (the BBS never reads such a file), and the BBS would start
// kivlo and import that reply by what fbb.conf says: its import file, when it names one, is the
// file the reply went to (the same file, after the run), and, when it names an sdir, a server
// line's program (its second word) is there and is this program. dx --check ends with 0 exactly
// when dx ends with 0 and reports the record. Where the run model can say so, it is asked first:
// a line longer than the run reads must be a problem of both, a run's end with error 13.
//
// One file, longer than most: the world, the confinement of its opens and the invariants are one
// harness, and each part is read against the others (what the world holds is what the invariants
// expect); split, they would only call each other across files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "check/fbb_conf.h"
#include "common/arguments.h"
#include "common/pending_error.h"
#include "common/system_calls.h"
#include "fuzz/model.h"
#include "fuzz/support.h"
#include "lookup/lookup_command.h"
#include "lookup/lookup_options.h"
#include "server/server.h"
#include "server/server_options.h"

namespace {

using fuzz::quoted;

constexpr std::string_view kFbbConfMarker = "--- fbb.conf\n";

struct Input {
  std::string_view kivloCfg;
  std::optional<std::string_view> fbbConf;  // none without the line
};

// kivlo.cfg is everything before the first line "--- fbb.conf"; fbb.conf everything after it.
Input split(std::string_view bytes) {
  std::size_t cut = 0;
  if (bytes.substr(0, kFbbConfMarker.size()) != kFbbConfMarker) {
    std::size_t lineEnd = bytes.find("\n" + std::string(kFbbConfMarker));
    if (lineEnd == std::string_view::npos) return {bytes, std::nullopt};
    cut = lineEnd + 1;
  }
  return {bytes.substr(0, cut), bytes.substr(cut + kFbbConfMarker.size())};
}

// A dx.dat record.
// The files of the world, by path below the scratch directory, with their contents; a path that
// ends in "/" is a directory.
struct FixtureFile {
  std::string path;
  std::string bytes;
};

std::vector<FixtureFile> fixtureFiles() {
  const std::string good = fuzz::dxRecord("QQ0AA", "Before|") + fuzz::dxRecord("QQ1AA", "Found|") +
                           fuzz::dxRecord("QQ2BB", "After|");
  const std::string range = "0\r\n2\r\n";
  return {
      {"drive-c/fbb/", ""},
      {"drive-c/fbb/mail/", ""},
      {"request.in", "SP KIVLO < QQ9ZZ\r\nQQ1AA\r\n/EX\r\n"},
      {"db/dx.dat", good},
      {"db/idx/Q/QQ.idx", range},
      {"DB2/DX.DAT", good},
      {"DB2/IDX/Q/QQ.IDX", range},
      {"empty/dx.dat", ""},
      {"empty/idx/Q/QQ.idx", range},
      // The range of QQ reaches the incomplete last record before it finds QQ1AA: error 100.
      {"short/dx.dat", fuzz::dxRecord("QQ0AA", "Before|") + std::string(100, 'x')},
      {"short/idx/Q/QQ.idx", range},
      {"noidx/dx.dat", good},
      {"nodat/idx/Q/QQ.idx", range},
      {"datdir/dx.dat/", ""},
      {"datdir/idx/Q/QQ.idx", range},
      {"out/mail.in", "SP QQ0ZZ @ WW < QQ9ZZ\r\nold reply\r\n/EX\r\n"},
      {"file", "not a directory\n"},
      // A candidate that a run passes over for c:\fbb\kivlo.cfg.
      {"kivlo.cfg", "db\r\nout\\mail.in\r\n"},
      // What fbb.conf names (the symbolic links are made by linkWorld): the servers' directory
      // (kivlo, this program; another server; a link that dangles; a kivlo.cfg a run in sdir
      // passes over), pg directories (dx, this program; none; another program; a link that
      // dangles), and an import file other than out\mail.in.
      {"bbs/server/other", "#!/bin/sh\n"},
      {"bbs/server/kivlo.cfg", "db\r\nout\\mail.in\r\n"},
      {"bbs/pg-off/", ""},
      {"bbs/pg-other/dx", "#!/bin/sh\n"},
      {"bbs/mail/mail.in", ""},
  };
}

// The world's symbolic links, all below bbs/: to this program, the kivlo and the dx of the
// world, whichever the check runs as (it takes /proc/self/exe for "this kivlo" and "this dx");
// and to a file that does not exist, inside the world, so that an open that creates through it
// creates a file the harness removes.
struct FixtureLink {
  const char* path;
  bool toThisProgram;
};
constexpr FixtureLink kLinks[] = {
    {"bbs/server/kivlo", true},
    {"bbs/server/gone", false},
    {"bbs/pg/dx", true},
    {"bbs/pg-gone/dx", false},
};
constexpr std::string_view kLinkDirectory = "bbs";

// Whether `name` has a part "bbs": only such a path can lead through one of the world's links.
bool throughLinks(std::string_view name) {
  for (std::size_t start = 0; start <= name.size();) {
    std::size_t end = std::min(name.find('/', start), name.size());
    if (name.substr(start, end - start) == kLinkDirectory) return true;
    start = end + 1;
  }
  return false;
}

// Every open, write and change of the tree by the code under test, watched and confined.
enum class Phase { Outside, Check, Run };
Phase phase = Phase::Outside;

struct Opened {
  int fd;
  std::string path;  // below the scratch directory, absolute
  bool created;
  struct stat status;  // which file it is, after the open
  bool written = false;
  bool open = true;
};
std::vector<Opened> runOpens;  // the run's opens with write access
std::string runWrites;         // the bytes the run wrote to files (not to standard output)
// Descriptors that a run ended by an error left open. A process would lose them with its end;
// here some are still held by the programs' static files (the outbound file, the database),
// which close them, and write out what they buffered, when they are opened again. So until then
// each of them stays open on /dev/null, where that costs nothing and where its number cannot be
// given to another file: see settle().
std::vector<int> staleFds;
int devNull = -1;
int firstProgramFd = -1;  // the lowest descriptor the programs' files can get
int highestFd = -1;       // the highest descriptor an open of the programs ever gave

bool stale(int fd) { return std::find(staleFds.begin(), staleFds.end(), fd) != staleFds.end(); }

bool inside(std::string_view where) {
  const std::string& base = fuzz::scratchDirectory();
  return where == base || (where.size() > base.size() && where.substr(0, base.size()) == base &&
                           where[base.size()] == '/');
}

std::string whereIs(int fd) {
  char link[64];
  char target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t length = ::readlink(link, target, sizeof target);
  return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

// Where an open of `path` below `directory` lands: the file when it exists; with O_CREAT and a
// missing file, the directory it would be created in. Empty with errno set when neither is there.
std::string landing(int directory, const char* path, int flags, bool& exists) {
  int probe = realSystemCalls.openat(directory, path, O_PATH | O_CLOEXEC, 0);
  exists = probe >= 0;
  if (probe < 0 && (errno != ENOENT || (flags & O_CREAT) == 0)) return {};
  if (probe < 0) {
    std::string_view name(path);
    std::size_t slash = name.rfind('/');
    std::string parent =
        slash == std::string_view::npos ? "." : std::string(name.substr(0, slash + 1));
    probe = realSystemCalls.openat(directory, parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    if (probe < 0) return {};
  }
  std::string where = whereIs(probe);
  realSystemCalls.close(probe);
  return where;
}

int watchedOpenat(int directory, const char* path, int flags, mode_t mode) {
  bool temporary = (flags & O_TMPFILE) == O_TMPFILE;
  bool writes = (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0;
  if (phase == Phase::Check && !temporary && (flags & (O_CREAT | O_TRUNC)) != 0)
    fuzz::fail(std::string("the check opened ") + quoted(path) + " to create or empty it");
  // Walking or listing directories anywhere is harmless, and the letter-case matching of names
  // does it from "/"; any other open must land in the scratch directory.
  bool harmless = (flags & O_PATH) != 0 ||
                  ((flags & O_DIRECTORY) != 0 && !writes && (flags & O_ACCMODE) == O_RDONLY);
  bool exists = true;
  // A read that plainly stays in the scratch directory, the working directory, needs no probe:
  // the world's only symbolic links are below bbs/.
  std::string_view name(path);
  bool plainlyInside = !writes && name.find("..") == std::string_view::npos &&
                       (name.starts_with('/') ? inside(name) : directory == AT_FDCWD) &&
                       !throughLinks(name);
  if (!harmless && !plainlyInside) {
    std::string where = landing(directory, path, flags, exists);
    if (where.empty()) return -1;
    if (!inside(where)) {
      errno = EACCES;
      return -1;
    }
  }
  int fd = realSystemCalls.openat(directory, path, flags, mode);
  highestFd = std::max(highestFd, fd);
  if (fd >= 0 && phase == Phase::Run && writes && !temporary) {
    runOpens.push_back({fd, whereIs(fd), !exists, {}});
    FUZZ_REQUIRE(realSystemCalls.fstat(fd, &runOpens.back().status) == 0, "cannot fstat a file");
  }
  return fd;
}

Opened* runOpen(int fd) {
  for (auto it = runOpens.rbegin(); it != runOpens.rend(); ++it) {
    if (it->fd == fd && it->open) return &*it;
  }
  return nullptr;
}

void watchWrite(int fd, std::string_view bytes) {
  if (fd == STDOUT_FILENO || stale(fd)) return;
  if (phase == Phase::Check)
    fuzz::fail("the check wrote " + quoted(bytes) + " to " + quoted(whereIs(fd)));
  if (phase == Phase::Run) {
    Opened* opened = runOpen(fd);
    FUZZ_REQUIRE(opened != nullptr, "the run wrote to " + quoted(whereIs(fd)));
    opened->written = true;
    runWrites.append(bytes);
  }
}

int watchedClose(int fd) {
  std::erase(staleFds, fd);
  if (Opened* opened = runOpen(fd)) opened->open = false;
  return realSystemCalls.close(fd);
}

int watchedFtruncate(int fd, off_t length) {
  FUZZ_REQUIRE(phase != Phase::Check, "the check cut " + quoted(whereIs(fd)));
  if (Opened* opened = runOpen(fd)) opened->written = true;
  return realSystemCalls.ftruncate(fd, length);
}

[[noreturn]] void changedTree(const char* what, const char* path) {
  fuzz::fail(std::string("the code under test called ") + what + " on " + quoted(path));
}
int refuseMkdirat(int, const char* path, mode_t) { changedTree("mkdirat", path); }
int refuseRenameat2(int, const char* path, int, const char*, unsigned) {
  changedTree("renameat2", path);
}
int refuseUnlinkat(int, const char* path, int) { changedTree("unlinkat", path); }

// No program is started: the check reads fbb.conf with its own reader, as where fbbgetconf is
// not installed. The one program it may start is fbbgetconf, on the fbb.conf it reads.
std::string fbbConfPath;
int refuseSpawn(pid_t*, const char* program, const posix_spawn_file_actions_t*, char* const argv[],
                char* const[]) {
  FUZZ_REQUIRE(phase == Phase::Check && std::string_view(program).ends_with("/fbbgetconf") &&
                   argv[1] != nullptr && argv[2] != nullptr && argv[3] != nullptr &&
                   argv[3] == fbbConfPath && argv[4] == nullptr,
               std::string("the code under test started ") + quoted(program));
  return EACCES;
}

// The file that `path` names now, by the native rules of names.
bool sameFileAs(const char* path, const struct stat& file) {
  struct stat status;
  return ::stat(path, &status) == 0 && status.st_dev == file.st_dev && status.st_ino == file.st_ino;
}
void buildWorld(const std::vector<FixtureFile>& files) {
  for (const FixtureFile& file : files) {
    std::string path = fuzz::scratchPath(file.path);
    if (path.back() == '/') {
      fuzz::makeDirectories(path.substr(0, path.size() - 1));
      continue;
    }
    fuzz::makeDirectories(path.substr(0, path.rfind('/')));
    fuzz::writeFile(path, file.bytes);
  }
  char self[4096];
  ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  FUZZ_REQUIRE(length > 0, "cannot read /proc/self/exe");
  self[length] = '\0';
  for (const FixtureLink& link : kLinks) {
    std::string path = fuzz::scratchPath(link.path);
    fuzz::makeDirectories(path.substr(0, path.rfind('/')));
    std::string target = link.toThisProgram ? std::string(self) : fuzz::scratchPath("nowhere");
    FUZZ_REQUIRE(::symlink(target.c_str(), path.c_str()) == 0, "cannot link " + quoted(path));
  }
}

struct Setup {
  Setup() {
    fuzz::captureStandardOutput();
    files = fixtureFiles();
    buildWorld(files);
    ::setenv("KIVLO_DRIVE_C", fuzz::scratchPath("drive-c").c_str(), 1);
    FUZZ_REQUIRE(::chdir(fuzz::scratchDirectory().c_str()) == 0,
                 "cannot enter the scratch directory");
    kivloCfg = fuzz::scratchPath("drive-c/fbb/kivlo.cfg");
    fbbConf = fuzz::scratchPath("drive-c/fbb.conf");
    fbbConfPath = fbbConf;
    ::setenv("FBBCONF", fbbConf.c_str(), 1);
    FUZZ_REQUIRE(::stat("/proc/self/exe", &self) == 0, "cannot stat /proc/self/exe");
    request = fuzz::scratchPath("request.in");
    devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    FUZZ_REQUIRE(devNull >= 0, "cannot open /dev/null");
    firstProgramFd = fuzz::lowestFreeDescriptor();
    fuzz::watchWrites(watchWrite);
    systemCalls.openat = watchedOpenat;
    systemCalls.close = watchedClose;
    systemCalls.ftruncate = watchedFtruncate;
    systemCalls.mkdirat = refuseMkdirat;
    systemCalls.renameat2 = refuseRenameat2;
    systemCalls.unlinkat = refuseUnlinkat;
    systemCalls.spawn = refuseSpawn;
  }
  std::vector<FixtureFile> files;
  std::string kivloCfg, fbbConf, request;
  struct stat self;  // this program: the kivlo and the dx that the checks mean
};

// Writes the input's files: fbb.conf only when the input has one.
void writeInput(const Setup& setup, const Input& input) {
  fuzz::writeFile(setup.kivloCfg, input.kivloCfg);
  if (input.fbbConf) {
    fuzz::writeFile(setup.fbbConf, *input.fbbConf);
  } else {
    ::unlink(setup.fbbConf.c_str());
  }
}

// Puts back what a run changed: removes the files it created and writes the fixture files it
// wrote to afresh. Returns false when it wrote to kivlo.cfg or fbb.conf, which the caller
// writes again.
bool restoreWorld(const Setup& setup) {
  bool inputKept = true;
  for (const Opened& opened : runOpens) {
    if (opened.created) {
      ::unlink(opened.path.c_str());
    } else if (opened.written) {
      if (opened.path == setup.kivloCfg || opened.path == setup.fbbConf) {
        inputKept = false;
        continue;
      }
      bool known = false;
      for (const FixtureFile& file : setup.files) {
        if (fuzz::scratchPath(file.path) != opened.path) continue;
        fuzz::writeFile(opened.path, file.bytes);
        known = true;
      }
      FUZZ_REQUIRE(known, "the run wrote to " + quoted(opened.path) + ", no file of the world");
    }
  }
  runOpens.clear();
  runWrites.clear();
  return inputKept;
}

// Runs `body` in `during` as one run of a program: returns its exit status, and leaves no file
// open and no error pending behind it.
template <typename Body>
int runProgram(Phase during, std::vector<std::string> argv, Body body) {
  std::vector<char*> pointers;
  for (std::string& value : argv) pointers.push_back(value.data());
  pointers.push_back(nullptr);
  keepArguments(static_cast<int>(argv.size()), pointers.data());
  int lowest = fuzz::lowestFreeDescriptor();
  phase = during;
  auto run = [&] { body(static_cast<int>(argv.size()), pointers.data()); };
  int status = fuzz::catchRunEnd(run);
  phase = Phase::Outside;
  // A check closes what it opened before it ends; a run that fails may leave files open.
  if (during == Phase::Check)
    FUZZ_REQUIRE(fuzz::lowestFreeDescriptor() == lowest,
                 std::string(argv[0]) + " --check left a file open");
  keepArguments(0, nullptr);
  takeError();
  // From the first descriptor on, not from `lowest`: the run may have closed a stale descriptor
  // below it and given its number to a file that it left open.
  FUZZ_REQUIRE(staleFds.size() < 32,
               "runs left " + std::to_string(staleFds.size()) + " files open");
  for (int fd = firstProgramFd; fd <= highestFd; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 || stale(fd)) continue;
    FUZZ_REQUIRE(::dup2(devNull, fd) == fd, "cannot put /dev/null in place of a file left open");
    staleFds.push_back(fd);
  }
  return status;
}

// Once runs have left many files open: a run of each program on a sound configuration, which
// opens the programs' static files again, and so closes their stale descriptors, and ends
// normally. What is still stale after them was held by files on the stack of runs that ended,
// and is closed now. Waiting for a few to gather keeps these runs rare.
void settle(const Setup& setup, std::string_view cfg) {
  if (staleFds.size() < 16) return;
  // The checks leave the runs in sdir or pg; the sound configuration is the scratch directory's.
  FUZZ_REQUIRE(::chdir(fuzz::scratchDirectory().c_str()) == 0,
               "cannot enter the scratch directory");
  fuzz::writeFile(setup.kivloCfg, "db\r\nout\\settle.in\r\nWW\r\nQQ9ZZ\r\n");
  int kivlo = runProgram(Phase::Run, {"kivlo", setup.request}, [](int, char**) { runServer(); });
  restoreWorld(setup);
  int dx = runProgram(Phase::Run, {"dx", "a", "b", "c", "d", "QQ1AA"},
                      [](int, char**) { runLookupCommand(); });
  restoreWorld(setup);
  FUZZ_REQUIRE(kivlo == 0 && dx == 0, "on a sound configuration kivlo ended with " +
                                          std::to_string(kivlo) + " and dx with " +
                                          std::to_string(dx) + ": " +
                                          quoted(fuzz::takeStandardOutput()));
  fuzz::takeStandardOutput();
  for (int fd : staleFds) realSystemCalls.close(fd);
  staleFds.clear();
  fuzz::writeFile(setup.kivloCfg, cfg);
}

struct Report {
  int status;
  std::string text;
};

// Runs a check and checks the form of its report: the "reading" line of kivlo.cfg, that of
// fbb.conf exactly when there is one (else a note that there is none), then findings, each
// naming one of the two files, then the summary.
Report runCheck(const Setup& setup, const char* program, void (*option)(int, char**),
                const Input& input) {
  std::string_view cfg = input.kivloCfg;
  // Each check starts where the sysop runs it, the scratch directory, and enters the directory a
  // run starts in (sdir, the pg directory) by what fbb.conf says; the run that follows it runs
  // there, as under the BBS.
  FUZZ_REQUIRE(::chdir(fuzz::scratchDirectory().c_str()) == 0,
               "cannot enter the scratch directory");
  int status = runProgram(Phase::Check, {program, "--check"},
                          [&](int argc, char** argv) { option(argc, argv); });
  std::string report = fuzz::takeStandardOutput();
  std::string what = std::string(program) + " --check";
  static const bool shown = std::getenv("KIVLO_FUZZ_REPORTS") != nullptr;
  if (shown) std::fprintf(stderr, "%s: status %d\n%s", what.c_str(), status, report.c_str());
  FUZZ_REQUIRE(status == 0 || status == 1, what + " ended with " + std::to_string(status) + ": " +
                                               quoted(report) + " on " + quoted(cfg));
  FUZZ_REQUIRE(!report.empty() && report.back() == '\n', what + " report " + quoted(report));
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < report.size();) {
    std::size_t end = report.find('\n', start);
    lines.push_back(std::string_view(report).substr(start, end - start));
    start = end + 1;
  }
  const std::string& path = setup.kivloCfg;
  const std::string& fbbPath = setup.fbbConf;
  FUZZ_REQUIRE(lines.front() == "reading " + path, what + " first line " + quoted(lines.front()));
  const std::string noFbbConf = path + ": note: no fbb.conf: " + fbbPath + " (from $FBBCONF)";
  FUZZ_REQUIRE(lines.size() >= 3 && (input.fbbConf ? lines[1] == "reading " + fbbPath
                                                   : lines[1].starts_with(noFbbConf)),
               what + " second line " + quoted(lines.size() >= 3 ? lines[1] : "") +
                   (input.fbbConf ? " with" : " without") + " fbb.conf");
  int problems = 0;
  for (std::size_t i = 2; i + 1 < lines.size(); ++i) {
    std::string_view line = lines[i];
    std::size_t named = line.starts_with(path)      ? path.size()
                        : line.starts_with(fbbPath) ? fbbPath.size()
                                                    : 0;
    FUZZ_REQUIRE(named != 0, what + " finding that names neither file: " + quoted(line));
    std::size_t text = line.find(": ", named);
    FUZZ_REQUIRE(text != std::string_view::npos, what + " finding " + quoted(line));
    if (line.substr(text + 2, 6) != "note: ") ++problems;
  }
  std::string summary =
      path + ": " +
      (problems == 0
           ? std::string("no problems found")
           : std::to_string(problems) + (problems == 1 ? " problem found" : " problems found"));
  // Without fbb.conf the summary says what went unchecked.
  if (!input.fbbConf) {
    summary += std::string("; without fbb.conf ") +
               (std::string_view(program) == "kivlo"
                    ? "the server line, the route and the pg directory are not checked, and line "
                      "2 only against the BBS's default import file"
                    : "the pg directory is not checked");
  }
  FUZZ_REQUIRE(lines.back() == summary,
               what + " summary " + quoted(lines.back()) + ", expected " + quoted(summary));
  FUZZ_REQUIRE(status == (problems == 0 ? 0 : 1),
               what + " ended with " + std::to_string(status) + " after " + quoted(report));
  return {status, report};
}

bool endsWithBlank(std::string_view path) {
  return !path.empty() && (path.back() == ' ' || path.back() == '\t');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup setup;
  Input input = split(std::string_view(reinterpret_cast<const char*>(data), size));
  writeInput(setup, input);
  model::ServerConfig lines = model::readServerConfig(input.kivloCfg);
  std::optional<std::string> line1 = model::readDatabaseDirectory(input.kivloCfg);

  // kivlo: the check, then a run on the same files.
  Report check = runCheck(setup, "kivlo", runServerOption, input);
  int status = runProgram(Phase::Run, {"kivlo", setup.request}, [](int, char**) { runServer(); });
  std::string output = fuzz::takeStandardOutput();
  bool answered =
      status == 0 && runWrites.find("\r\nInfo on: QQ1AA\r\nFound\r\n") != std::string::npos;
  for (const Opened& opened : runOpens)
    answered = answered && !(opened.written && endsWithBlank(opened.path));
  if (lines.overlongLine != 0) {
    FUZZ_REQUIRE(status == 13, "kivlo ended with " + std::to_string(status) +
                                   " on the over-long line " + std::to_string(lines.overlongLine));
  }
  // And whether the BBS would start this kivlo and import its reply, by what fbb.conf says (when
  // there is one): the import file, when it names one, is the file the run wrote its reply to,
  // as the file is after the run; and, when sdir names a directory, a server line's program in
  // it is this program (the same file, also through a link). Beyond the check's kMaxServers server
  // lines (1024) the check may pass over the one that leads to kivlo: then only a status 0 must be
  // right.
  bool imported = true;
  std::optional<bool> served = true;
  // fbb.conf's relative paths are the scratch directory's, where the check was started.
  FUZZ_REQUIRE(::chdir(fuzz::scratchDirectory().c_str()) == 0,
               "cannot enter the scratch directory");
  if (input.fbbConf) {
    model::FbbConf fbb = model::readFbbConf(*input.fbbConf);
    if (fbb.import && !fbb.import->empty()) {
      imported = false;
      for (const Opened& opened : runOpens)
        imported = imported || (opened.written && sameFileAs(fbb.import->c_str(), opened.status));
    }
    if (fbb.sdir && !fbb.sdir->empty()) {
      served = false;
      for (const std::string& server : fbb.servers) {
        std::string program = model::serverProgram(server);
        std::string path = *fbb.sdir + "/" + program;
        served = *served || (!program.empty() && sameFileAs(path.c_str(), setup.self));
      }
      if (fbb.servers.size() > FbbConf::kMaxServers && !*served) served.reset();
      if (served == true) {
        FUZZ_REQUIRE(
            check.text.find("\n" + setup.fbbConf + ": note: users send their requests with SP ") !=
                std::string::npos,
            "kivlo --check does not name the server line of this kivlo: " + quoted(check.text) +
                "\nfbb.conf: " + quoted(*input.fbbConf));
      }
    }
  }
  bool works = answered && imported && served.value_or(true);
  FUZZ_REQUIRE(
      served ? (check.status == 0) == works : check.status != 0 || works,
      "kivlo --check ended with " + std::to_string(check.status) + ", but kivlo ended with " +
          std::to_string(status) + (answered ? " and answered" : " without an answer") +
          (imported ? "" : ", to a file that is not the import file") +
          (served == false ? ", and no server line leads to this kivlo" : "") +
          "\nkivlo.cfg: " + quoted(input.kivloCfg) + "\nfbb.conf: " +
          (input.fbbConf ? quoted(*input.fbbConf) : "none") + "\nreport: " + quoted(check.text) +
          "\nthe run wrote: " + quoted(runWrites) + "\nand to standard output: " + quoted(output));
  if (!restoreWorld(setup)) writeInput(setup, input);

  // dx: the check, then a lookup on the same files.
  check = runCheck(setup, "dx", runLookupOption, input);
  status = runProgram(Phase::Run, {"dx", "a", "b", "c", "d", "QQ1AA"},
                      [](int, char**) { runLookupCommand(); });
  output = fuzz::takeStandardOutput();
  bool found = status == 0 && output.find("\r\nInfo on: QQ1AA\r\nFound\r\n") != std::string::npos;
  if (!line1)
    FUZZ_REQUIRE(status == 13,
                 "dx ended with " + std::to_string(status) + " on an over-long line 1");
  FUZZ_REQUIRE((check.status == 0) == found,
               "dx --check ended with " + std::to_string(check.status) + ", but dx ended with " +
                   std::to_string(status) +
                   (found ? " and found QQ1AA" : " without finding QQ1AA") +
                   "\nkivlo.cfg: " + quoted(input.kivloCfg) + "\nreport: " + quoted(check.text) +
                   "\nits output: " + quoted(output));
  restoreWorld(setup);
  settle(setup, input.kivloCfg);
  FUZZ_REQUIRE(!errorPending(), "an error is pending after the runs");
  return 0;
}
