// What the end of the outbound file needs before a reply may follow it, by how the BBS reads the
// file: nothing, a line end, what finishes a message a kivlo run left open, or, for another
// program's open message, nothing at all until that program has finished it.
#include "server/outbound_tail.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Kind = TailVerdict::Kind;

// One outbound file and the verdict it must get; name only labels a failed check.
struct TailCase {
  const char* name;
  std::string file;
  Kind kind;
  // Exact bytes to append before a reply. Empty for Foreign as well as for a Ready file that needs
  // nothing, so kind has to be checked too.
  std::string closing;
};

// The sender after "<" matches the name given to judgeTail below, which makes an open message
// ours. It ends in CR LF, so used alone it is a file cut right after the send line.
const std::string kOurs = "SP QQ1AA @ QQ0BBS < KIVLO\r\n";

TEST(OutboundTail, ClosingByHowTheFileEnds) {
  // The closing supplies only what is lacking: after "xx" it is "\r\n/EX\r\n", after "xx\r" just
  // "\n/EX\r\n". The last rows fix a boundary: behind 78 bytes of "x" the send line is skipped,
  // behind 79 it opens a message.
  const TailCase cases[] = {
      {"an empty file", "", Kind::Ready, ""},
      {"a whole message", "SP A < B\r\nx\r\n/EX\r\n", Kind::Ready, ""},
      {"/ex in lower case ends a message too", "SP A < B\r\nx\r\nz\r\n/ex\r\n", Kind::Ready, ""},
      {"LF alone ends a line", "SP A < B\nx\ny\n/EX\n", Kind::Ready, ""},
      {"lines after a message are skipped", "SP A < B\r\nt\r\n/EX\r\njunk\r\n\r\n", Kind::Ready,
       ""},
      {"no send line at all", "just text\r\nmore\r\n", Kind::Ready, ""},
      {"/EX without its line end", "SP A < B\r\nx\r\n/EX", Kind::Ready, "\r\n"},
      {"/EX and a CR", "SP A < B\r\nx\r\n/EX\r", Kind::Ready, "\n"},
      {"an open line after a message", "SP A < B\r\nt\r\n/EX\r\njunk", Kind::Ready, "\r\n"},
      {"our message cut after a line end", kOurs + "TAVRO\r\nxx\r\n", Kind::Close, "/EX\r\n"},
      {"our message cut in a line", kOurs + "TAVRO\r\nxx", Kind::Close, "\r\n/EX\r\n"},
      {"our message cut after a CR", kOurs + "TAVRO\r\nxx\r", Kind::Close, "\n/EX\r\n"},
      {"our message cut in its /EX", kOurs + "TAVRO\r\nx\r\n/E", Kind::Close, "\r\n/EX\r\n"},
      {"our message cut after its send line: a title first", kOurs, Kind::Close,
       "TAVRO DX Search Results\r\n/EX\r\n"},
      {"our message cut in its title", kOurs + "TAV", Kind::Close, "\r\n/EX\r\n"},
      {"our message after a finished one", "SP A < B\r\nt\r\n/EX\r\n" + kOurs + "T\r\nbody",
       Kind::Close, "\r\n/EX\r\n"},
      {"a Ctrl-Z ends no message", kOurs + "TAVRO\r\nx\x1ay\r\n", Kind::Close, "/EX\r\n"},
      {"another program's message", "SP QQ9ZZ < SYSOP\r\nBulletin\r\nline\r\n", Kind::Foreign, ""},
      {"another program's send line alone", "SP QQ9ZZ < SYSOP\r\n", Kind::Foreign, ""},
      {"another program's send line being written", "SP QQ9", Kind::Foreign, ""},
      {"a send line 79 bytes into a line after a message",
       "SP A < B\r\nt\r\n/EX\r\n" + std::string(79, 'x') + "SP QQ3CC < QQ0BBS\r\n", Kind::Foreign,
       ""},
      {"the same 78 bytes into the line is skipped",
       "SP A < B\r\nt\r\n/EX\r\n" + std::string(78, 'x') + "SP QQ3CC < QQ0BBS\r\n", Kind::Ready,
       ""},
      {"our send line in another program's text is text",
       "SP QQ9ZZ < SYSOP\r\nT\r\n" + kOurs + "more\r\n", Kind::Foreign, ""},
  };
  for (const TailCase& c : cases) {
    // Blocks of 1 split every CR LF and "/EX" between calls, 4096 takes each file here whole; the
    // verdict must not depend on it.
    for (std::size_t block : {1, 3, 4096}) {
      // The reader carries its state from one take to the next, so each pass needs a new one.
      ImportReader reader;
      // substr shortens the last block; an empty file skips the loop, and the untouched reader is
      // judged.
      for (std::size_t at = 0; at < c.file.size(); at += block)
        reader.take(std::string_view(c.file).substr(at, block));
      // The title shows up in closing only when ours has no title line yet.
      TailVerdict verdict = judgeTail(reader, "KIVLO", "TAVRO DX Search Results");
      EXPECT_EQ(verdict.kind, c.kind) << c.name << ", blocks of " << block;
      EXPECT_EQ(std::string(verdict.closing), c.closing) << c.name << ", blocks of " << block;
    }
  }
}

}  // namespace
