// The request reader: subject lines, body lines, the sender field and whole request files.
#include "server/request_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/pending_error.h"
#include "tests/support/scratch.h"

namespace {

// The entries, each one that is reported only when the database holds it (no call sign) marked
// by a "~" before it.
std::vector<std::string> entries(const RequestTable& table) {
  std::vector<std::string> out;
  for (int i = 0; i < table.count; ++i)
    out.push_back((table.onlyIfFound[i] ? "~" : "") + std::string(table.entries[i].view()));
  return out;
}

struct SubjectCase {
  std::string subject;
  std::vector<std::string> expected;
};

TEST(RequestReader, SubjectLineTokens) {
  const SubjectCase cases[] = {
      // Split at blanks and commas; each piece upper-cased, whole.
      {"QQ1CD", {"QQ1CD"}},
      {"qq1cd,qq2gh", {"QQ1CD", "QQ2GH"}},
      {"QQ1CDEFGH QQ3KL", {"QQ1CDEFGH", "QQ3KL"}},
      {"DX QQ1CD", {"~DX", "QQ1CD"}},
      {"K,", {"~K"}},  // a piece of one character is a piece
      // Empty pieces add nothing: a comma and a blank, a double blank, a leading blank, a
      // trailing separator, separators alone.
      {"QQ1CD, QQ2GH", {"QQ1CD", "QQ2GH"}},
      {"QQ1AA, DL5QQA", {"QQ1AA", "DL5QQA"}},
      {"QQ1AA  DL5QQA", {"QQ1AA", "DL5QQA"}},
      {" QQ1CD", {"QQ1CD"}},
      {"QQ1CD,", {"QQ1CD"}},
      {"K1,,W2", {"K1", "W2"}},
      {", ,", {}},
      {"  ", {}},
      // The whole subject is never added beside its pieces.
      {"K1 W2", {"K1", "W2"}},
      {"QQ1 AA", {"QQ1", "~AA"}},
      // Without a blank or comma, a subject of 2 or more characters is one piece.
      {"K1", {"K1"}},
      {"QQ1CD/P", {"QQ1CD/P"}},
      {"qq7abcd", {"QQ7ABCD"}},
      {"QQ1AA/P", {"QQ1AA/P"}},
      {"QQ1CDEFGH", {"QQ1CDEFGH"}},
      {"Q", {}},
      {"", {}},
      {"a\tb", {"~A\tB"}},  // a tab separates nothing
      // As users write: punctuation after a call sign and an SSID are taken off; words that are
      // no call signs are looked up, to be reported only when found.
      {"Please DX info W1AW. 3b8cw?", {"~PLEASE", "~DX", "~INFO", "W1AW", "3B8CW"}},
      {"dl5a-1", {"DL5A"}},
      {"9m2to,k1abc", {"9M2TO", "K1ABC"}},
      {"W1AW?! DL5A-15; VE3QQK:", {"W1AW", "DL5A", "VE3QQK"}},
      {"DL5A-1.", {"DL5A"}},
      {"DL5A-123 W1AW-", {"~DL5A-123", "~W1AW-"}},  // no SSID: three digits, none
      {"HELP IOTA", {"~HELP", "~IOTA"}},
      {"?? ... !", {}},  // nothing but punctuation asks for nothing
      {"3B8/OK1BIL f/dl8lr", {"3B8/OK1BIL", "F/DL8LR"}},
      {"73 /EX W1AW/", {"~73", "~/EX", "~W1AW/"}},
  };
  for (const SubjectCase& c : cases) {
    RequestTable table;
    processSubjectLine(table, BoundedString<200>(c.subject));
    EXPECT_EQ(entries(table), c.expected) << "subject '" << c.subject << "'";
    EXPECT_EQ(table.dropped, 0) << "subject '" << c.subject << "'";
  }
}

struct BodyCase {
  std::string line;
  std::vector<std::string> expected;
  std::string routeLine;
};

TEST(RequestReader, BodyLines) {
  const BodyCase cases[] = {
      {"qq1cd", {"QQ1CD"}, ""},
      {"/EX", {}, ""},
      {" /EX\t", {}, ""},  // "/EX" once trimmed
      {"/ex", {"~/EX"}, ""},
      {"R:1234", {"~R:1234"}, "R:1234"},
      {"r:12 @:QQ1CD.NA", {}, "r:12 @:QQ1CD.NA"},
      // The "R:" line is recognised, and kept, as read; the entry is trimmed.
      {"R:12 ", {"~R:12"}, "R:12 "},
      {" R:12", {"~R:12"}, ""},
      {"", {}, ""},
      // Blanks and TABs at both ends are taken off; a short line that is not all call signs
      // is one entry, its inner blanks kept.
      {" QQ1CD", {"QQ1CD"}, ""},
      {"DL5QQA ", {"DL5QQA"}, ""},
      {"  G4QQZ ", {"G4QQZ"}, ""},
      {"\tqq1aa\t", {"QQ1AA"}, ""},
      {"QQ1 AA", {"~QQ1 AA"}, ""},
      // A call sign of 7 characters or more on a line of its own.
      {"QQ1CDEF", {"QQ1CDEF"}, ""},
      {" QQ1CDEF ", {"QQ1CDEF"}, ""},
      {"3B8/OK1BIL", {"3B8/OK1BIL"}, ""},
      {"f/dl8lr", {"F/DL8LR"}, ""},
      // A line of call signs, split at blanks, TABs and commas.
      {"9M2TO DL5A", {"9M2TO", "DL5A"}, ""},
      {"9m2to, dl5a.", {"9M2TO", "DL5A"}, ""},
      {"QQ1AA\tQQ2BB,QQ3CC", {"QQ1AA", "QQ2BB", "QQ3CC"}, ""},
      {"dl5a-1 W1AW ?", {"DL5A", "W1AW"}, ""},
      // Any other word: the line is passed over, or, when short, looked up as it stands.
      {"73", {"~73"}, ""},
      {"HELP", {"~HELP"}, ""},
      {"Thanks", {"~THANKS"}, ""},
      {"Hello, please look these up:", {}, ""},
      {"73 de QQ5XY", {}, ""},
      {"QQ1AA QQ2BB QQ3CC 73", {}, ""},
      // A line of blanks and TABs takes no slot.
      {"   ", {}, ""},
      {" \t ", {}, ""},
  };
  for (const BodyCase& c : cases) {
    RequestState state;
    processBodyLine(state, BoundedString<200>(c.line));
    EXPECT_EQ(entries(state.table), c.expected) << "body line '" << c.line << "'";
    EXPECT_EQ(state.table.dropped, 0) << "body line '" << c.line << "'";
    EXPECT_EQ(std::string(state.originLine.view()), c.routeLine) << "body line '" << c.line << "'";
  }
}

TEST(RequestReader, SenderFromHeaderLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"SP KIVLO < QQ1CD", "QQ1CD "},
      {"SP KIVLO < QQ1C @ QQ2GH", "QQ1C @"},
      {"SP KIVLO <QQ1CD", "Q1CD  "},
      {"sp kivlo < qq1cd", "qq1cd "},
      {"SP KIVLO < QQ1CDEFG", "QQ1CDE"},
      {"X < Y < Z", "Y < Z "},
      {"SP KIVLO <", "      "},
      {"SP KIVLO", "      "},
      {"", "      "},
      {std::string("SP KIVLO < QQ\0CD", 16), "QQ CD "},  // a NUL keeps its blank
  };
  for (const auto& [header, sender] : cases) {
    RequestState state;
    state.senderField = "      ";
    state.headerLine = header;
    extractSender(state);
    EXPECT_EQ(std::string(state.senderField.view()), sender) << "header '" << header << "'";
  }
}

TEST(RequestReader, TableKeepsFiftySlotsAndCountsTheRest) {
  RequestTable table;
  for (int i = 0; i < 75; ++i) addEntry(table, "K" + std::to_string(i));
  EXPECT_EQ(table.count, 50);
  EXPECT_EQ(table.dropped, 25);
  EXPECT_EQ(std::string(table.entries[49].view()), "K49");
}

TEST(RequestReader, EmptyEntriesTakeNoSlotAndAreNotCounted) {
  RequestTable table;
  addEntry(table, "");
  EXPECT_EQ(table.count, 0);
  for (int i = 0; i < 50; ++i) addEntry(table, "K" + std::to_string(i));
  addEntry(table, "");
  EXPECT_EQ(table.count, 50);
  EXPECT_EQ(table.dropped, 0);
}

RequestState readFile(const std::string& bytes) {
  Scratch scratch;
  scratch.write("request.in", bytes);
  RequestState state;
  state.senderField = "      ";
  readRequestFile(state, scratch.path("request.in"));
  extractSender(state);
  EXPECT_EQ(takeError(), 0);
  return state;
}

TEST(RequestReader, FileAsTheBbsWritesIt) {
  RequestState state = readFile("SP KIVLO < QQ1AA\nQQ1AA QQ2BB\nqq3cc\r\nqq4dd\r\n\n/EX\n");
  EXPECT_EQ(std::string(state.headerLine.view()), "SP KIVLO < QQ1AA");
  EXPECT_EQ(std::string(state.senderField.view()), "QQ1AA ");
  EXPECT_EQ(entries(state.table), (std::vector<std::string>{"QQ1AA", "QQ2BB", "QQ3CC", "QQ4DD"}));
}

TEST(RequestReader, RequestInTheUsersStyle) {
  // A comma and a blank in the title, an indented call sign with an editor's trailing blank, a
  // lone 7-character call sign, a line of blanks.
  RequestState state =
      readFile("SP KIVLO < QQ2BB\nQQ1AA, DL5QQA\n  G4QQZ \r\nqq7abcd\r\n   \r\nDL5QQA \r\n\n/EX\n");
  EXPECT_EQ(entries(state.table),
            (std::vector<std::string>{"QQ1AA", "DL5QQA", "G4QQZ", "QQ7ABCD", "DL5QQA"}));
  EXPECT_EQ(state.table.dropped, 0);
}

TEST(RequestReader, RequestWithoutCallSigns) {
  RequestState state =
      readFile("SP KIVLO < QQ2BB\n, \nPlease send me what you have.\r\n \t\r\n\n/EX\n");
  EXPECT_EQ(state.table.count, 0);
  EXPECT_EQ(state.table.dropped, 0);
}

TEST(RequestReader, ReadsPastEndMarker) {
  RequestState state = readFile(
      "SP KIVLO < QQ1AA\r\nQQ1AA\r\nR:261222/0400Z @:QQ8BBS.#X.EU\r\nR:261222/0300Z "
      "@:QQ7BBS\r\n\r\n"
      "/EX\r\nqq2gh\r\n");
  EXPECT_EQ(entries(state.table), (std::vector<std::string>{"QQ1AA", "QQ2GH"}));
}

TEST(RequestReader, OriginLineOfAForwardedRequest) {
  // As the BBS writes a request relayed over two hops: the R: lines first, newest first, then an
  // empty line and the From: and To: lines of the originating FBB.
  RequestState state = readFile(
      "SP KIVLO < QQ9MA\nQQ3AB\n"
      "R:261224/0334Z @:QQ0RMT.#NRW.DEU.EU #:111 [Testville] $:3000_QQ0FAR\r\n"
      "R:261224/0900Z @:QQ0FAR.#BAY.DEU.EU #:3000 [Fartown] $:3000_QQ0FAR\r\n\r\n"
      "From: QQ9MA@QQ0FAR.#BAY.DEU.EU\r\nTo  : KIVLO@QQ0BBS\r\n\r\nqq5ef\r\n\n/EX\n");
  EXPECT_EQ(std::string(state.originLine.view()),
            "R:261224/0900Z @:QQ0FAR.#BAY.DEU.EU #:3000 [Fartown] $:3000_QQ0FAR");
  EXPECT_EQ(entries(state.table), (std::vector<std::string>{"QQ3AB", "QQ5EF"}));

  // R: lines that do not open the body are not the origin.
  state = readFile("SP KIVLO < QQ1AA\nQQ3AB\nqq5ef\r\nR:261224/0334Z @:QQ0RMT\r\n\n/EX\n");
  EXPECT_EQ(std::string(state.originLine.view()), "");

  // A file read into a state that holds an origin line and a closed block starts afresh.
  Scratch scratch;
  scratch.write("local.in", "SP KIVLO < QQ1AA\nQQ3AB\n");
  scratch.write("forwarded.in", "SP KIVLO < QQ1AA\nQQ3AB\nR:1 @:QQ0RMT\r\n");
  state.originLine = "R:1 @:QQ0OLD";
  state.originBlockOpen = false;
  readRequestFile(state, scratch.path("local.in"));
  EXPECT_EQ(std::string(state.originLine.view()), "");
  state.originBlockOpen = false;
  readRequestFile(state, scratch.path("forwarded.in"));
  EXPECT_EQ(std::string(state.originLine.view()), "R:1 @:QQ0RMT");
  EXPECT_EQ(takeError(), 0);
}

TEST(RequestReader, LongLinesAreCut) {
  // A "<" beyond character 90 of the header is not found; the subject counts its first 200
  // characters only, so the token that starts at character 199 keeps 2 characters. An entry
  // keeps 90 characters.
  std::string header = std::string(95, 'x') + "< QQ1AA";
  std::string subject = std::string(197, 'A') + " QQ1AAXX QQ2BB";
  RequestState state = readFile(header + "\r\n" + subject + "\r\n");
  EXPECT_EQ(std::string(state.senderField.view()), "      ");
  EXPECT_EQ(entries(state.table), (std::vector<std::string>{"~" + std::string(90, 'A'), "~QQ"}));
}

TEST(RequestReader, MoreThanFiftyFromSubjectAndBody) {
  std::string subject;
  for (int i = 0; i < 40; ++i) subject += "K" + std::to_string(i) + " ";
  std::string body;
  for (int i = 0; i < 30; ++i) body += "W" + std::to_string(i) + "\r\n";
  RequestState state = readFile("SP KIVLO < QQ1AA\n" + subject + "\n" + body);
  // 40 pieces (the empty one after the last blank adds nothing), then 10 body lines fill the
  // table.
  EXPECT_EQ(state.table.count, 50);
  EXPECT_EQ(state.table.dropped, 20);
  EXPECT_EQ(std::string(state.table.entries[40].view()), "W0");
  EXPECT_EQ(std::string(state.table.entries[49].view()), "W9");
}

}  // namespace
