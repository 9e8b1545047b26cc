// How the end of the outbound file is read for what closes it: the bytes a file needs before a
// new message may follow it, by what the BBS makes of its last lines, whatever the blocks it is
// read back in.
#include "server/outbound_tail.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TailCase {
  const char* name;
  std::string file;
  std::string closing;
};

// Feeds `file` backwards in blocks of `block` bytes, as the writer reads it back.
std::string closingOf(const std::string& file, std::size_t block) {
  OutboundTail tail;
  std::size_t end = file.size();
  while (end > 0 && !tail.decided()) {
    std::size_t from = end > block ? end - block : 0;
    tail.takeBefore(std::string_view(file).substr(from, end - from));
    end = from;
  }
  if (end == 0) tail.takeStart();
  return std::string(tail.closing());
}

TEST(OutboundTail, ClosingByHowTheFileEnds) {
  const TailCase cases[] = {
      {"an empty file", "", ""},
      {"a whole message", "SP A\r\nx\r\n/EX\r\n", ""},
      {"/ex in lower case ends a message too", "SP A\r\nx\r\n/ex\r\n", ""},
      {"a line that starts with /EX ends it", "SP A\r\n/EXTRA\r\n", ""},
      {"a line with a Ctrl-Z ends it", "SP A\r\nx\x1ay\r\n", ""},
      {"LF alone ends a line", "SP A\nx\n/EX\n", ""},
      {"lines after a message are skipped", "SP A\r\n/EX\r\njunk\r\n\r\n", ""},
      {"no send line at all", "just text\r\nmore\r\n", ""},
      {"/EX without its line end", "SP A\r\nx\r\n/EX", "\r\n"},
      {"/EX and a CR", "SP A\r\nx\r\n/EX\r", "\n"},
      {"an open line after a message", "SP A\r\n/EX\r\njunk", "\r\n"},
      {"a message cut after a line end", "SP A\r\nxx\r\n", "/EX\r\n"},
      {"a message cut in a line", "SP A\r\nxx", "\r\n/EX\r\n"},
      {"a message cut after a CR", "SP A\r\nxx\r", "\n/EX\r\n"},
      {"a message cut in its /EX", "SP A\r\nx\r\n/E", "\r\n/EX\r\n"},
      {"a message cut in its send line", "SP A\r\n/EX\r\nS", "\r\n/EX\r\n"},
      {"a second message left open", "SP A\r\n/EX\r\nSP B\r\nbody", "\r\n/EX\r\n"},
      {"lower-case send line", "sp a\r\nbody\r\n", "/EX\r\n"},
      // CR alone ends no line for the BBS: this is one long send line.
      {"CR-only line ends", "SP A\rx\r/EX\r", "\n/EX\r\n"},
  };
  for (const TailCase& c : cases) {
    for (std::size_t block : {1, 2, 3, 5, 4096}) {
      EXPECT_EQ(closingOf(c.file, block), c.closing) << c.name << ", blocks of " << block;
    }
  }
}

// The reading stops at the last line that decides; what stands before it is never read.
TEST(OutboundTail, DecidesAtTheLastLineThatCounts) {
  OutboundTail tail;
  tail.takeBefore("x\r\n/EX\r\n");
  EXPECT_TRUE(tail.decided());
  EXPECT_EQ(tail.closing(), "");
  OutboundTail open;
  open.takeBefore("\r\nSP A\r\nbody");
  EXPECT_TRUE(open.decided());
  EXPECT_EQ(open.closing(), "\r\n/EX\r\n");
}

}  // namespace
