#include "server/outbound_tail.h"

#include "common/diagnostic.h"
#include "common/pending_error.h"
#include "common/text_file.h"

namespace {

constexpr char kEndOfFileMark = 26;

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

void OutboundTail::takeBefore(std::string_view bytes) {
  for (std::size_t i = bytes.size(); i > 0 && !decided(); --i) {
    char c = bytes[i - 1];
    if (!any_) {
      any_ = true;
      last_ = c;
    }
    if (c == '\n') {
      endOfLine();
      continue;
    }
    head_[2] = head_[1];
    head_[1] = head_[0];
    head_[0] = c;
    if (headLength_ < 3) ++headLength_;
    if (c == kEndOfFileMark) mark_ = true;
  }
}

void OutboundTail::giveUp() {
  if (!any_) {
    any_ = true;
    last_ = ' ';
  }
}

void OutboundTail::takeStart() {
  if (decided()) return;
  endOfLine();
  if (!decided()) state_ = State::Clear;
}

// The line whose first bytes were just taken is whole: does it end a message or begin one?
void OutboundTail::endOfLine() {
  bool endMarker =
      headLength_ == 3 && head_[0] == '/' && upper(head_[1]) == 'E' && upper(head_[2]) == 'X';
  if (mark_ || endMarker) {
    state_ = State::Closed;
  } else if (headLength_ > 0 && upper(head_[0]) == 'S') {
    // Any line that starts with "S" counts as a send line: taking one too many costs at most an
    // "/EX" line, which the BBS skips between messages.
    state_ = State::Open;
  }
  headLength_ = 0;
  mark_ = false;
}

std::string_view OutboundTail::closing() const {
  std::string_view lineEnd = !any_ || last_ == '\n' ? "" : last_ == '\r' ? "\n" : "\r\n";
  if (!messageOpen()) return lineEnd;
  if (lineEnd.empty()) return "/EX\r\n";
  return lineEnd.size() == 1 ? "\n/EX\r\n" : "\r\n/EX\r\n";
}

bool closeUnfinishedMessage(TextFile& out, const FileLabel& label) {
  OutboundTail tail;
  static char block[4096];
  long long end = appendStart(out);
  long long limit = end > OutboundTail::kReadLimit ? end - OutboundTail::kReadLimit : 0;
  while (!tail.decided() && end > limit && !errorPending()) {
    long long from = end - static_cast<long long>(sizeof block) > limit
                         ? end - static_cast<long long>(sizeof block)
                         : limit;
    std::size_t got = readBack(out, from, block, static_cast<std::size_t>(end - from));
    if (got != static_cast<std::size_t>(end - from)) {
      // The file is shorter than it was a moment ago: what its end holds is not known.
      if (!errorPending()) tail.giveUp();
      break;
    }
    tail.takeBefore(std::string_view(block, got));
    end = from;
  }
  if (errorPending()) return false;
  if (end == 0 && !tail.decided()) tail.takeStart();
  std::string_view closing = tail.closing();
  if (closing.empty()) return false;
  writeText(out, closing);
  flush(out);
  if (errorPending()) return false;
  DiagnosticLine line;
  line.file(label);
  if (tail.messageOpen()) {
    line.text(
        " ended in a message without \"/EX\" (a run that was stopped half-way); "
        "ended it with \"/EX\" before this reply");
  } else {
    line.text(" ended in a line without a line end; ended that line before this reply");
  }
  line.write();
  return true;
}
