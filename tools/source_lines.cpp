#include "tools/source_lines.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/dos_path.h"
#include "database/dx_database.h"
#include "tools/dxdb_text.h"

namespace {

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Why the call sign `call` (upper case, not empty) cannot be stored; empty when it can.
std::string problemWithCallSign(const std::string& call, bool longCalls) {
  // The bytes are checked before the messages below quote the call sign, so no control byte gets
  // into a diagnostic. A tab counts as one, since only a blank ends the call sign.
  for (char c : call) {
    auto byte = static_cast<unsigned char>(c);
    if (byte == '\r') {
      return "the call sign holds a CR (a list whose lines end in CR LF keeps it before the "
             "text added to each line: take it off first)";
    }
    if (byte < 32 || byte == 127) return "the call sign holds a control character";
  }
  if (!indexPathIsLiteral(call)) {
    // The lookup opens no file for such a call sign and answers "not found", whatever the
    // database holds, so no record could ever be found under it.
    return "the call sign " + quoted(call) + " has the prefix " +
           quoted(std::string(callSignPrefix(call))) +
           ", which cannot name an index file; a lookup of it always says \"not found\"";
  }
  // Comes after the prefix check, so allowing long calls does not let through a call sign that no
  // lookup could find.
  if (call.size() > kCallSignCapacity && !longCalls)
    return "the call sign " + quoted(call) + " is longer than 7 characters";
  return {};
}

std::string problemWithText(const std::string& info, const std::string& opening) {
  // `info` already holds the opening here: a 10-character call sign puts 12 bytes before its text,
  // which leaves 138 of the 150.
  if (info.size() > kInfoCapacity) {
    return "the information text" +
           (opening.empty() ? std::string() : ", with " + quoted(opening) + " before it,") +
           " has " + std::to_string(info.size()) + " bytes, more than 150";
  }
  for (char c : info) {
    if (c == 26 || c == '\r') return "the information text holds a Ctrl-Z or CR byte";
  }
  return {};
}

}  // namespace

SourceLine parseSourceLine(std::string_view line, bool longCalls, SourceRecord& record,
                           std::string& problem) {
  problem.clear();
  if (line.empty() || line[0] == '#') return SourceLine::Skipped;
  std::size_t blank = line.find(' ');
  std::string call = upperCased(line.substr(0, blank));
  std::string info(blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1));
  if (call.empty()) {
    problem = "the call sign is empty";
    return SourceLine::Bad;
  }
  problem = problemWithCallSign(call, longCalls);
  if (!problem.empty()) return SourceLine::Bad;
  const bool alone = info.empty();
  std::string opening;
  if (call.size() > kCallSignCapacity) {
    // A long call alone on its line gives its name alone, without a ": " that leads nowhere.
    opening = info.empty() ? call : call + ": ";
    info.insert(0, opening);
    call.resize(kCallSignCapacity);
  }
  problem = problemWithText(info, opening);
  if (!problem.empty()) return SourceLine::Bad;
  record.callSignAlone = alone;
  record.callSign = std::move(call);
  record.info = std::move(info);
  return SourceLine::Record;
}

std::string sourceName(const char* argument) {
  return std::strcmp(argument, "-") == 0 ? std::string("(standard input)") : nativePathOf(argument);
}

bool readSource(const char* argument, bool longCalls,
                const std::function<bool(const SourceRecord&)>& take, long& badLines,
                std::FILE* errors) {
  const std::string name = sourceName(argument);
  const bool standardInput = std::strcmp(argument, "-") == 0;
  int fd = STDIN_FILENO;
  if (!standardInput) {
    std::uint16_t dosError = 0;
    errno = 0;
    fd = openDosName(argument, OpenIntent::Read, dosError);
    if (fd < 0) {
      int error = errno;
      std::fprintf(errors, "dxdb: cannot open SOURCE %s: %s\n", name.c_str(),
                   reasonFor(error, dosError).c_str());
      return false;
    }
  }
  // The line being read stands at the start of the buffer; a line longer than the buffer keeps
  // only its length.
  static char buffer[kSourceLineCapacity];
  std::size_t filled = 0;
  std::size_t overLong = 0;  // bytes of the current line that did not fit
  long lineNumber = 0;
  SourceRecord record;
  std::string problem;
  bool taken = true;
  auto handle = [&](std::string_view line) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (overLong > 0) {
      problem = "the line has " + std::to_string(line.size() + overLong) +
                " bytes, more than a record can hold";
      overLong = 0;
    } else {
      switch (parseSourceLine(line, longCalls, record, problem)) {
        case SourceLine::Skipped:
          return;
        case SourceLine::Record:
          taken = take(record);
          return;
        case SourceLine::Bad:
          break;
      }
    }
    std::fprintf(errors, "%s:%ld: %s\n", name.c_str(), lineNumber, problem.c_str());
    ++badLines;
  };
  int readError = 0;
  for (;;) {
    ssize_t got = ::read(fd, buffer + filled, sizeof buffer - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      readError = errno;
      break;
    }
    if (got == 0) {
      if (filled > 0 || overLong > 0) handle({buffer, filled});
      break;
    }
    const std::size_t end = filled + static_cast<std::size_t>(got);
    std::size_t start = 0;
    for (const char* newline; taken && (newline = static_cast<const char*>(std::memchr(
                                            buffer + filled, '\n', end - filled))) != nullptr;) {
      const std::size_t at = static_cast<std::size_t>(newline - buffer);
      handle({buffer + start, at - start});
      start = at + 1;
      filled = start;
    }
    if (!taken) break;
    if (start == 0 && end == sizeof buffer) {
      // A line that fills the buffer: only its length is kept, with its last byte, which may be
      // the CR of a CR LF line end.
      overLong += end - 1;
      buffer[0] = buffer[end - 1];
      filled = 1;
      continue;
    }
    std::memmove(buffer, buffer + start, end - start);
    filled = end - start;
  }
  if (!standardInput) ::close(fd);
  if (readError != 0) {
    std::fprintf(errors, "dxdb: cannot read SOURCE %s: %s\n", name.c_str(),
                 reasonFor(readError).c_str());
    return false;
  }
  return taken;
}
