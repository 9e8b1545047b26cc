// How the BBS reads its import file into messages, as measured on xfbbd 7.011.
//
// The file is read in pieces, as fgets reads it into 80 bytes: up to 79 bytes, or up to and
// including a LF. A piece is then taken as a C string: a NUL or a Ctrl-Z ends it there, and the
// rest of the piece, its LF included, is lost, so that its line goes on in the next piece. CR is
// dropped wherever it stands. Between messages, pieces are skipped until a send line: a piece that
// starts with "S" or "s" and has a blank as its second or third byte ("SP QQ1AA", "S QQ1AA",
// "SX QQ1AA"; not " SP", "SPQQ1AA", "S<TAB>"). The piece after a send line is the message's title,
// whatever it holds, "/EX" included. Every later piece is its text, up to a piece that starts with
// "/EX" in any letter case, which ends the message; reading goes on after it. So a piece that
// starts a line counts no more than one that starts 79 bytes into a line. A message that the file
// ends in before its end is dropped. Nothing else ends a message: a Ctrl-Z only loses the rest of
// its piece.
//
// The reader keeps its state in fixed fields and allocates nothing, so that kivlo can ask it how
// the file it appends to stands; what it makes of the messages goes to a listener.
#pragma once

#include <cstddef>
#include <string_view>

class ImportReader {
 public:
  static constexpr std::size_t kPieceSize = 79;
  enum class State : unsigned char {
    Between,  // no message open: pieces are skipped until a send line
    Title,    // a send line was read; the next piece is the title
    Text,     // in a message's text, up to a piece that starts with "/EX"
  };

  // What the reader makes of the pieces; every member may be left null.
  struct Listener {
    // A message begins with `sendLine` (the piece as the BBS takes it, without CR and LF).
    void (*messageBegins)(Listener& self, std::string_view sendLine) = nullptr;
    void (*titleRead)(Listener& self, std::string_view title) = nullptr;
    // Text of the message's body: `text` (without CR and LF), and whether it ends its line.
    void (*textRead)(Listener& self, std::string_view text, bool endsLine) = nullptr;
    // The message ended with a piece that starts with "/EX".
    void (*messageEnds)(Listener& self) = nullptr;
  };

  // Reads `bytes`, which follow those read so far.
  void take(std::string_view bytes, Listener* listener = nullptr);
  // The file ends here: a last piece without its LF is read as the BBS reads it at the end of
  // the file. A message still open then is dropped; `state` tells it.
  void finish(Listener* listener = nullptr);

  State state() const { return state_; }
  // The bytes of the piece begun and not yet ended (at most 78), as they stand.
  std::string_view openPiece() const { return {piece_, pieceLength_}; }
  // True when the last byte taken was no LF: a new text would go on in that line.
  bool lineOpen() const { return lastByte_ != '\n'; }
  char lastByte() const { return lastByte_; }
  // The send line of the message now open (Title or Text), as the BBS takes it.
  std::string_view sendLine() const { return {sendLine_, sendLineLength_}; }
  // Bytes taken so far.
  long long taken() const { return taken_; }

  // The rules, for whoever writes into the file.
  static bool isSendLine(std::string_view piece);
  static bool startsWithEndMarker(std::string_view piece);
  // The piece as the BBS takes it: up to its first NUL or Ctrl-Z.
  static std::string_view visiblePart(std::string_view piece);

 private:
  void endPiece(Listener* listener);

  State state_ = State::Between;
  char piece_[kPieceSize];
  std::size_t pieceLength_ = 0;
  char lastByte_ = '\n';
  char sendLine_[kPieceSize];
  std::size_t sendLineLength_ = 0;
  long long taken_ = 0;
};
