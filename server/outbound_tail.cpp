#include "server/outbound_tail.h"

#include <time.h>

#include "common/diagnostic.h"
#include "common/dos_error.h"
#include "common/pending_error.h"
#include "common/system_calls.h"
#include "common/text_file.h"

namespace {

constexpr int kPollInterval = 50;  // milliseconds between two looks at a file that may grow

// True when `sendLine` is one that a kivlo run writes with `fromField`: " < " and that field last.
bool writtenByKivlo(std::string_view sendLine, std::string_view fromField) {
  if (!sendLine.ends_with(fromField)) return false;
  sendLine.remove_suffix(fromField.size());
  return sendLine.ends_with(" < ");
}

// True when the piece begun so far may still turn out to be a send line.
bool mayBecomeSendLine(std::string_view piece) {
  std::string_view visible = ImportReader::visiblePart(piece);
  if (visible.size() < piece.size() || visible.size() >= 3)
    return ImportReader::isSendLine(visible);
  return !visible.empty() && (visible[0] == 'S' || visible[0] == 's');
}

// Reads what the file holds beyond what was read; false when a read failed (stored).
bool readOn(TextFile& out, TailReading& reading) {
  long long size = currentSize(out);
  if (size < 0) return false;
  static char block[64 * 1024];  // a loaded import file (some 100 KB) in two or three reads
  if (reading.readTo < 0) {
    reading.readTo = 0;
    if (size > kReadLimit) {
      // Only the end is read: from the first line start within it, where no message is taken as
      // open. A message longer than the limit is judged wrongly at worst, by its end alone.
      long long from = size - kReadLimit;
      for (;;) {
        std::size_t got = readBack(out, from, block, sizeof block);
        if (errorPending()) return false;
        if (got == 0) break;
        std::string_view bytes(block, got);
        std::size_t lf = bytes.find('\n');
        if (lf != std::string_view::npos) {
          from += static_cast<long long>(lf) + 1;
          break;
        }
        from += static_cast<long long>(got);
      }
      reading.readTo = from;
    }
  }
  while (reading.readTo < size) {
    long long want = size - reading.readTo;
    std::size_t count =
        want < static_cast<long long>(sizeof block) ? static_cast<std::size_t>(want) : sizeof block;
    std::size_t got = readBack(out, reading.readTo, block, count);
    if (errorPending()) return false;
    if (got == 0) break;  // shorter than it was a moment ago
    reading.reader.take(std::string_view(block, got));
    reading.readTo += static_cast<long long>(got);
  }
  return true;
}

void waitAMoment() {
  timespec wait = {0, kPollInterval * 1000000L};
  systemCalls.nanosleep(&wait, nullptr);
}

void refuseForeignMessage(const TailReading& reading, const FileLabel& label, int waited) {
  DiagnosticLine line;
  line.text("cannot append to ")
      .file(label)
      .text(": it ends in a message that another program has not finished (\"")
      .text(reading.reader.sendLine())
      .text(waited >= kLongestWait ? "\", not finished within " : "\", not written to for ")
      .number((waited >= kLongestWait ? kLongestWait : kIdleWait) / 1000)
      .text(" s); the reply was not written");
  storeError(dosError::kSharingViolation);
  noteFailure(dosError::kSharingViolation, line);
}

}  // namespace

TailVerdict judgeTail(const ImportReader& reader, std::string_view fromField,
                      std::string_view title) {
  std::string_view lineEnd = !reader.lineOpen() ? "" : reader.lastByte() == '\r' ? "\n" : "\r\n";
  std::string_view piece = reader.openPiece();
  switch (reader.state()) {
    case ImportReader::State::Between:
      if (mayBecomeSendLine(piece)) return {TailVerdict::Kind::Foreign, {}};
      return {TailVerdict::Kind::Ready, lineEnd};
    case ImportReader::State::Text:
      // A last piece that starts with "/EX" ends the message, with or without its line end.
      if (ImportReader::startsWithEndMarker(piece)) return {TailVerdict::Kind::Ready, lineEnd};
      break;
    case ImportReader::State::Title:
      break;
  }
  if (!writtenByKivlo(reader.sendLine(), fromField)) return {TailVerdict::Kind::Foreign, {}};
  static char closing[ImportReader::kPieceSize + 16];
  std::size_t length = 0;
  auto put = [&](std::string_view text) {
    for (char c : text) {
      if (length < sizeof closing) closing[length++] = c;
    }
  };
  if (reader.state() == ImportReader::State::Title && !reader.lineOpen()) {
    // Only the send line stands: the BBS takes the next line as the title, "/EX" included.
    if (title.size() > ImportReader::kPieceSize - 2)
      title.remove_suffix(title.size() - (ImportReader::kPieceSize - 2));
    put(title);
    put("\r\n");
  } else {
    put(lineEnd);
  }
  put("/EX\r\n");
  return {TailVerdict::Kind::Close, std::string_view(closing, length)};
}

bool closeUnfinishedMessage(TextFile& out, TailReading& reading, const FileLabel& label,
                            std::string_view fromField, std::string_view title) {
  if (!readOn(out, reading)) return false;
  TailVerdict verdict = judgeTail(reading.reader, fromField, title);
  int waited = 0;
  int idle = 0;
  while (verdict.kind == TailVerdict::Kind::Foreign) {
    if (idle >= kIdleWait || waited >= kLongestWait) {
      refuseForeignMessage(reading, label, waited);
      return false;
    }
    waitAMoment();
    waited += kPollInterval;
    idle += kPollInterval;
    long long before = reading.readTo;
    if (!readOn(out, reading)) return false;
    if (reading.readTo != before) idle = 0;
    verdict = judgeTail(reading.reader, fromField, title);
  }
  if (verdict.closing.empty()) return false;
  writeAhead(out, verdict.closing);
  if (errorPending()) return false;
  reading.reader.take(verdict.closing);
  reading.readTo += static_cast<long long>(verdict.closing.size());
  DiagnosticLine line;
  line.file(label);
  if (verdict.kind == TailVerdict::Kind::Close) {
    line.text(
        " ended in a message without \"/EX\" (a run that was stopped half-way); "
        "ended it with \"/EX\" before this reply");
  } else {
    line.text(" ended in a line without a line end; ended that line before this reply");
  }
  line.write();
  return true;
}
