// Text files: line and number reading, the end-of-file mark, writing through the buffer and
// appending with the end-of-file-mark cut.
#include "common/text_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/pending_error.h"
#include "tests/support/scratch.h"

namespace {

using namespace std::string_literals;

// Feeds exact bytes to text files and checks the lines, numbers and error numbers that come back,
// then writes and appends and compares what reaches the disk. A reading test usually goes through
// openWith, which rewrites one scratch file and leaves it open in the fixture's `file`. Reads and
// writes do nothing while an error number is pending, so takeError, which returns and clears it,
// has to follow a step that is expected to fail before the next one can work. The last tests cover
// the guard that takes back an unfinished append.
class TextFileTest : public testing::Test {
 protected:
  void SetUp() override { takeError(); }
  void TearDown() override {
    // Closing a closed file would store 103, and many tests have closed theirs already.
    if (file.mode() != TextFile::Mode::Closed) close(file);
    takeError();
  }

  // Writes `content` to a scratch file and opens it for reading; no error may be pending after.
  void openWith(const std::string& content) {
    scratch.write("file.txt", content);
    // The file may still be open from an earlier call; opening it again closes it first.
    openForReading(file, scratch.path("file.txt"));
    // A failed ASSERT leaves just this helper, and the calling test goes on.
    ASSERT_EQ(takeError(), 0);
  }

  Scratch scratch;
  // Declared after `scratch`, so it is destroyed before it.
  TextFile file;
};

// Reads lines into a string of `capacity` until atEnd; fails the test on any error.
template <std::size_t Capacity>
std::vector<std::string> readAllLines(TextFile& file) {
  std::vector<std::string> lines;
  BoundedString<Capacity> line;
  // The guard ends the loop after 100 lines should atEnd never turn true. A pending error makes
  // atEnd true, so an error also ends it and stays pending for the caller.
  for (int guard = 0; guard < 100 && !atEnd(file); ++guard) {
    readLine(file, line);
    lines.emplace_back(line.view());
  }
  return lines;
}

struct LineCase {
  std::string content;
  // An empty list means that atEnd is true at once; a list with one empty text means that there is
  // a line and it is empty.
  std::vector<std::string> lines;
};

TEST_F(TextFileTest, LineEndsAndTheEndOfFileMark) {
  // CR, LF and CR LF each end one line, but LF CR is two ends: "a\n\rb" gives "a", "" and "b". A
  // line end at the very end of the file starts no further line. Literals are split after \x1a
  // because the escape would otherwise swallow following hex digits, as in "def", and the s suffix
  // keeps a NUL inside the text.
  const LineCase cases[] = {
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"one\rtwo\r", {"one", "two"}},
      {"one\ntwo\n", {"one", "two"}},
      {"one\r\n\r\ntwo", {"one", "", "two"}},
      {"a\n\rb", {"a", "", "b"}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"end\r\n\r\n", {"end", ""}},
      {"last", {"last"}},
      {"", {}},
      {"\r\n", {""}},
      {"x\ty\0z\x7f\r\n"s, {"x\ty\0z\x7f"s}},
      {"abc\x1a"
       "def\r\nmore\r\n",
       {"abc"}},
      {"\x1a"
       "hidden",
       {}},
      {"a\r\n\x1a\r\nb", {"a"}},
      // CR LF split across two 128-byte blocks.
      {std::string(127, 'x') + "\r\nnext", {std::string(127, 'x'), "next"}},
      {std::string(128, 'y') + "\nnext", {std::string(128, 'y'), "next"}},
  };
  for (const LineCase& c : cases) {
    openWith(c.content);
    EXPECT_EQ(readAllLines<255>(file), c.lines) << "content '" << c.content << "'";
    EXPECT_EQ(takeError(), 0) << "content '" << c.content << "'";
    close(file);
  }
}

TEST_F(TextFileTest, AnOverLongLineGivesItsFirstCharactersAndLosesTheRest) {
  // With room for 4 characters, "abcdefg" gives "abcd" and "efg" is skipped up to the line end.
  // "hijk" fits exactly, and its line end must not turn up as an empty line.
  openWith("abcdefg\r\nhijk\r\nlm\x1anop");
  EXPECT_EQ(readAllLines<4>(file), (std::vector<std::string>{"abcd", "hijk", "lm"}));
  openWith(
      "abcdefg\x1a"
      "rest\r\nnext");
  EXPECT_EQ(readAllLines<4>(file), std::vector<std::string>{"abcd"})
      << "the skip stops at the mark";
  EXPECT_EQ(takeError(), 0);
}

TEST_F(TextFileTest, AMarkInTheMiddleEndsTheFileForGood) {
  openWith("one\r\ntwo\x1athree\r\nfour\r\n");
  BoundedString<80> line;
  readLine(file, line);
  EXPECT_EQ(line.view(), "one");
  EXPECT_FALSE(atEnd(file));
  readLine(file, line);
  EXPECT_EQ(line.view(), "two");
  EXPECT_TRUE(atEnd(file));
  // Repeated, because a mark used up by the first read would let "three" through on the next.
  for (int i = 0; i < 3; ++i) {
    // The old text shows that a read at the end empties the string and does not leave it as it
    // was.
    line = "stale";
    readLine(file, line);
    EXPECT_EQ(line.view(), "") << "read " << i << " after the mark";
    EXPECT_TRUE(atEnd(file));
  }
  EXPECT_EQ(readInteger(file), 0);
  EXPECT_EQ(takeError(), 0);
}

TEST_F(TextFileTest, ALastLineWithoutALineEndIsReadWhole) {
  openWith("first\r\nlast line");
  BoundedString<80> line;
  readLine(file, line);
  readLine(file, line);
  EXPECT_EQ(line.view(), "last line");
  EXPECT_TRUE(atEnd(file));
  readLine(file, line);
  EXPECT_EQ(line.view(), "");
  EXPECT_EQ(takeError(), 0);
}

TEST_F(TextFileTest, ReadsDoNothingWhileAnErrorIsPending) {
  openWith("12\r\nline\r\n");
  storeError(5);
  BoundedString<80> line("stale");
  readLine(file, line);
  EXPECT_EQ(line.view(), "");
  EXPECT_EQ(readInteger(file), 0);
  // True although text is left, so that a loop running until atEnd stops on an error.
  EXPECT_TRUE(atEnd(file));
  EXPECT_EQ(takeError(), 5) << "the pending number is kept";
  EXPECT_EQ(readInteger(file), 12) << "nothing was taken from the file meanwhile";
  // readInteger has used up its whole line with the line end, so this gives "line" and not an
  // empty rest of the first line.
  readLine(file, line);
  EXPECT_EQ(line.view(), "line");
}

TEST_F(TextFileTest, ReadingAFileNotOpenForInputStores104) {
  TextFile closed;
  BoundedString<80> line("stale");
  readLine(closed, line);
  EXPECT_EQ(line.view(), "");
  EXPECT_EQ(takeError(), 104);
  EXPECT_EQ(readInteger(closed), 0);
  EXPECT_EQ(takeError(), 104);
  // The end test needs a file open for input too: it answers true and stores 104 itself.
  EXPECT_TRUE(atEnd(closed));
  EXPECT_EQ(takeError(), 104);

  // Being open is not enough; a file open for output gives the same 104.
  TextFile written;
  createForWriting(written, scratch.path("out.txt"));
  ASSERT_EQ(takeError(), 0);
  readLine(written, line);
  EXPECT_EQ(takeError(), 104);
  close(written);
}

struct IntegerCase {
  std::string content;
  // 0 in the rows with an error, as a refused number is returned as 0.
  std::int32_t value;
  std::uint16_t error;
  std::optional<std::int32_t> next = std::nullopt;  // a second readInteger, when the case has one
};

TEST_F(TextFileTest, ReadIntegerSyntaxAndBounds) {
  // Blanks and line ends before the number are skipped. Hexadecimal digits fill 32 bits that are
  // then read as signed, so $FFFFFFFF is -1 and -$FFFFFFFF is 1, while $100000000 needs a 33rd bit
  // and gives 106. Leading zeros do not count towards the range. In the row of 31 zeros and "42",
  // the 32nd character is the 4, so the value is 4 and the 2 is lost. A blank, tab, line end, mark
  // or NUL ends the number; another character, as in "12abc", makes it invalid.
  const IntegerCase cases[] = {
      {"  -42\r\n", -42, 0},
      {"\t+7", 7, 0},
      {"$1F", 31, 0},
      {"$fF", 255, 0},
      {"+$1F", 31, 0},
      {"-$10", -16, 0},
      {"$FFFFFFFF", -1, 0},
      {"$80000000", INT32_MIN, 0},
      {"-$FFFFFFFF", 1, 0},
      {"$00000000000FF", 255, 0},
      {"$100000000", 0, 106},
      {"2147483647", INT32_MAX, 0},
      {"2147483648", 0, 106},
      {"-2147483648", INT32_MIN, 0},
      {"-2147483649", 0, 106},
      {"00000000000000000000000000000123", 123, 0},
      // Only the first 32 characters are the number's text; the rest of the line is skipped.
      {std::string(31, '0') + "42\r\n9", 4, 0, 9},
      {"12abc", 0, 106},
      {"1,2", 0, 106},
      {"0x10", 0, 106},
      {"FF", 0, 106},
      {"$", 0, 106},
      {"-", 0, 106},
      {"+", 0, 106},
      {"+-5", 0, 106},
      {"$-5", 0, 106},
      {"$G", 0, 106},
      {"5 9\r\n7\r\n", 5, 0, 7},
      {"5\t9\n7\n", 5, 0, 7},
      {"\r\n\r\n  17\r\n", 17, 0},
      {"\n\n17", 17, 0},
      {"12\x1a"
       "34",
       12, 0, 0},
      {"12\0"
       "3\r\n8"s,
       12, 0, 8},
      {"", 0, 0},
      {"  \r\n \t\r\n", 0, 0},
      {"\x1a"
       "5",
       0, 0},
      {"  \x1a"
       "5",
       0, 0},
  };
  for (const IntegerCase& c : cases) {
    openWith(c.content);
    EXPECT_EQ(readInteger(file), c.value) << "content '" << c.content << "'";
    EXPECT_EQ(takeError(), c.error) << "content '" << c.content << "'";
    // Shows where the first read left off: after "5 9" the next number is 7, so the 9 was skipped
    // with its line. After a mark the next number is 0, without an error.
    if (c.next) {
      EXPECT_EQ(readInteger(file), *c.next) << "next number after '" << c.content << "'";
      EXPECT_EQ(takeError(), 0) << "next number after '" << c.content << "'";
    }
    close(file);
  }
}

TEST_F(TextFileTest, ADiskFileIsWrittenOutWhenItsBufferIsFullAndByFlushAndClose) {
  createForWriting(file, scratch.path("out.txt"));
  ASSERT_EQ(takeError(), 0);
  writeText(file, std::string(100, 'a'));
  writeChar(file, 'b');
  // The buffer holds 128 bytes; the 101 written so far are still in it, so the disk file is empty.
  EXPECT_EQ(scratch.read("out.txt"), "");
  writeText(file, std::string(99, 'c'));
  // 27 more bytes fill the buffer (100 + 1 + 27 = 128) and it is written out; the other 72 wait
  // for the flush.
  EXPECT_EQ(scratch.read("out.txt"), std::string(100, 'a') + "b" + std::string(27, 'c'));
  endLine(file);
  flush(file);
  EXPECT_EQ(scratch.read("out.txt"), std::string(100, 'a') + "b" + std::string(99, 'c') + "\r\n");
  writeText(file, "tail");
  close(file);
  EXPECT_EQ(takeError(), 0);
  EXPECT_EQ(scratch.read("out.txt"),
            std::string(100, 'a') + "b" + std::string(99, 'c') + "\r\ntail");

  createForWriting(file, scratch.path("out.txt"));
  close(file);
  EXPECT_EQ(scratch.read("out.txt"), "") << "createForWriting empties an existing file";
  EXPECT_EQ(takeError(), 0);
}

TEST_F(TextFileTest, WritesDoNothingWhileAnErrorIsPending) {
  createForWriting(file, scratch.path("out.txt"));
  ASSERT_EQ(takeError(), 0);
  storeError(3);
  writeText(file, "lost");
  writeChar(file, 'x');
  endLine(file);
  EXPECT_EQ(takeError(), 3);
  // Works again once the number is taken; what was written meanwhile is dropped, not held back for
  // later.
  writeText(file, "kept");
  close(file);
  EXPECT_EQ(scratch.read("out.txt"), "kept");
}

TEST_F(TextFileTest, WritingToAClosedFile) {
  TextFile closed;
  writeText(closed, "");
  EXPECT_EQ(takeError(), 0) << "an empty text does nothing at all";
  writeText(closed, "x");
  EXPECT_EQ(takeError(), 105);
  writeChar(closed, 'x');
  EXPECT_EQ(takeError(), 105);
  endLine(closed);
  EXPECT_EQ(takeError(), 105);
  // Writing to a closed file gives 105, but flush and close give 103.
  flush(closed);
  EXPECT_EQ(takeError(), 103);
  close(closed);
  EXPECT_EQ(takeError(), 103);

  openWith("input");
  writeChar(file, 'x');
  EXPECT_EQ(takeError(), 105) << "a file open for reading is not open for output";
}

struct AppendCase {
  std::string name;
  std::string before;
  std::string after;  // the file after appending "NEW"
};

// Only padding is cut: an end-of-file mark within the last 128 bytes with nothing but marks, CR
// and LF after it. A mark with any other byte after it stays, with everything around it: the BBS
// reads on after a mark, so what follows one may be a message.
TEST_F(TextFileTest, AppendingCutsOnlyThePaddingAtTheEnd) {
  // As long as the part of the file that is searched for padding. Behind 72 dots the file has 200
  // bytes, the search starts at byte 72, and the marks go. With 71 dots and one more mark, that
  // mark is byte 71, just outside, and stays.
  const std::string marks(128, '\x1a');
  const AppendCase cases[] = {
      {"mark at the end", "old\r\n\x1a", "old\r\nNEW"},
      {"marks, CR and LF after a mark are padding", "old\x1a\r\n\x1a\x1a", "oldNEW"},
      {"a mark with text after it stays",
       "old\x1a"
       "junk\x1a",
       "old\x1ajunkNEW"},
      {"a message after a mark stays", "a\r\n\x1a\r\nSP B < C\r\nt\r\n/EX\r\n",
       "a\r\n\x1a\r\nSP B < C\r\nt\r\n/EX\r\nNEW"},
      {"no mark", "old", "oldNEW"},
      {"empty file", "", "NEW"},
      {"padding of the last 128 bytes", std::string(72, '.') + marks, std::string(72, '.') + "NEW"},
      {"padding before them stays", std::string(71, '.') + '\x1a' + marks,
       std::string(71, '.') + "\x1aNEW"},
  };
  for (const AppendCase& c : cases) {
    scratch.write("append.txt", c.before);
    openForAppending(file, scratch.path("append.txt"));
    ASSERT_EQ(takeError(), 0) << c.name;
    writeText(file, "NEW");
    close(file);
    EXPECT_EQ(takeError(), 0) << c.name;
    EXPECT_EQ(scratch.read("append.txt"), c.after) << c.name;
  }
}

// Creating is left to a separate call, createForAppending, so a failed open leaves no empty file
// behind.
TEST_F(TextFileTest, AppendingToAMissingFileStores2AndCreatesNothing) {
  openForAppending(file, scratch.path("missing.txt"));
  EXPECT_EQ(takeError(), 2);
  EXPECT_EQ(file.mode(), TextFile::Mode::Closed);
  EXPECT_FALSE(scratch.exists("missing.txt"));
  writeText(file, "x");
  EXPECT_EQ(takeError(), 105);
}

TEST_F(TextFileTest, OpeningAnOpenFileClosesItFirst) {
  createForWriting(file, scratch.path("first.txt"));
  writeText(file, "buffered");
  // "buffered" is far shorter than the 128-byte buffer, so nothing but the close implied here can
  // have put it on the disk.
  openWith("second");
  EXPECT_EQ(scratch.read("first.txt"), "buffered")
      << "the buffer was written out by the implied close";
  BoundedString<20> line;
  readLine(file, line);
  EXPECT_EQ(line.view(), "second");
}

}  // namespace

namespace {

// The append guard takes out the bytes of its own writes and never another program's: cut back
// while they end the file, blanked in place where another program appended after them.
TEST_F(TextFileTest, TheAppendGuardTakesOutOnlyItsOwnBytes) {
  const std::string old = "old\r\n/EX\r\n";
  const std::string theirs = "SP QQ9ZZ < SYSOP\r\nT\r\nb\r\n/EX\r\n";
  for (bool othersAfter : {false, true}) {
    SCOPED_TRACE(othersAfter ? "another program appended after them" : "they end the file");
    scratch.write("mail.in", old);
    openForAppending(file, scratch.path("mail.in"));
    ASSERT_EQ(takeError(), 0);
    // Set after the open and before the first write, so that the guarded bytes start where the old
    // content ends.
    guardAppend(file, "reply");
    writeText(file, "SP QQ1AA < KIVLO\r\nTAVRO\r\nhalf");
    // Puts the bytes on the disk before the other program's, which would otherwise land directly
    // after the old content.
    flush(file);
    ASSERT_EQ(takeError(), 0);
    // The temporary stream is destroyed at the end of this statement, which writes its text out
    // before the cut.
    if (othersAfter) std::ofstream(scratch.path("mail.in"), std::ios::app) << theirs;
    cutBackGuardedAppend(CutBackCause::Break);
    close(file);
    takeError();
    // Has to stay the same as the text written above. It is 29 bytes long, so where another append
    // follows it becomes 28 blanks and a LF: the length is kept, and the other program's message
    // does not move.
    std::string mine = "SP QQ1AA < KIVLO\r\nTAVRO\r\nhalf";
    EXPECT_EQ(scratch.read("mail.in"),
              othersAfter ? old + std::string(mine.size() - 1, ' ') + "\n" + theirs : old);
  }
}

// A file the run created is removed under the name it was created by, "1:mail.in" (a drive is a
// letter), and the file "mail.in" beside it stays.
TEST_F(TextFileTest, TheAppendGuardRemovesOnlyTheFileItCreated) {
  scratch.write("mail.in", "another program's message\r\n");
  // The name is relative, so the test has to run inside the scratch directory. The destructor
  // changes back even when an ASSERT leaves the test early, and does so before the fixture's
  // scratch directory is destroyed.
  struct Cwd {
    char was[PATH_MAX];
    explicit Cwd(const std::string& to) {
      // EXPECT and not ASSERT, because ASSERT returns from the function and cannot be used in a
      // constructor.
      EXPECT_NE(::getcwd(was, sizeof was), nullptr);
      EXPECT_EQ(::chdir(to.c_str()), 0);
    }
    ~Cwd() { EXPECT_EQ(::chdir(was), 0); }
  } in(scratch.path(""));
  openForAppending(file, "1:mail.in");
  // Were "1:" taken as a drive, this open would have found the existing "mail.in" and stored no
  // error.
  ASSERT_EQ(takeError(), 2);
  ASSERT_TRUE(createForAppending(file, "1:mail.in"));
  // The third argument, left out in the test above, names the file to remove; the cut-back then
  // deletes it and does not leave it empty.
  guardAppend(file, "reply", "1:mail.in");
  writeText(file, "SP QQ1AA < KIVLO\r\n");
  flush(file);
  ASSERT_EQ(takeError(), 0);
  cutBackGuardedAppend(CutBackCause::Break);
  close(file);
  takeError();
  EXPECT_FALSE(std::filesystem::exists(scratch.path("1:mail.in")));
  EXPECT_EQ(scratch.read("mail.in"), "another program's message\r\n");
}

}  // namespace
