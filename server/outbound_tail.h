// What the end of the outbound file needs before a new reply may follow it.
//
// The BBS reads its import file line by line, where LF ends a line (a CR before it belongs to
// the line end). It skips lines until one that starts with "S" (a send line), and a message then
// goes on up to the first line that starts with "/EX", in any letter case, or that holds a Ctrl-Z.
// A run that was killed half-way through its reply leaves such a message open, and a reply that
// follows it directly would be read as more of that message: the next requester would get
// nothing and the killed one the other's reports. So before appending, the file's end is read
// back and, where the last message there is open or the last line has no line end, the bytes
// that end it are appended first. Nothing that stands in the file is cut or changed.
#pragma once

#include <cstddef>
#include <string_view>

class TextFile;
struct FileLabel;

// Reads a file's bytes backwards, block by block, and decides how its last message stands.
class OutboundTail {
 public:
  // At most this many bytes are read back; a tail that has not decided by then counts as an open
  // message, which costs at most an "/EX" line that the BBS skips.
  static constexpr long long kReadLimit = 1 << 20;

  // Takes the bytes that stand right before those taken so far (the first call: the file's last
  // bytes). Does nothing once decided.
  void takeBefore(std::string_view bytes);
  // The file's start lies right before the bytes taken.
  void takeStart();
  // The rest cannot be read: the message counts as open and the last line as open.
  void giveUp();
  // The last message's end marker or its beginning was found: nothing before matters.
  bool decided() const { return state_ != State::Unknown; }

  // What must be appended before a new message: "" when the file ends with a whole line after
  // which no message is open; else a line end ("\n" after a CR, else CR LF) where the last line
  // is open, and "/EX" CR LF where the last message is open. Call after `takeStart` or once
  // `decided`.
  std::string_view closing() const;
  // True when the closing holds "/EX".
  bool messageOpen() const { return state_ == State::Open || state_ == State::Unknown; }

 private:
  enum class State : unsigned char { Unknown, Closed, Open, Clear };
  void endOfLine();

  State state_ = State::Unknown;
  bool any_ = false;   // a byte was taken
  char last_ = '\n';   // the file's last byte
  char head_[3] = {};  // the first bytes of the line being taken (taken last)
  std::size_t headLength_ = 0;
  bool mark_ = false;  // the line being taken holds a Ctrl-Z
};

// Reads back the end of `out`, which is open for appending, and appends what closes an
// unfinished message there, in one write of its own, with one diagnostic line on standard error
// naming the file (`label`). Returns true when it appended bytes. A failure to read or write
// stays pending for the caller's error check.
bool closeUnfinishedMessage(TextFile& out, const FileLabel& label);
