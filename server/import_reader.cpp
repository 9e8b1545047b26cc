/*
 * Cuts a stream of bytes into pieces and runs each through a three-state machine that reports
 * messages to an optional listener. Unfinished pieces stay in piece_ between calls to take, so
 * callers may split the input anywhere, and finish hands over the remainder. The state advances
 * even without a listener.
 */
#include "server/import_reader.h"

#include <cstring>

#include "common/ascii.h"

namespace {

constexpr char kEndOfFileMark = 26;

// `text` without its CR bytes, into `out`, which holds at least kPieceSize bytes; its length.
std::size_t withoutCarriageReturns(std::string_view text, char* out) {
  std::size_t length = 0;
  for (char c : text) {
    // LF goes too; the listener learns of the line's end through endsLine instead.
    if (c != '\r' && c != '\n') out[length++] = c;
  }
  return length;
}

}  // namespace

bool ImportReader::isSendLine(std::string_view piece) {
  piece = visiblePart(piece);
  // "SP QQ1AA" passes by its third byte, "S QQ1AA" by its second; the size test keeps a bare "SP"
  // from being read past its end.
  return piece.size() >= 2 && ascii::upper(piece[0]) == 'S' &&
         (piece[1] == ' ' || (piece.size() >= 3 && piece[2] == ' '));
}

bool ImportReader::startsWithEndMarker(std::string_view piece) {
  piece = visiblePart(piece);
  return piece.size() >= 3 && piece[0] == '/' && ascii::upper(piece[1]) == 'E' &&
         ascii::upper(piece[2]) == 'X';
}

std::string_view ImportReader::visiblePart(std::string_view piece) {
  for (std::size_t i = 0; i < piece.size(); ++i) {
    if (piece[i] == '\0' || piece[i] == kEndOfFileMark) return piece.substr(0, i);
  }
  return piece;
}

void ImportReader::take(std::string_view bytes, Listener* listener) {
  for (char c : bytes) {
    piece_[pieceLength_++] = c;
    lastByte_ = c;
    ++taken_;
    // In a body, 79 bytes and their LF make two pieces, the second reported as empty text that
    // ends its line.
    if (c == '\n' || pieceLength_ == kPieceSize) endPiece(listener);
  }
}

void ImportReader::finish(Listener* listener) {
  // Without this test an empty piece could be taken as a title.
  if (pieceLength_ > 0) endPiece(listener);
}

void ImportReader::endPiece(Listener* listener) {
  std::string_view raw(piece_, pieceLength_);
  std::string_view visible = visiblePart(raw);
  // The piece ends its line when its LF is seen: a NUL or Ctrl-Z before it hides it.
  bool endsLine = visible.size() == raw.size() && !raw.empty() && raw.back() == '\n';
  char text[kPieceSize];
  std::size_t length = withoutCarriageReturns(visible, text);
  std::string_view clean(text, length);
  switch (state_) {
    case State::Between:
      if (isSendLine(visible)) {
        state_ = State::Title;
        // Copied because text, which clean also points into, is gone once this call returns.
        std::memcpy(sendLine_, text, length);
        sendLineLength_ = length;
        if (listener != nullptr && listener->messageBegins != nullptr)
          listener->messageBegins(*listener, clean);
      }
      break;
    case State::Title:
      state_ = State::Text;
      if (listener != nullptr && listener->titleRead != nullptr)
        listener->titleRead(*listener, clean);
      break;
    case State::Text:
      if (startsWithEndMarker(visible)) {
        state_ = State::Between;
        sendLineLength_ = 0;
        if (listener != nullptr && listener->messageEnds != nullptr)
          listener->messageEnds(*listener);
      } else if (listener != nullptr && listener->textRead != nullptr) {
        listener->textRead(*listener, clean, endsLine);
      }
      break;
  }
  pieceLength_ = 0;
}
