#include "lookup/pg_program.h"

#include <cstdio>

#include "common/arguments.h"
#include "common/ascii.h"
#include "common/bounded_string.h"
#include "common/config.h"
#include "common/diagnostic.h"
#include "common/pending_error.h"
#include "common/run_end.h"
#include "common/text_file.h"
#include "database/dx_database.h"
#include "lookup/asked_words.h"

namespace {

constexpr int kBbsArguments = 4;  // the user's call, the level, the user's flags, the record number
constexpr int kMaxSsid = 15;

// What the outcome line reports besides the status.
bool configured = false;
BoundedString<kPathLineCapacity> databaseDirectory;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetterOrDigit(char c) { return isDigit(c) || ascii::isLetter(c); }

bool isDecimalNumber(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!isDigit(c)) return false;
  }
  return true;
}

// One to six letters and digits, "-", and an SSID from 0 to 15 in one or two digits.
bool isCallWithSsid(std::string_view text) {
  std::size_t dash = text.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash > 6) return false;
  for (std::size_t i = 0; i < dash; ++i) {
    if (!isLetterOrDigit(text[i])) return false;
  }
  std::string_view ssid(text.data() + dash + 1, text.size() - dash - 1);
  if (ssid.size() > 2 || !isDecimalNumber(ssid)) return false;
  int value = 0;
  for (char c : ssid) value = value * 10 + (c - '0');
  return value <= kMaxSsid;
}

// The words as they were looked up: upper-cased, control bytes as "?".
void writeCallSigns(TextFile& log) {
  AskedWords words;
  BoundedString<255> word;
  if (!words.next(word)) {
    writeText(log, "; no call sign, usage shown");
    return;
  }
  writeText(log, "; calls:");
  do {
    word.upperCase();
    writeChar(log, ' ');
    writeCallSign(log, word);
  } while (words.next(word));
}

void writeStatus(TextFile& log, const RunEnd& end) {
  char text[64];
  switch (end.kind) {
    case RunEnd::Kind::FatalError:
      std::snprintf(text, sizeof text, "; status %d (error %03u at %04X:%04X)", end.status,
                    static_cast<unsigned>(end.error), static_cast<unsigned>(end.site >> 16),
                    static_cast<unsigned>(end.site & 0xFFFF));
      break;
    case RunEnd::Kind::Break:
      std::snprintf(text, sizeof text, "; status %d (broken off by a signal)", end.status);
      break;
    case RunEnd::Kind::Normal:
      std::snprintf(
          text, sizeof text,
          end.status != 0 && !configured ? "; status %d (no kivlo.cfg found)" : "; status %d",
          end.status);
      break;
  }
  writeText(log, text);
}

// The outcome line on standard error, the BBS's log, for example
// "dx: PG run by QQ1AA-0; calls: QQ1AA DL5QQA; status 2 (error 002 at C78E:00C7);
// database: /srv/db; exit status 0 for the BBS", the database as the native path that line 1 of
// kivlo.cfg stands for, shown as every diagnostic line shows a path.
void writeOutcomeLine(const RunEnd& end) {
  TextFile& log = standardError();
  writeText(log, "dx: PG run by ");
  writeText(log, argument(1));
  writeCallSigns(log);
  writeStatus(log, end);
  if (configured) {
    writeText(log, "; database: ");
    BoundedString<2048> shown;
    appendNativePath(shown, databaseDirectory);
    writeText(log, shown);
  }
  writeText(log, "; exit status 0 for the BBS");
  writeChar(log, '\n');
  flush(log);
}

// The user sees what dx wrote, a line saying that the sysop can see a failure, and then the
// BBS's prompt on a line of its own.
int endPgRun(const RunEnd& end) {
  TextFile& out = standardOutput();
  bool failed =
      end.kind == RunEnd::Kind::FatalError || (end.kind == RunEnd::Kind::Normal && end.status != 0);
  // A fatal error's report line has just ended the output with a line end.
  if (end.kind != RunEnd::Kind::FatalError && !atLineStart(out)) endLine(out);
  if (failed) {
    writeText(out, "This error has been logged for the sysop.");
    endLine(out);
  }
  flush(out);
  takeError();
  writeOutcomeLine(end);
  takeError();
  return 0;
}

}  // namespace

bool calledAsPgProgram() {
  if (passedArgumentCount() < kBbsArguments) return false;
  if (!isCallWithSsid(passedArgument(1))) return false;
  for (int position = 2; position <= kBbsArguments; ++position) {
    if (!isDecimalNumber(passedArgument(position))) return false;
  }
  return true;
}

void startPgRun() {
  escapeForBbs(standardOutput());
  setRunEndHandler(endPgRun);
}

void notePgDatabaseDirectory(std::string_view directory) {
  databaseDirectory = directory;
  configured = true;
}

void endPgRunWithUsage() {
  writeText(standardOutput(), "Usage: PG DX CALL [CALL ...]");
  endLine(standardOutput());
  checkError();
  endProgram(0);
}
