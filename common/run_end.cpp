#include "common/run_end.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "common/arguments.h"
#include "common/break_signal.h"
#include "common/diagnostic.h"
#include "common/pending_error.h"
#include "common/system_calls.h"
#include "common/text_file.h"

namespace {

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

// The number of a source file in its check sites: a hash of its base name, so that the sites of a
// file stay the same from build to build and from release to release.
constexpr std::uint16_t hashedNumber(std::string_view base) {
  std::uint32_t hash = 2166136261u;
  for (char c : base) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return static_cast<std::uint16_t>(hash ^ (hash >> 16));
}

struct SiteFile {
  std::string_view path;  // below the source tree
  std::uint16_t number;
};

constexpr SiteFile siteFile(std::string_view path) {
  return {path, hashedNumber(path.substr(path.rfind('/') + 1))};
}

// Every source file that holds an error check or an end of a run. A file that shares its hash
// with another gets a number of its own here, by hand.
constexpr SiteFile kSiteFiles[] = {
    siteFile("check/check_report.cpp"),    siteFile("common/program_text.cpp"),
    siteFile("database/dx_database.cpp"),  siteFile("lookup/lookup_command.cpp"),
    siteFile("lookup/lookup_config.cpp"),  siteFile("lookup/lookup_options.cpp"),
    siteFile("lookup/pg_program.cpp"),     siteFile("server/reply_writer.cpp"),
    siteFile("server/request_reader.cpp"), siteFile("server/send_field_limits.cpp"),
    siteFile("server/server.cpp"),         siteFile("server/server_config.cpp"),
    siteFile("server/server_options.cpp"),
};

constexpr bool numbersDistinct() {
  for (const SiteFile& a : kSiteFiles) {
    if (a.number == 0) return false;
    for (const SiteFile& b : kSiteFiles) {
      if (&a != &b && a.number == b.number) return false;
    }
  }
  return true;
}
static_assert(numbersDistinct(), "two source files share a check-site number: give one its own");

[[noreturn]] void fatalError(std::uint16_t number, const std::source_location& site) {
  ending = true;
  flush(standardOutput());
  cutBackGuardedAppend(CutBackCause::FatalError);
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
  systemCalls._exit(finalStatus(end));
}

// The line a break leaves on standard error: the signal and, while a text was being appended,
// that it was cut back. "kivlo: stopped by SIGTERM; the unfinished reply was cut back from
// outbound file /var/lib/ax25/fbb/mail/mail.in (from line 2 of /etc/ax25/fbb/kivlo.cfg)".
void writeBreakLine(const FileLabel* guarded, const char* text) {
  DiagnosticLine line;
  line.text("stopped by ");
  const char* name = sigabbrev_np(breakSignalNumber());
  if (name != nullptr) {
    line.text("SIG").text(name);
  } else {
    line.text("signal ").number(breakSignalNumber());
  }
  if (text != nullptr) {
    static const FileLabel kUnnamed;
    line.text("; the unfinished ").text(text).text(" was cut back from ");
    line.file(guarded != nullptr ? *guarded : kUnnamed);
  }
  line.write();
}

// The end of a user break, registered with the break handlers.
[[noreturn]] void endOnBreak() {
  if (!ending) {
    ending = true;
    flush(standardOutput());
  }
  const FileLabel* guarded = guardedFileLabel();
  const char* text = guardedText();
  cutBackGuardedAppend(CutBackCause::Break);
  writeBreakLine(guarded, text);
  RunEnd end;
  end.kind = RunEnd::Kind::Break;
  end.status = 255;
  systemCalls._exit(finalStatus(end));
}

}  // namespace

void startRun(int argc, char** argv) {
  keepArguments(argc, argv);
  setDiagnosticProgram(argc > 0 ? argv[0] : nullptr);
  installBreakHandlers(endOnBreak);
  noteStandardOutputKind();
}

void checkError(std::source_location site) {
  if (breakRequested()) takeBreak();
  if (errorPending()) fatalError(pendingError(), site);
}

std::uint16_t checkSiteFile(std::string_view path) {
  for (const SiteFile& file : kSiteFiles) {
    bool atEnd =
        path.size() >= file.path.size() && path.substr(path.size() - file.path.size()) == file.path;
    if (atEnd &&
        (path.size() == file.path.size() || path[path.size() - file.path.size() - 1] == '/')) {
      return file.number;
    }
  }
  return 0;
}

std::uint32_t checkSite(const std::source_location& site) {
  return static_cast<std::uint32_t>(checkSiteFile(site.file_name())) << 16 | (site.line() & 0xFFFF);
}

void endProgram(int status, std::source_location site) {
  ending = true;
  bool pendingBefore = errorPending();
  flush(standardOutput());
  // No error check follows the last write-out of standard output, so a failure there would lose
  // the end of the output under a status that says all went well: it is a fatal I/O error.
  if (!pendingBefore && errorPending()) fatalError(pendingError(), site);
  RunEnd end;
  end.status = status;
  systemCalls._exit(finalStatus(end));
}

void setRunEndHandler(RunEndHandler handler) { runEndHandler = handler; }
