/*
 * Stands between the code under test and the system: standard error writes are counted and held
 * back, and an end of the run becomes a status that the target can check. The write entry of the
 * system-call table is replaced during static initialization, the _exit entry by catchRunEnd.
 * Standard output goes to a file in the scratch directory, so captureStandardOutput has to come
 * before takeStandardOutput. The file helpers call the system directly, so their writes reach
 * neither the diagnostic count nor the write watcher.
 */
#include "fuzz/support.h"

#include <fcntl.h>
#include <ftw.h>
#include <setjmp.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/system_calls.h"

namespace {

// The jump back into catchRunEnd, armed while its body runs.
jmp_buf runEndJump;
bool runEndArmed = false;
volatile int runEndStatus = 0;

int captureFd = -1;
std::string capturePath;

// The code under test's standard error (see support.h).
bool diagnosticsShown = false;
unsigned long diagnosticLineCount = 0;
char lastDiagnostic[512];
std::size_t lastDiagnosticLength = 0;
fuzz::WriteWatcher writeWatcher = nullptr;

ssize_t harnessWrite(int fd, const void* buffer, std::size_t count) {
  if (fd == STDERR_FILENO && !diagnosticsShown) {
    // A diagnostic line is written whole, in one write, so each write is one line.
    ++diagnosticLineCount;
    // Cut to the buffer and stored without a terminating zero; fail prints it by its length.
    lastDiagnosticLength = std::min(count, sizeof lastDiagnostic);
    std::memcpy(lastDiagnostic, buffer, lastDiagnosticLength);
    // Reporting the full count makes the swallowed write look complete, so the caller has nothing
    // left to retry.
    return static_cast<ssize_t>(count);
  }
  // The watcher gets the bytes offered, before the real write; after a short write, a retry shows
  // it the remaining bytes again.
  if (writeWatcher != nullptr && fd != STDERR_FILENO)
    writeWatcher(fd, std::string_view(static_cast<const char*>(buffer), count));
  return realSystemCalls.write(fd, buffer, count);
}

void reportSilencedLines() {
  if (diagnosticLineCount == 0) return;
  std::fprintf(stderr,
               "fuzz: the code under test wrote %lu lines to standard error, not shown "
               "(KIVLO_FUZZ_STDERR=1 shows them)\n",
               diagnosticLineCount);
}

// Holds the write entry from before the first input.
const bool writeEntryHeld = [] {
  const char* shown = std::getenv("KIVLO_FUZZ_STDERR");
  diagnosticsShown = shown != nullptr && std::strcmp(shown, "1") == 0;
  systemCalls.write = harnessWrite;
  std::atexit(reportSilencedLines);
  return true;
}();

// The directory that scratch directories go below when $TMPDIR is not set.
std::string scratchBase() {
  const char* base = std::getenv("TMPDIR");
  if (base != nullptr && *base != '\0') return base;
  struct statfs status;
  constexpr long kTmpfsMagic = 0x01021994;
  // /dev/shm counts only when it really is a tmpfs and is writable; otherwise /tmp serves.
  if (::statfs("/dev/shm", &status) == 0 && status.f_type == kTmpfsMagic &&
      ::access("/dev/shm", W_OK) == 0)
    return "/dev/shm";
  return "/tmp";
}

int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

void removeScratchDirectory() { fuzz::removeTree(fuzz::scratchDirectory()); }

// The end of a run in the fuzz build: the _exit entry of the system-call table, put there by
// catchRunEnd. An attribute, not [[noreturn]], so that its type fits the entry's.
__attribute__((noreturn)) void jumpBackFromRunEnd(int status) {
  if (runEndArmed) {
    // Disarmed before the jump, because the frame saved in runEndJump is gone once catchRunEnd
    // returns; a later _exit then takes the real one.
    runEndArmed = false;
    runEndStatus = status;
    // The jump runs no destructors of the frames it leaves, so descriptors they held stay open
    // until closeDescriptorsFrom.
    longjmp(runEndJump, 1);
  }
  realSystemCalls._exit(status);
}

}  // namespace

namespace fuzz {

void fail(const std::string& what) {
  std::fprintf(stderr, "\n*** invariant broken: %s\n", what.c_str());
  if (lastDiagnosticLength > 0) {
    std::fprintf(stderr, "*** the last diagnostic line of the code under test: %.*s",
                 static_cast<int>(lastDiagnosticLength), lastDiagnostic);
  }
  std::fflush(stderr);
  // abort runs no exit handlers, so the scratch directory stays behind with the files of the
  // failing input.
  std::abort();
}

std::string quoted(std::string_view text) {
  std::string out = "'";
  for (unsigned char c : text) {
    if (c >= 32 && c < 127 && c != '\\' && c != '\'') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out + "'";
}

const std::string& scratchDirectory() {
  // Never destroyed, so that it is still there when the exit handler removes the directory.
  static const std::string* const directory = [] {
    auto* made = new std::string(scratchBase() + "/kivlo-fuzz-" + std::to_string(::getpid()));
    // A directory left by an earlier process with the same process id would otherwise bring its
    // files into this run.
    removeTree(*made);
    makeDirectories(*made);
    // The path as the kernel shows an open file's, so that a target can compare the two.
    char* resolved = ::realpath(made->c_str(), nullptr);
    FUZZ_REQUIRE(resolved != nullptr, "cannot resolve " + *made);
    *made = resolved;
    std::free(resolved);
    std::atexit(removeScratchDirectory);
    return made;
  }();
  return *directory;
}

std::string scratchPath(std::string_view relative) {
  return scratchDirectory() + "/" + std::string(relative);
}

const FileLabel& scratchLabel() {
  static const FileLabel label = {
      "scratch directory", scratchDirectory(), nullptr, nullptr, {}, {}};
  return label;
}

void watchWrites(WriteWatcher watcher) { writeWatcher = watcher; }

// Expects at most 7 bytes of call and 150 of info, which fill the 159 bytes exactly. For "K1" and
// "Short|", byte 0 is 2, bytes 1 and 2 hold the call, byte 8 is 6 and bytes 9 to 14 hold the text;
// the rest stays zero.
std::string dxRecord(std::string_view call, std::string_view info) {
  std::string bytes(159, '\0');
  bytes[0] = static_cast<char>(call.size());
  bytes.replace(1, call.size(), call);
  bytes[8] = static_cast<char>(info.size());
  bytes.replace(9, info.size(), info);
  return bytes;
}

void writeFile(const std::string& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  FUZZ_REQUIRE(fd >= 0, "cannot create " + path + ": " + std::strerror(errno));
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    FUZZ_REQUIRE(put > 0, "cannot write " + path);
    done += static_cast<std::size_t>(put);
  }
  ::close(fd);
}

std::string readFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  FUZZ_REQUIRE(fd >= 0, "cannot open " + path + ": " + std::strerror(errno));
  std::string bytes;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
    bytes.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  return bytes;
}

void makeDirectories(const std::string& path) {
  // The search starts at 1 to pass over a leading slash: "/a/b" makes "/a", then "/a/b", where
  // find gives npos and substr takes the whole path.
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
      fail("cannot make " + part + ": " + std::strerror(errno));
    if (slash == std::string::npos) return;
  }
}

void removeTree(const std::string& path) {
  struct stat status;
  // A missing path is no error. The walk below visits contents before their directory, since only
  // an empty directory can be removed, and does not follow symbolic links.
  if (::lstat(path.c_str(), &status) != 0) return;
  ::nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void captureStandardOutput() {
  capturePath = scratchPath("stdout");
  // O_APPEND matters after takeStandardOutput empties the file: without it the next write would
  // land at the old offset, behind a gap of zero bytes.
  captureFd = ::open(capturePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
  FUZZ_REQUIRE(captureFd >= 0 && ::dup2(captureFd, STDOUT_FILENO) == STDOUT_FILENO,
               "cannot capture standard output");
}

std::string takeStandardOutput() {
  std::string bytes = readFile(capturePath);
  FUZZ_REQUIRE(::ftruncate(captureFd, 0) == 0, "cannot empty the capture of standard output");
  return bytes;
}

int lowestFreeDescriptor() {
  // dup takes the lowest free number, so a leaked file shows as a higher result: 5 before and 6
  // after. Descriptor 0 must be open.
  int fd = ::dup(0);
  FUZZ_REQUIRE(fd >= 0, "no free descriptor");
  ::close(fd);
  return fd;
}

void closeDescriptorsFrom(int lowest) {
  // Numbers not open just fail to close. Anything the harness itself opened at or above `lowest`
  // would be closed too.
  for (int fd = lowest; fd < lowest + 64; ++fd) ::close(fd);
}

int catchRunEnd(void (*body)(void*), void* context) {
  systemCalls._exit = jumpBackFromRunEnd;
  // Reached a second time through longjmp. The status travels in runEndStatus because longjmp
  // cannot deliver 0, which is a possible exit status. There is one jump buffer, so calls must not
  // nest.
  if (setjmp(runEndJump) != 0) return runEndStatus;
  runEndArmed = true;
  body(context);
  runEndArmed = false;
  // No exit status is negative here, so -1 tells a body that returned from a run that ended.
  return -1;
}

bool isReportLine(std::string_view line, int number) {
  char expected[8];
  // Padded to three digits, so 5 must appear as "005".
  std::snprintf(expected, sizeof expected, "%03d", number);
  auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
  // The length is tested first, which keeps the fixed positions after it in range. An accepted
  // line for 106 is "Runtime error 106 at 0000:0000." with CR LF; the eight address digits may be
  // any upper-case hexadecimal ones.
  if (line.size() != 33 || line.substr(0, 14) != "Runtime error " ||
      line.substr(14, 3) != expected || line.substr(17, 4) != " at " || line[25] != ':' ||
      line.substr(30) != ".\r\n") {
    return false;
  }
  for (int i : {21, 22, 23, 24, 26, 27, 28, 29}) {
    if (!hex(line[static_cast<std::size_t>(i)])) return false;
  }
  return true;
}

}  // namespace fuzz
