#include "server/sysop_notice.h"

#include <errno.h>
#include <stdlib.h>
#include <time.h>

#include <cstdio>

#include "check/fbb_conf.h"
#include "common/ascii.h"
#include "common/confinement.h"
#include "common/diagnostic.h"
#include "common/dos_error.h"
#include "common/dos_path.h"
#include "common/pending_error.h"
#include "common/run_end.h"
#include "common/system_calls.h"
#include "common/text_file.h"
#include "database/dx_database.h"
#include "server/outbound_tail.h"
#include "server/send_fields.h"

namespace {

const ServerConfig* noticeConfig = nullptr;
const RequestState* noticeRequest = nullptr;

constexpr const char* kNoticeTitle = "KIVLO could not answer a request";
constexpr std::size_t kPiece = ImportReader::kPieceSize;
constexpr int kToldLines = 32;  // causes kept for one day; more are told again

using Name = BoundedString<512>;

// fbb.conf as the BBS finds it: $FBBCONF, else /etc/ax25/fbb/fbb.conf.
void fbbConfName(BoundedStringBase& path) {
  const char* variable = ::getenv("FBBCONF");
  path = variable != nullptr && *variable != '\0' ? variable : "/etc/ax25/fbb/fbb.conf";
}

// The file of causes told, beside the import file.
void toldFileName(Name& name) {
  std::string_view directory;
  std::string_view last;
  splitDosName(noticeConfig->outboundPath, directory, last);
  name = directory;
  name.append(kToldFileName);
}

// The sysop's call from fbb.conf, read by its own reader (no program is started as a run ends),
// or empty: unset, or not one word of 1 to 6 letters and digits that the BBS takes as a call.
// A $FBBCONF that names a directory stands for the fbb.conf in it, as Debian's start script sets
// it.
void readSysop(BoundedStringBase& sysop) {
  sysop.clear();
  static FbbConf conf;
  BoundedString<4096> path;
  fbbConfName(path);
  int failure = readFbbConfItself(path.data(), conf);
  if (failure == EISDIR) {
    path.append("/fbb.conf");
    failure = readFbbConfItself(path.data(), conf);
  }
  if (failure != 0 || !conf.sysop.set) return;
  std::string_view value = sendFieldValue(conf.sysop.value);
  if (value.empty() || value.size() > 6) return;
  for (char c : value) {
    bool letterOrDigit = ascii::isLetter(c) || (c >= '0' && c <= '9');
    if (!letterOrDigit) return;
  }
  sysop = value;
}

// A cause as it is kept: the error and a hash of its diagnostic line (FNV-1a).
std::uint32_t causeKey(std::uint16_t number, std::string_view line) {
  std::uint32_t hash = 2166136261u ^ number;
  for (char c : line) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash;
}

// True when the cause was told today; else notes it as told (a failure to is passed over).
bool toldToday(const Name& toldName, std::uint16_t number, std::uint32_t key) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  long day = static_cast<long>(now.tv_sec / 86400);
  static TextFile told;
  BoundedString<80> kept[kToldLines];
  int count = 0;
  openForReading(told, toldName);
  if (takeError() == 0) {
    BoundedString<80> line;
    while (!atEnd(told) && count < kToldLines) {
      readLine(told, line);
      long lineDay = 0;
      unsigned lineNumber = 0;
      unsigned long lineKey = 0;
      if (std::sscanf(line.data(), "%ld %u %lx", &lineDay, &lineNumber, &lineKey) != 3 ||
          lineDay != day)
        continue;
      if (lineNumber == number && lineKey == key) {
        close(told);
        takeError();
        return true;
      }
      kept[count++] = line;
    }
    close(told);
  }
  takeError();
  createForWriting(told, toldName);
  for (int i = 0; i < count; ++i) {
    writeText(told, kept[i]);
    endLine(told);
  }
  char fresh[64];
  std::snprintf(fresh, sizeof fresh, "%ld %u %08lx", day, static_cast<unsigned>(number),
                static_cast<unsigned long>(key));
  writeText(told, fresh);
  endLine(told);
  close(told);
  takeError();
  return false;
}

// Writes `text` as one line of the message: CR and LF as blanks, and the "/" of "/EX" where a
// piece of the import file would begin with it as "?" (NUL and Ctrl-Z the file's own escape).
void writeMessageLine(TextFile& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') c = ' ';
    bool pieceStart = i % kPiece == 0;
    if (pieceStart && ImportReader::startsWithEndMarker(text.substr(i))) c = '?';
    writeChar(out, c);
  }
  endLine(out);
}

void appendNotice(std::string_view sysop, std::string_view cause, bool answered) {
  const ServerConfig& config = *noticeConfig;
  static TextFile out;
  static FileLabel label;
  label = configuredFile("outbound file", config.outboundPath, 2);
  out.label(label);
  escapeForImport(out);
  openForAppending(out, config.outboundPath);
  if (takeError() == 2) createForAppending(out, config.outboundPath);
  if (takeError() != 0 || out.mode() != TextFile::Mode::Writing) return;
  // A from field the BBS would refuse is left out: the BBS then sends the message itself.
  std::string_view from = sendFieldValue(config.fromField);
  if (checkFromField(from)) from = {};
  static TailReading tail;
  tail = TailReading{};
  closeUnfinishedMessage(out, tail, label, from, kNoticeTitle);
  if (errorPending()) {
    takeError();
    close(out);
    takeError();
    return;
  }
  BoundedString<80> send("SP ");
  send.append(sysop);
  send.append(" < ");
  send.append(from);
  writeMessageLine(out, send);
  writeMessageLine(out, kNoticeTitle);
  std::string_view requester =
      noticeRequest != nullptr ? sendFieldValue(noticeRequest->senderField) : std::string_view();
  BoundedString<200> what("A request ");
  if (!requester.empty()) {
    what.append("of ");
    what.append(requester);
    what.append(" ");
  }
  what.append(answered ? "was answered \"not found\" where the database is damaged. kivlo said:"
                       : "could not be answered. kivlo said:");
  writeMessageLine(out, what);
  writeMessageLine(out, cause);
  writeMessageLine(out, "Check the set-up, as the BBS's user and in its sdir: kivlo --check");
  writeMessageLine(out, "This is told once a day for each cause.");
  writeText(out, "/EX");
  endLine(out);
  flush(out);
  syncToDisk(out);
  close(out);
  takeError();
}

int noticeAtEnd(const RunEnd& end) {
  if (noticeConfig == nullptr) return end.status;
  // A run that answered, but met a damaged database, is told too; every other end that is no
  // fatal error tells nobody.
  std::string_view damage = damagedDatabaseLine();
  bool answered = end.kind == RunEnd::Kind::Normal && end.status == 0 && !damage.empty();
  if (end.kind != RunEnd::Kind::FatalError && !answered) return end.status;
  // Another program's open message, or no import file to write to: no place for a message.
  if (end.error == dosError::kSharingViolation || noticeConfig->outboundPath.empty())
    return end.status;
  BoundedString<8> sysop;
  readSysop(sysop);
  if (sysop.empty()) return end.status;
  static DiagnosticLine cause;
  cause = DiagnosticLine();
  if (answered) {
    cause.assign(damage);
  } else {
    notedFailureLine(end.error, cause);
  }
  Name toldName;
  toldFileName(toldName);
  if (!toldToday(toldName, end.error, causeKey(end.error, cause.view())))
    appendNotice(sysop, cause.view(), answered);
  takeError();
  return end.status;
}

}  // namespace

void allowTellingTheSysop(Confinement& confinement) {
  if (noticeConfig == nullptr || noticeConfig->outboundPath.empty()) return;
  BoundedString<4096> fbbConf;
  fbbConfName(fbbConf);
  confinement.allowReading(fbbConf);
  Name told;
  toldFileName(told);
  // Made as the confinement makes its own looks: past the table of system calls, whose records
  // are the run's own file operations.
  SystemCalls kept = systemCalls;
  systemCalls = realSystemCalls;
  std::uint16_t error = 0;
  closeQuietly(openDosName(told, OpenIntent::CreateNew, error));
  systemCalls = kept;
  confinement.allowAppending(told);
}

void tellSysopOfFailures(const ServerConfig& config, const RequestState& request) {
  noticeConfig = &config;
  noticeRequest = &request;
  setRunEndHandler(noticeAtEnd);
}
