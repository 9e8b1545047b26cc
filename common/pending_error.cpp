#include "common/pending_error.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/arguments.h"
#include "common/break_signal.h"
#include "common/diagnostic.h"
#include "common/system_calls.h"
#include "common/text_file.h"

namespace {

std::uint16_t pendingError = 0;

// Set once the run has begun to end, so that a break during the last write-out ends it at once.
bool ending = false;

// Called as the run ends; see setRunEndHandler.
RunEndHandler runEndHandler = nullptr;

// The status the run exits with: the handler's answer, or the status of `end` without one. The
// handler is taken away before it runs, so that it runs at most once.
int finalStatus(const RunEnd& end) {
  RunEndHandler handler = runEndHandler;
  if (handler == nullptr) return end.status;
  runEndHandler = nullptr;
  takeError();
  return handler(end);
}

// The file that a fatal end or a break cuts back, and the length it is cut back to.
int guardedFd = -1;
off_t guardedLength = 0;

// Removes what the run appended to the guarded file, so that no unfinished text stays there.
void cutBackGuardedFile() {
  if (guardedFd < 0) return;
  while (systemCalls.ftruncate(guardedFd, guardedLength) != 0 && errno == EINTR) {
  }
  guardedFd = -1;
}

// Writes all of `text` to standard output directly, giving up on the first failure.
void writeDirect(const char* text, std::size_t length) {
  while (length > 0) {
    ssize_t put = systemCalls.write(STDOUT_FILENO, text, length);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    text += put;
    length -= static_cast<std::size_t>(put);
  }
}

// A stable number for a source file: a hash of its base name.
std::uint16_t fileNumber(const char* path) {
  const char* base = std::strrchr(path, '/');
  base = base != nullptr ? base + 1 : path;
  std::uint32_t hash = 2166136261u;
  for (; *base != '\0'; ++base) hash = (hash ^ static_cast<unsigned char>(*base)) * 16777619u;
  return static_cast<std::uint16_t>(hash ^ (hash >> 16));
}

[[noreturn]] void fatalError(std::uint16_t number, const std::source_location& site) {
  ending = true;
  flushStandardOutputAtEnd();
  cutBackGuardedFile();
  static const char kHex[] = "0123456789ABCDEF";
  std::uint32_t where = checkSite(site);
  char line[] = "Runtime error 000 at 0000:0000.\r\n";
  line[14] = static_cast<char>('0' + number / 100 % 10);
  line[15] = static_cast<char>('0' + number / 10 % 10);
  line[16] = static_cast<char>('0' + number % 10);
  for (int i = 0; i < 4; ++i) {
    line[21 + i] = kHex[(where >> (28 - 4 * i)) & 0xF];
    line[26 + i] = kHex[(where >> (12 - 4 * i)) & 0xF];
  }
  writeDirect(line, sizeof line - 1);
  writeNotedFailure(number);
  RunEnd end;
  end.kind = RunEnd::Kind::FatalError;
  end.status = number;
  end.error = number;
  end.site = where;
  _exit(finalStatus(end));
}

}  // namespace

void startRun(int argc, char** argv) {
  keepArguments(argc, argv);
  setDiagnosticProgram(argc > 0 ? argv[0] : nullptr);
  installBreakHandlers();
  noteStandardOutputKind();
}

void storeError(std::uint16_t number) { pendingError = number; }

bool errorPending() { return pendingError != 0; }

std::uint16_t takeError() {
  std::uint16_t number = pendingError;
  pendingError = 0;
  return number;
}

void checkError(std::source_location site) {
  if (breakRequested()) takeBreak();
  if (pendingError != 0) fatalError(pendingError, site);
}

std::uint32_t checkSite(const std::source_location& site) {
  return static_cast<std::uint32_t>(fileNumber(site.file_name())) << 16 | (site.line() & 0xFFFF);
}

void endProgram(int status) {
  ending = true;
  bool pendingBefore = pendingError != 0;
  flushStandardOutputAtEnd();
  // No error check follows the last write-out of standard output, so a failure there would lose
  // the end of the output under a status that says all went well: it is a fatal I/O error.
  if (!pendingBefore && pendingError != 0) fatalError(pendingError, std::source_location::current());
  RunEnd end;
  end.status = status;
  _exit(finalStatus(end));
}

void takeBreak() {
  if (!ending) {
    ending = true;
    flushStandardOutputAtEnd();
  }
  cutBackGuardedFile();
  RunEnd end;
  end.kind = RunEnd::Kind::Break;
  end.status = 255;
  _exit(finalStatus(end));
}

void setRunEndHandler(RunEndHandler handler) { runEndHandler = handler; }

void guardAppend(const TextFile& file) {
  long long length = 0;
  guardedFd = guardableDescriptor(file, length);
  guardedLength = static_cast<off_t>(length);
}

void releaseAppendGuard() { guardedFd = -1; }
