// What every fuzz target shares: a scratch directory per process, files written from input
// bytes, the capture of standard output, a way to survive the end of a run, and failing loudly.
//
// The run environment ends a run through the _exit entry of the system-call table (a fatal I/O
// error, endProgram, a break). `catchRunEnd` puts its own entry there, so that inside it such an
// end jumps back to the target with the exit status instead of ending the process. Outside it,
// the end of a run ends the process as usual.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/diagnostic.h"

namespace fuzz {

// Fails the fuzz run: prints `what` and aborts, so that libFuzzer keeps the input as a crash.
[[noreturn]] void fail(const std::string& what);

}  // namespace fuzz

// Fails with the message `what` unless `condition` holds. The message is built only on failure,
// so that checks in loops over every byte cost no more than the test itself.
#define FUZZ_REQUIRE(condition, what)     \
  do {                                    \
    if (!(condition)) ::fuzz::fail(what); \
  } while (false)

namespace fuzz {

// The bytes of `text`, printable, for failure messages.
std::string quoted(std::string_view text);

// This process's scratch directory, made on the first call and removed when the process exits
// normally. No trailing "/". It lies below $TMPDIR when that is set (fuzz/run.sh sets it to a
// directory in memory), else below /dev/shm when that is a tmpfs, else below /tmp: every target
// writes its files for every input, and on a disk that costs most of a run's time.
const std::string& scratchDirectory();
// scratchDirectory() + "/" + relative.
std::string scratchPath(std::string_view relative);

// Writes `bytes` as the whole file at `path`, creating or emptying it.
void writeFile(const std::string& path, std::string_view bytes);
// One 159-byte record of dx.dat: the call sign's and the text's lengths at bytes 0 and 8, each
// field after its length, NUL bytes after that.
std::string dxRecord(std::string_view call, std::string_view info);
std::string readFile(const std::string& path);
// Makes the directory `path` and its parents.
void makeDirectories(const std::string& path);
// Removes `path` and everything below it, if it exists.
void removeTree(const std::string& path);

// The scratch directory as the label of a Directory opened on it or of the files named below it,
// so that a diagnostic line names a file's real path and not one below the working directory.
const FileLabel& scratchLabel();

// What the code under test writes through the write entry of the system-call table, before the
// write is made: `watcher` sees every write but those to standard error, which the harness
// silences; null removes it. A target uses it to tell writes it expects from those it does not.
using WriteWatcher = void (*)(int fd, std::string_view bytes);
void watchWrites(WriteWatcher watcher);

// Sends standard output to a scratch file from now on, so that report lines can be checked.
void captureStandardOutput();
// What standard output received since the last call; empties the capture.
std::string takeStandardOutput();

// The lowest free file descriptor. A run that leaves a descriptor open raises it.
int lowestFreeDescriptor();
// Closes every descriptor from `lowest` up, after a run that was cut short left files open.
void closeDescriptorsFrom(int lowest);

// Runs `body(context)`. Returns -1 when it returns, or the exit status of the end of a run that
// it reached (a fatal I/O error, endProgram or a break). After an end the pending error number
// may still be set.
int catchRunEnd(void (*body)(void*), void* context);

template <typename Body>
int catchRunEnd(Body& body) {
  return catchRunEnd([](void* context) { (*static_cast<Body*>(context))(); }, &body);
}

// True when `line` is a report line "Runtime error NNN at XXXX:YYYY." CR LF for `number`.
bool isReportLine(std::string_view line, int number);

}  // namespace fuzz
