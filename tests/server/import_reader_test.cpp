// How the BBS splits its import file into messages: each case is a shape whose import was
// measured on the real xfbbd (tests/bbs checks the same shapes against it on every run).
#include "server/import_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/import_messages.h"

namespace {

using Messages = std::vector<ImportedMessage>;

const std::string kCrLf = "\r\n";

// Builds a whole message as it stands in an import file: `message("QQ1AA", "T", {"line1"})` gives
// "SP QQ1AA < QQ0SYS\r\nT\r\nline1\r\n/EX\r\n". Neither title nor body is checked, so a case can
// put "/EX", a Ctrl-Z or an overlong line into them.
std::string message(const std::string& to, const std::string& title,
                    const std::vector<std::string>& body) {
  std::string text = "SP " + to + " < QQ0SYS" + kCrLf + title + kCrLf;
  for (const std::string& line : body) text += line + kCrLf;
  return text + "/EX" + kCrLf;
}

// The expected counterpart of `message`, with the same sender. `text` is spelled out and not
// derived from the body, because cuts, dropped bytes and joined lines make the two differ. The
// send line carries no line end.
ImportedMessage imported(const std::string& to, const std::string& title, const std::string& text) {
  return {"SP " + to + " < QQ0SYS", title, text};
}

struct ReaderCase {
  const char* name;
  // Held as a std::string, since some cases contain NUL bytes.
  std::string file;
  // In file order; empty when no message is ever ended.
  Messages messages;
};

TEST(ImportReader, SplitsTheFileAsTheBbsDoes) {
  // The lengths sit around the 79-byte piece. After 78 bytes the "/" is still the last byte of the
  // first piece, so "/EX" is text; after 79 or 158 (2 * 79) it starts a new piece and ends the
  // message. With `a78` and CR LF, the CR is byte 79 and the LF falls into the next piece, which
  // must not add an empty line. Of `t79` only 60 bytes remain as the title.
  const std::string a78(78, 'a'), a79(79, 'a'), a158(158, 'a'), t79(79, 'T');
  // Files with a NUL need their length given, as a plain literal would stop at the NUL: 41 counts
  // every byte of its file, so it must change with the text.
  const ReaderCase cases[] = {
      {"one message", message("QQ1AA", "T", {"line1"}), {imported("QQ1AA", "T", "line1\r\n")}},
      {"/EX 78 bytes into a line is text",
       message("QQ1AA", "T", {a78 + "/EX tail", "after"}),
       {imported("QQ1AA", "T", a78 + "/EX tail\r\nafter\r\n")}},
      {"/EX 79 bytes into a line ends the message",
       message("QQ1AA", "T", {a79 + "/EX tail", "after"}),
       {imported("QQ1AA", "T", a79 + "\r\n")}},
      {"/ex 158 bytes into a line too",
       message("QQ1AA", "T", {a158 + "/ex tail", "after"}),
       {imported("QQ1AA", "T", a158 + "\r\n")}},
      {"a piece that ends after its CR is one line",
       message("QQ1AA", "T", {a78, "b"}),
       {imported("QQ1AA", "T", a78 + "\r\nb\r\n")}},
      {"the rest of a long title is a piece that may end the message",
       message("QQ1AA", t79 + "/EX", {"lost"}),
       {imported("QQ1AA", std::string(60, 'T'), "")}},
      {"/EX right after a send line is its title",
       "SP QQ1AA < QQ0SYS\r\n/EX\r\n" + message("QQ2BB", "T2", {"b2"}),
       {imported("QQ1AA", "/EX", "SP QQ2BB < QQ0SYS\r\nT2\r\nb2\r\n")}},
      {"a Ctrl-Z loses the rest of its piece and its line end",
       "SP QQ1AA < QQ0SYS\r\nT\r\nb1\r\nx\x1ay\r\n" + message("QQ2BB", "T2", {"b2"}),
       {imported("QQ1AA", "T", "b1\r\nxSP QQ2BB < QQ0SYS\r\nT2\r\nb2\r\n")}},
      {"a line of a Ctrl-Z ends no message",
       "SP QQ1AA < QQ0SYS\r\nT\r\nb1\r\n\x1a\r\nafter\r\n/EX\r\n" + message("QQ2BB", "T2", {"b"}),
       {imported("QQ1AA", "T", "b1\r\nafter\r\n"), imported("QQ2BB", "T2", "b\r\n")}},
      {"a NUL does what a Ctrl-Z does",
       std::string("SP QQ1AA < QQ0SYS\r\nT\r\nab\0"
                   "cd\r\nafter\r\n/EX\r\n",
                   41),
       {imported("QQ1AA", "T", "abafter\r\n")}},
      {"a NUL hides the LF, and /EX after it still ends",
       std::string("SP QQ1AA < QQ0SYS\r\nT\r\nq\x00\r\n/EX\r\nskipped\r\n/EX\r\n", 40),
       {imported("QQ1AA", "T", "q\r\n")}},
      {"a Ctrl-Z in the title cuts it",
       "SP QQ1AA < QQ0SYS\r\nT\x1az\r\nbody\r\n/EX\r\n",
       {imported("QQ1AA", "T", "body\r\n")}},
      {"a Ctrl-Z before a send line hides it",
       message("QQ1AA", "T", {"b"}) + "\x1aSP QQ2BB < QQ0SYS\r\nT2\r\nbody\r\n/EX\r\n",
       {imported("QQ1AA", "T", "b\r\n")}},
      {"a send line 79 bytes into a line starts a message",
       message("QQ1AA", "T", {"b"}) + std::string(79, 'z') +
           "SP QQ2BB < QQ0SYS\r\nT2\r\nb\r\n/EX\r\n",
       {imported("QQ1AA", "T", "b\r\n"), imported("QQ2BB", "T2", "b\r\n")}},
      {"78 bytes into a line it does not",
       message("QQ1AA", "T", {"b"}) + std::string(78, 'z') +
           "SP QQ2BB < QQ0SYS\r\nT2\r\nb\r\n/EX\r\n",
       {imported("QQ1AA", "T", "b\r\n")}},
      {"CR alone ends no line and is dropped",
       "SP QQ1AA < QQ0SYS\r\nT\r\none\rtwo\r\n/EX\rX\r\nlost\r\n/EX\r\n",
       {imported("QQ1AA", "T", "onetwo\r\n")}},
      {"LF alone ends a line",
       "SP QQ1AA < QQ0SYS\nT\nb1\n/ex\n",
       {imported("QQ1AA", "T", "b1\r\n")}},
      {"a message without /EX is dropped", "SP QQ1AA < QQ0SYS\r\nT\r\nbody\r\n", {}},
      {"a blank before the send line makes it none",
       " SP QQ1AA < QQ0SYS\r\nT\r\nb\r\n/EX\r\n" + message("QQ2BB", "T2", {"b"}),
       {imported("QQ2BB", "T2", "b\r\n")}},
  };
  for (const ReaderCase& c : cases) {
    // Compares the whole list, so a surplus message fails a case just as a missing one does.
    EXPECT_EQ(importedMessages(c.file), c.messages) << c.name;
    // Fed a byte at a time, the reader ends where it ends with the whole file.
    ImportReader whole;
    whole.take(c.file);
    ImportReader bytewise;
    // The view covers only the loop's own copy of the byte and is valid for this one call.
    for (char b : c.file) bytewise.take(std::string_view(&b, 1));
    // Checked besides the messages, so that cutting the input inside a piece, or between CR and
    // LF, cannot change where the reader stands.
    EXPECT_EQ(whole.state(), bytewise.state()) << c.name;
    EXPECT_EQ(whole.openPiece(), bytewise.openPiece()) << c.name;
  }
}

// Accepted is an "S" in either case, at most one more character, then a space. A tab does not
// count as the space, "S" or "Sx" alone is too short, and a blank or Ctrl-Z in front spoils the
// line.
TEST(ImportReader, WhatMakesASendLine) {
  const struct {
    const char* piece;
    bool sendLine;
  } cases[] = {
      {"SP QQ1AA < QQ0SYS", true}, {"sp QQ1AA", true},    {"Sp QQ1AA", true}, {"S QQ1AA", true},
      {"ST QQ1AA", true},          {"SX QQ1AA", true},    {"s  QQ1AA", true}, {" SP QQ1AA", false},
      {"SPQQ1AA", false},          {"S\tQQ1AA", false},   {"S", false},       {"Sx", false},
      {"\x1aSP QQ1AA", false},     {"Info on: X", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ImportReader::isSendLine(c.piece), c.sendLine) << c.piece;
}

}  // namespace
