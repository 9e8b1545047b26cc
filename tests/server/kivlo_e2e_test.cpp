// kivlo end to end: the built server on fixture directories, comparing the outbound file, stdout
// and the exit status byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>

#include "tests/support/scratch.h"

namespace {

const std::string kOpening =
    "TAVRO DX Search Results\r\nKIVLO 1.0 - DX information server for the F6FBB BBS\r\n \r\n";
const std::string kReportLine = "Runtime error ([0-9]{3}) at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n";

// A BBS request as the BBS writes it: bare LF after the header and the title, CR LF after each
// body line, then an empty line, "/EX" and LF.
std::string request(const std::string& sender, const std::string& subject,
                    const std::string& body = "") {
  return "SP KIVLO < " + sender + "\n" + subject + "\n" + body + "\n/EX\n";
}

std::string notFound(const std::string& call) { return "\r\n" + call + " - not found.\r\n\r\n"; }

// What stands in the outbound file in place of a reply that a failure of the database cut short.
std::string failureReply(const std::string& sendLine) {
  return sendLine +
         "\r\nTAVRO DX Search Results\r\n"
         "The DX service could not answer this request; the sysop has been told.\r\n/EX\r\n";
}

class Kivlo : public testing::Test {
 protected:
  void SetUp() override {
    scratch_.buildDatabase("db",
                           "QQ1AA First line|second line|\n"
                           "QQ2BB Open last line\n"
                           "DL5QQA Near the coast|\n");
    config("mail.in");
  }

  void config(const std::string& outbound, const std::string& route = "WW",
              const std::string& from = "QQ0ZZ") {
    scratch_.write("kivlo.cfg", scratch_.path("db") + "\r\n" + outbound + "\r\n" + route + "\r\n" +
                                    from + "\r\n");
  }

  RunResult serve(const std::string& requestBytes, const RunOptions& options = {}) {
    scratch_.write("request.in", requestBytes);
    return scratch_.run("kivlo", {scratch_.path("request.in")}, options);
  }

  Scratch scratch_;
};

TEST_F(Kivlo, ReplyForOneMissingCallSign) {
  RunResult result = serve(request("QQ1AA", "QQ3CC"));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(scratch_.read("mail.in"),
            "SP QQ1AA  @ WW     < QQ0ZZ\r\n" + kOpening + notFound("QQ3CC") + "/EX\r\n");
}

TEST_F(Kivlo, RepliesAppendOneAfterAnother) {
  ASSERT_EQ(serve(request("QQ1AA", "qq1aa")).status, 0);
  std::string first = scratch_.read("mail.in");
  EXPECT_EQ(first, "SP QQ1AA  @ WW     < QQ0ZZ\r\n" + kOpening +
                       "\r\nInfo on: QQ1AA\r\nFirst line\r\nsecond line\r\n/EX\r\n");
  ASSERT_EQ(serve(request("QQ5XY", "X", "dl5qqa\r\n")).status, 0);
  EXPECT_EQ(scratch_.read("mail.in"), first + "SP QQ5XY  @ WW     < QQ0ZZ\r\n" + kOpening +
                                          "\r\nInfo on: DL5QQA\r\nNear the coast\r\n/EX\r\n");
}

TEST_F(Kivlo, OpenLastLineIsEndedBeforeEndMarker) {
  ASSERT_EQ(serve(request("QQ1AA", "QQ2BB")).status, 0);
  EXPECT_EQ(scratch_.read("mail.in"), "SP QQ1AA  @ WW     < QQ0ZZ\r\n" + kOpening +
                                          "\r\nInfo on: QQ2BB\r\nOpen last line\r\n/EX\r\n");
}

// What another run left open at the end of the outbound file is ended before the reply, so that
// the BBS reads the reply as a message of its own; the bytes that stand there are never changed,
// and standard error says what was done, naming the file.
TEST_F(Kivlo, WhatAnotherRunLeftOpenIsEndedBeforeTheReply) {
  const std::string reply =
      "SP QQ1AA  @ WW     < QQ0ZZ\r\n" + kOpening + notFound("QQ3CC") + "/EX\r\n";
  const std::string whole = "SP QQ5EE  @ WW     < QQ0ZZ\r\nTAVRO DX Search Results\r\n/EX\r\n";
  const std::string killed = "SP QQ7ZZ  @ WW     < QQ0ZZ\r\nTAVRO DX Search Results\r\nKIV";
  const std::string file = "kivlo: outbound file " + scratch_.path("mail.in") +
                           " (from line 2 of " + scratch_.path("kivlo.cfg") + ")";
  const std::string messageLine = file +
                                  " ended in a message without \"/EX\" (a run that was stopped "
                                  "half-way); ended it with \"/EX\" before this reply\n";
  const std::string lineLine =
      file + " ended in a line without a line end; ended that line before this reply\n";
  // A message whose send line stands far back, behind more than one block of its text.
  std::string longBody;
  while (longBody.size() < 10000) longBody += "a line of a long reply\r\n";
  // A file longer than what is read of it is judged by its end alone, where no message is open.
  std::string noSendLine = "SP QQ9ZZ < SYSOP\r\nT\r\n";
  while (noSendLine.size() <= (5u << 20)) noSendLine += "no send line here\r\n";
  const std::string ours = "SP QQ7ZZ  @ WW     < QQ0ZZ\r\n";
  struct Case {
    const char* name;
    std::string before;
    std::string closing;
    std::string errors;
  } cases[] = {
      {"whole replies", whole + whole, "", ""},
      {"a reply cut in a line", whole + killed, "\r\n/EX\r\n", messageLine},
      {"a reply cut after a line end", whole + killed + "\r\n", "/EX\r\n", messageLine},
      {"a reply cut after a CR", whole + killed + "\r", "\n/EX\r\n", messageLine},
      {"a reply cut in its /EX", whole + ours + "x\r\n/E", "\r\n/EX\r\n", messageLine},
      {"a reply cut in its last line end", whole + ours + "x\r\n/EX", "\r\n", lineLine},
      // The BBS takes the line after a send line as its title, whatever it holds.
      {"a reply cut after its send line", whole + ours, "TAVRO DX Search Results\r\n/EX\r\n",
       messageLine},
      {"text without a line end after a reply", whole + "junk", "\r\n", lineLine},
      {"a send line more than a block back", whole + ours + longBody, "/EX\r\n", messageLine},
      {"more than is read of the file", noSendLine, "", ""},
  };
  for (const Case& c : cases) {
    scratch_.write("mail.in", c.before);
    RunResult result = serve(request("QQ1AA", "QQ3CC"));
    EXPECT_EQ(result.status, 0) << c.name;
    EXPECT_EQ(result.errors, c.errors) << c.name;
    std::string after = scratch_.read("mail.in");
    EXPECT_TRUE(after == c.before + c.closing + reply)
        << c.name << ": " << after.substr(c.before.size() > 200 ? c.before.size() - 200 : 0);
  }
}

TEST_F(Kivlo, EndOfFileMarkIsCutOnlyNearTheEnd) {
  const std::string reply =
      "SP QQ1AA  @ WW     < QQ0ZZ\r\n" + kOpening + notFound("QQ3CC") + "/EX\r\n";
  const std::string old = "old reply\r\n/EX\r\n";
  struct Case {
    std::string before;
    std::string after;
  } cases[] = {
      {old + "\x1a", old},
      {old + "\x1a\r\n\x1a", old},
      // A mark with text after it is no padding: it stays. The BBS loses the rest of a piece after
      // a Ctrl-Z, and would lose the reply's send line with it: the open line is ended first.
      {old + "\x1a" + "junk", old + "\x1a" + "junk\r\n"},
      {old + "\x1a" + std::string(200, 'x'), old + "\x1a" + std::string(200, 'x') + "\r\n"},
  };
  for (const Case& c : cases) {
    scratch_.write("mail.in", c.before);
    ASSERT_EQ(serve(request("QQ1AA", "QQ3CC")).status, 0);
    EXPECT_EQ(scratch_.read("mail.in"), c.after + reply)
        << "outbound file of " << c.before.size() << " bytes";
  }
}

TEST_F(Kivlo, EmptyOutboundPathWritesTheReplyToStandardOutput) {
  config("");
  RunResult result = serve(request("QQ1AA", "QQ3CC"));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output,
            "SP QQ1AA  @ WW     < QQ0ZZ\r\n" + kOpening + notFound("QQ3CC") + "/EX\r\n");
}

TEST_F(Kivlo, SendLineFields) {
  // A short route is padded to six characters; an empty from field leaves " < " at the end;
  // control bytes of the sender become "?".
  config("mail.in", "QQ0BBS.#TST.EU", "");
  ASSERT_EQ(serve(std::string("SP KIVLO < Q\x1b\x7f"
                              "1AA\nQQ3CC\n"))
                .status,
            0);
  EXPECT_EQ(scratch_.read("mail.in").substr(0, 31), "SP Q??1AA @ QQ0BBS.#TST.EU < \r\n");
}

TEST_F(Kivlo, RequestInTheUsersStyle) {
  // A comma and a blank in the title, an indented body line with a trailing blank: every call
  // sign asked for is answered, and nothing else. A body line of 7 characters once trimmed is
  // a call sign too; the greeting and the signature are not.
  ASSERT_EQ(serve(request("QQ5XY", "QQ1AA, dl5qqa",
                          "Hello there,\r\n  qq2bb \r\n\tQQ7ABCD\r\n\r\n73 de QQ5XY\r\n"))
                .status,
            0);
  EXPECT_EQ(scratch_.read("mail.in"), "SP QQ5XY  @ WW     < QQ0ZZ\r\n" + kOpening +
                                          "\r\nInfo on: QQ1AA\r\nFirst line\r\nsecond line\r\n"
                                          "\r\nInfo on: DL5QQA\r\nNear the coast\r\n"
                                          "\r\nInfo on: QQ2BB\r\nOpen last line" +
                                          notFound("QQ7ABCD") + "/EX\r\n");
}

TEST_F(Kivlo, LoneSevenCharacterCallSignInTheTitle) {
  ASSERT_EQ(serve(request("QQ5XY", "qq7abcd")).status, 0);
  EXPECT_EQ(scratch_.read("mail.in"),
            "SP QQ5XY  @ WW     < QQ0ZZ\r\n" + kOpening + notFound("QQ7ABCD") + "/EX\r\n");
}

TEST_F(Kivlo, RequestWithoutCallSignsIsToldHowToAsk) {
  const std::string help =
      "\r\nNo call sign found: put call signs in the title, separated by blanks or commas, or one "
      "to a line in "
      "the text.\r\n/EX\r\n";
  // A title of one character, or of separators alone; body lines that are long, or blank.
  const std::pair<std::string, std::string> cases[] = {
      {"?", "Which stations do you know about?\r\n"},
      {", ,", " \t \r\n\r\n"},
      {"", ""},
  };
  for (const auto& [subject, body] : cases) {
    std::filesystem::remove(scratch_.path("mail.in"));
    ASSERT_EQ(serve(request("QQ5XY", subject, body)).status, 0);
    EXPECT_EQ(scratch_.read("mail.in"), "SP QQ5XY  @ WW     < QQ0ZZ\r\n" + kOpening + help)
        << "subject '" << subject << "'";
  }
}

TEST_F(Kivlo, ReplyToAForwardedRequestGoesToTheBbsOfOrigin) {
  // A request relayed over two hops, as the BBS writes it: the last R: line of the opening block
  // names the BBS where it was written, and the reply is addressed there, not to line 3.
  config("mail.in", "QQ0BBS", "KIVLO");
  RunResult result =
      serve(request("QQ9MA", "QQ3CC",
                    "R:261224/0334Z @:QQ0RMT.#NRW.DEU.EU #:111 [Testville] $:3000_QQ0FAR\r\n"
                    "R:261224/0900Z @:QQ0FAR.#BAY.DEU.EU #:3000 [Fartown] $:3000_QQ0FAR\r\n\r\n"
                    "From: QQ9MA@QQ0FAR.#BAY.DEU.EU\r\nTo  : KIVLO@QQ0BBS\r\n"));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(scratch_.read("mail.in"), "SP QQ9MA  @ QQ0FAR.#BAY.DEU.EU < KIVLO\r\n" + kOpening +
                                          notFound("QQ3CC") + "/EX\r\n");

  // The BID-only form of other BBS programs; a malformed address, and R: lines that do not open
  // the body, leave line 3.
  const std::pair<std::string, std::string> cases[] = {
      {"R:261224/0334Z 4711@QQ0FAR.#BAY.DEU.EU LinBPQ\r\n\r\n",
       "SP QQ9MA  @ QQ0FAR.#BAY.DEU.EU < KIVLO\r\n"},
      {"R:261224/0334Z @:QQ0FARAWAY.#BAY.DEU.EU\r\n\r\n", "SP QQ9MA  @ QQ0BBS < KIVLO\r\n"},
      {"R:261224/0334Z @:<QQ0FAR\r\n\r\n", "SP QQ9MA  @ QQ0BBS < KIVLO\r\n"},
      {"Hello there\r\nR:261224/0334Z @:QQ0FAR.#BAY.DEU.EU\r\n", "SP QQ9MA  @ QQ0BBS < KIVLO\r\n"},
  };
  for (const auto& [body, sendLine] : cases) {
    scratch_.write("mail.in", "");
    ASSERT_EQ(serve(request("QQ9MA", "QQ3CC", body)).status, 0) << body;
    EXPECT_EQ(scratch_.read("mail.in"), sendLine + kOpening + notFound("QQ3CC") + "/EX\r\n")
        << body;
  }
}

TEST_F(Kivlo, EmptyLineThreeWritesNoRouteField) {
  // Six blanks after "@" would make the BBS drop the reply; without the field it routes it as
  // for its own call.
  config("mail.in", "", "KIVLO");
  ASSERT_EQ(serve(request("QQ1AA", "QQ3CC")).status, 0);
  EXPECT_EQ(scratch_.read("mail.in"),
            "SP QQ1AA  < KIVLO\r\n" + kOpening + notFound("QQ3CC") + "/EX\r\n");

  // A forwarded request still names its BBS of origin.
  scratch_.write("mail.in", "");
  ASSERT_EQ(
      serve(request("QQ9MA", "QQ3CC", "R:261224/0334Z @:QQ0RMT.#NRW.DEU.EU #:111\r\n\r\n")).status,
      0);
  EXPECT_EQ(scratch_.read("mail.in"), "SP QQ9MA  @ QQ0RMT.#NRW.DEU.EU < KIVLO\r\n" + kOpening +
                                          notFound("QQ3CC") + "/EX\r\n");
}

TEST_F(Kivlo, MoreThanFiftyCallSignsGetANotice) {
  std::string body;
  for (int i = 0; i < 60; ++i) body += "QQ" + std::to_string(i) + "\r\n";
  ASSERT_EQ(serve(request("QQ1AA", "x", body)).status, 0);
  std::string expected = "SP QQ1AA  @ WW     < QQ0ZZ\r\n" + kOpening;
  for (int i = 0; i < 50; ++i) expected += notFound("QQ" + std::to_string(i));
  expected +=
      "\r\nOnly the first 50 call signs of a request are looked up; 10 left out.\r\n/EX\r\n";
  EXPECT_EQ(scratch_.read("mail.in"), expected);
}

TEST_F(Kivlo, EndsOfRunWithoutAReply) {
  // Each case: what is set up, the arguments, the status, stdout as a pattern.
  struct Case {
    const char* name;
    std::function<void(Scratch&)> setUp;
    std::string argument;  // relative to the scratch directory; empty for none
    int status;
    std::string output;
    std::string outbound = "old\r\n/EX\r\n";  // the outbound file afterwards
  } cases[] = {
      {"no argument", [](Scratch&) {}, "", 1,
       "KIVLO 1\\.0 - DX information server for the F6FBB BBS\r\n"
       "KIVLO is a server for the F6FBB BBS program for use with the database\r\n"
       "included with the program\\. \r\n"
       "This program has to be run as a server under FBB, not DOS\\.\r\n"},
      {"no configuration", [](Scratch& s) { std::filesystem::remove(s.path("kivlo.cfg")); },
       "request.in", 3, ""},
      {"missing request file", [](Scratch& s) { std::filesystem::remove(s.path("request.in")); },
       "request.in", 2, "Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n"},
      {"request file in a missing directory", [](Scratch&) {}, "nowhere/request.in", 3,
       "Runtime error 003 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n"},
      // The request was read and the outbound file works: the requester is told.
      {"missing dx.dat", [](Scratch& s) { std::filesystem::remove(s.path("db/dx.dat")); },
       "request.in", 2, "Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n",
       "old\r\n/EX\r\n" + failureReply("SP QQ1AA  @ WW     < QQ0ZZ")},
      {"missing outbound directory",
       [](Scratch& s) {
         s.write("kivlo.cfg",
                 s.path("db") + "\r\n" + s.path("nowhere/mail.in") + "\r\nWW\r\nX\r\n");
       },
       "request.in", 105, "Runtime error 105 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n"},
  };
  for (const Case& c : cases) {
    Scratch scratch;
    scratch.buildDatabase("db", "QQ1AA First line|\n");
    scratch.write("kivlo.cfg", scratch.path("db") + "\r\nmail.in\r\nWW\r\nQQ0ZZ\r\n");
    scratch.write("mail.in", "old\r\n/EX\r\n");
    scratch.write("request.in", request("QQ1AA", "QQ1AA"));
    c.setUp(scratch);
    std::vector<std::string> arguments;
    if (!c.argument.empty()) arguments.push_back(scratch.path(c.argument));
    RunResult result = scratch.run("kivlo", arguments);
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_TRUE(std::regex_match(result.output, std::regex(c.output)))
        << c.name << ": " << result.output;
    EXPECT_EQ(scratch.read("mail.in"), c.outbound) << c.name;
    EXPECT_FALSE(scratch.exists("nowhere")) << c.name;
  }
}

TEST_F(Kivlo, ReadOnlyOutboundFileIsLeftAlone) {
  scratch_.write("mail.in", "old\r\n/EX\r\n", 0444);
  RunOptions nobody;
  nobody.asNobody = true;
  RunResult result = serve(request("QQ1AA", "QQ1AA"), nobody);
  EXPECT_EQ(result.status, 105);
  EXPECT_TRUE(std::regex_match(result.output, std::regex(kReportLine))) << result.output;
  EXPECT_EQ(scratch_.read("mail.in"), "old\r\n/EX\r\n");
}

TEST_F(Kivlo, FatalErrorPartWayPutsTheFailureReplyInPlace) {
  // The third call sign's scan reaches an incomplete last record: error 100 after two reports
  // were written. The outbound file must keep exactly its old bytes, end-of-file mark included
  // when it stood far from the end, with its open last line ended, and then the failure reply
  // instead of the reports.
  scratch_.write("db/dx.dat", scratch_.read("db/dx.dat") + std::string(100, 'x'));
  scratch_.write("db/idx/Q/QQ.idx", "0\r\n99\r\n");
  const std::string old = "earlier reply\r\n/EX\r\n\x1a" + std::string(300, 'y');
  scratch_.write("mail.in", old);
  RunResult result = serve(request("QQ1AA", "x", "dl5qqa\r\nqq1aa\r\nqq9zz\r\n"));
  EXPECT_EQ(result.status, 100);
  EXPECT_TRUE(std::regex_match(result.output,
                               std::regex("Runtime error 100 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")))
      << result.output;
  EXPECT_EQ(scratch_.read("mail.in"), old + "\r\n" + failureReply("SP QQ1AA  @ WW     < QQ0ZZ"));
}

TEST_F(Kivlo, FatalErrorInANewOutboundFileLeavesOnlyTheFailureReply) {
  std::filesystem::remove(scratch_.path("db/idx/D/DL5.idx"));
  scratch_.write("db/idx/D/DL5.idx", "12abc\r\n");
  RunResult result = serve(request("QQ1AA", "QQ1AA", "dl5qqa\r\n"));
  EXPECT_EQ(result.status, 106);
  EXPECT_EQ(scratch_.read("mail.in"), failureReply("SP QQ1AA  @ WW     < QQ0ZZ"));
}

// A reply longer than the 64 KiB that kivlo writes at once: it goes out in pieces and arrives
// whole; when a lookup after the first piece fails, all of it is cut back and the failure reply
// stands in its place.
TEST(KivloLongReply, GoesOutWholeOrIsCutBackWhole) {
  std::string source;
  std::string text(140, 'x');
  for (int i = 0; i < 9; ++i) source += "QQ9LR " + text + "|\n";
  source += "DL5QQA Near the coast|\n";
  std::string body;
  for (int i = 0; i < 48; ++i) body += "qq9lr\r\n";
  std::string reports;
  for (int i = 0; i < 49; ++i) {
    for (int r = 0; r < 9; ++r) reports += "\r\nInfo on: QQ9LR\r\n" + text + "\r\n";
  }
  const std::string old = "SP QQ5EE  @ WW     < QQ0ZZ\r\nTAVRO DX Search Results\r\n/EX\r\n";
  const std::string sendLine = "SP QQ1AA  @ WW     < QQ0ZZ";
  for (bool failing : {false, true}) {
    SCOPED_TRACE(failing ? "the last lookup fails" : "every lookup works");
    Scratch scratch;
    scratch.buildDatabase("db", source);
    if (failing) scratch.write("db/idx/D/DL5.idx", "12abc\r\n");
    scratch.write("kivlo.cfg", scratch.path("db") + "\r\nmail.in\r\nWW\r\nQQ0ZZ\r\n");
    scratch.write("mail.in", old);
    scratch.write("request.in", request("QQ1AA", "QQ9LR", body + "dl5qqa\r\n"));
    RunResult result = scratch.run("kivlo", {scratch.path("request.in")});
    std::string reply =
        sendLine + "\r\n" + kOpening + reports + "\r\nInfo on: DL5QQA\r\nNear the coast\r\n/EX\r\n";
    ASSERT_GT(reply.size(), 65536u);
    if (failing) {
      EXPECT_EQ(result.status, 106);
      EXPECT_EQ(scratch.read("mail.in"), old + failureReply(sendLine));
    } else {
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(scratch.read("mail.in"), old + reply);
    }
  }
}

// Call signs as users write them: the words of a title and of body lines, punctuation and SSIDs,
// words that are no call signs, a key the sysop stored, long call signs asked for in full.
TEST(KivloWords, CallSignsAsUsersWriteThem) {
  Scratch scratch;
  // The long calls as dxdb build --long-calls stores them: under their first 7 characters, with
  // the whole call and ": " opening the text.
  scratch.buildDatabase("db",
                        "W1AW ARRL headquarters|\n"
                        "3B8CW Mauritius|\n"
                        "9M2TO West Malaysia|\n"
                        "DL5A Op Alf|\n"
                        "HELP Put call signs in the title|\n"
                        "3B8/OK1 3B8/OK1BIL: QSL via OK1BIL|\n"
                        "VE7ACN/ VE7ACN/7: QSL direct|\n"
                        "VE7ACN/ VE7ACN/VE1: QSL via VE1XX|\n"
                        "VE7ACN/ VE7ACN/VE2\n");
  scratch.write("kivlo.cfg", scratch.path("db") + "\r\nmail.in\r\nWW\r\nQQ0ZZ\r\n");
  auto info = [](const std::string& call, const std::string& text) {
    return "\r\nInfo on: " + call + "\r\n" + text + "\r\n";
  };
  const std::string w1aw = info("W1AW", "ARRL headquarters");
  const std::string cw = info("3B8CW", "Mauritius");
  const std::string to = info("9M2TO", "West Malaysia");
  const std::string dl5a = info("DL5A", "Op Alf");
  const std::string help = info("HELP", "Put call signs in the title");
  const std::string helpLine =
      "\r\nNo call sign found: put call signs in the title, separated by blanks or commas, or one "
      "to a line in the text.\r\n";
  // The last text is left open, and the line end before "/EX" ends it.
  const std::string allVe7acn = info("VE7ACN/", "VE7ACN/7: QSL direct") +
                                info("VE7ACN/", "VE7ACN/VE1: QSL via VE1XX") +
                                info("VE7ACN/", "VE7ACN/VE2");
  std::string sixtyCalls;
  std::string sixtyNotFound;
  for (int line = 0; line < 6; ++line) {
    for (int i = 0; i < 10; ++i) {
      std::string call = "QQ" + std::to_string(line) + "A" + std::to_string(i);
      sixtyCalls += call + (i < 9 ? " " : "\r\n");
      if (line * 10 + i < 50) sixtyNotFound += notFound(call);
    }
  }
  struct Case {
    const char* name;
    std::string subject;
    std::string body;  // body lines, each ended by CR LF
    std::string reports;
  } cases[] = {
      {"punctuation after a call sign in the title", "W1AW. 3b8cw? 9m2to,", "", w1aw + cw + to},
      {"an SSID", "dl5a-1 DL5A-15!", "", dl5a + dl5a},
      {"a call sign not found is still told", "QQ9ZZ. W1AW", "", notFound("QQ9ZZ") + w1aw},
      {"title words that are no call signs get no report", "Please DX info W1AW", "", w1aw},
      {"a key the sysop stored is found", "HELP please", "", help},
      {"no call sign and nothing stored: the help line", "Please DX info", "", helpLine},
      {"a body line of call signs", "x", "9M2TO DL5A\r\n", to + dl5a},
      {"a body line of call signs with commas and punctuation", "x",
       "9m2to, dl5a.\r\nW1AW,3B8CW\r\n", to + dl5a + w1aw + cw},
      {"a body line with any other word is passed over", "x",
       "Please look up W1AW\r\nW1AW and DL5A\r\n", helpLine},
      {"a signature is no call sign", "W1AW", "73\r\n73 de QQ5XY\r\n", w1aw},
      {"a short body line that is a stored key", "x", "help\r\n", help},
      {"a long call alone on a body line gets its own record", "x", "3B8/OK1BIL\r\n",
       info("3B8/OK1BIL", "QSL via OK1BIL")},
      {"a long call in full gets its own records alone", "VE7ACN/VE1", "",
       info("VE7ACN/VE1", "QSL via VE1XX")},
      {"a long call stored without text", "ve7acn/ve2?", "", "\r\nInfo on: VE7ACN/VE2\r\n"},
      {"a long call without a record of its own gets all under its first 7", "VE7ACN/VE3", "",
       allVe7acn},
      {"the first 7 asked for get all", "VE7ACN/", "", allVe7acn},
      {"a long call with no record at all", "QQ1CDEFGH", "", notFound("QQ1CDEF")},
      {"body lines of call signs fill the 50 entries, then the notice", "x", sixtyCalls,
       sixtyNotFound +
           "\r\nOnly the first 50 call signs of a request are looked up; 10 left out.\r\n"},
      {"the natural request", "Please DX info W1AW. 3b8cw?", "9M2TO DL5A\r\n3B8/OK1BIL\r\n73\r\n",
       w1aw + cw + to + dl5a + info("3B8/OK1BIL", "QSL via OK1BIL")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch.write("mail.in", "");
    scratch.write("request.in", request("QQ5XY", c.subject, c.body));
    RunResult result = scratch.run("kivlo", {scratch.path("request.in")});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(scratch.read("mail.in"),
              "SP QQ5XY  @ WW     < QQ0ZZ\r\n" + kOpening + c.reports + "/EX\r\n");
  }
}

}  // namespace
