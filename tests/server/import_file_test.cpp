// kivlo among the other writers of the BBS's import file, judged by what the BBS imports from it
// (the reader of server/import_reader.h): after a run, every message that was already whole is
// imported unchanged, a message a killed kivlo run left open is closed, and one more message
// follows, to the requester, with exactly the reports; no text in the database can end it early
// or forge another, and another program's message is never entered.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/import_messages.h"
#include "tests/support/scratch.h"

namespace {

const std::string kSendLine = "SP QQ1AA  @ WW     < QQ0ZZ";
const std::string kTitle = "TAVRO DX Search Results";
const std::string kName = "KIVLO 1.0 - DX information server for the F6FBB BBS";
const std::string kBulletin = "SP QQ9ZZ < SYSOP\r\nBulletin from cron\r\nline one\r\n";

std::string request(const std::string& subject) {
  return "SP KIVLO < QQ1AA\n" + subject + "\n\n/EX\n";
}

// The text of the reply to QQ1AA as the BBS stores it.
ImportedMessage reply(const std::string& reports) {
  return {kSendLine, kTitle, kName + "\r\n \r\n" + reports};
}

class ImportFile : public testing::Test {
 protected:
  void SetUp() override {
    // A text that ends a message 79 bytes into a line and forges a private message after it.
    forged_ = std::string(79, 'x') +
              "/EX|SP QQ9ZZ < SYSOP|Forged title|This was not written by the sysop";
    scratch_.buildDatabase("db", "QQ4XX " + forged_ + "\nQQ2BB Short text|\n");
    scratch_.write("kivlo.cfg", scratch_.path("db") + "\r\nmail.in\r\nWW\r\nQQ0ZZ\r\n");
  }

  RunResult serve(const std::string& subject) {
    scratch_.write("request.in", request(subject));
    return scratch_.run("kivlo", {scratch_.path("request.in")});
  }

  Scratch scratch_;
  std::string forged_;
};

TEST_F(ImportFile, ARecordTextCanNeitherEndTheReplyNorForgeAMessage) {
  const std::string before = "SP QQ5EE < QQ0ZZ\r\nT\r\nx\r\n/EX\r\n";
  scratch_.write("mail.in", before);
  ASSERT_EQ(serve("QQ4XX").status, 0);
  std::vector<ImportedMessage> messages = importedMessages(scratch_.read("mail.in"));
  // The requester reads the whole text, the "/" that would end the message 79 bytes into its
  // line shown as "?"; the BBS imports no other message.
  const std::string text = std::string(79, 'x') +
                           "?EX\r\nSP QQ9ZZ < SYSOP\r\nForged title\r\nThis was not written by "
                           "the sysop\r\n";
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], importedMessages(before)[0]);
  EXPECT_EQ(messages[1], reply("\r\nInfo on: QQ4XX\r\n" + text));
}

// Whatever the file ends in, the BBS imports what it imported before, the end of a kivlo message
// left open, and the reply.
TEST_F(ImportFile, WhatStoodBeforeIsImportedUnchangedAndTheReplyWhole) {
  const std::string ours = kSendLine + "\r\n";
  const struct {
    const char* name;
    std::string before;
    bool closesOurs;
  } cases[] = {
      {"nothing", "", false},
      {"whole messages", kBulletin + "/EX\r\n" + kBulletin + "/ex\r\n", false},
      {"a message ended 79 bytes into a line", kBulletin + std::string(79, 'y') + "/EX\r\n", false},
      {"a Ctrl-Z line and a message after it",
       kBulletin + "\x1a\r\n/EX\r\nSP QQ8YY < SYSOP\r\nT2\r\nb\r\n/EX\r\n", false},
      {"padding after a message", kBulletin + "/EX\r\n\x1a\x1a", false},
      {"a line of junk without a line end", kBulletin + "/EX\r\njunk", false},
      {"a send line 78 bytes into junk", std::string(78, 'z') + "SP QQ3CC < QQ0BBS\r\n", false},
      {"our reply cut after its send line", ours, true},
      {"our reply cut in its title", ours + "TAVRO D", true},
      {"our reply cut in a text",
       ours + kTitle + "\r\n" + kName + "\r\n \r\n\r\nInfo on: QQ2BB\r\nSh", true},
      {"our reply cut after a CR", ours + kTitle + "\r\nx\r", true},
      {"our reply cut in its /EX", ours + kTitle + "\r\nx\r\n/E", true},
      {"our reply cut 79 bytes into a line", ours + kTitle + "\r\n" + std::string(79, 'q'), true},
  };
  for (const auto& c : cases) {
    scratch_.write("mail.in", c.before);
    RunResult result = serve("QQ2BB");
    ASSERT_EQ(result.status, 0) << c.name << ": " << result.errors;
    std::string after = scratch_.read("mail.in");
    std::vector<ImportedMessage> was = importedMessages(c.before);
    std::vector<ImportedMessage> now = importedMessages(after);
    ASSERT_EQ(now.size(), was.size() + (c.closesOurs ? 2 : 1)) << c.name;
    for (std::size_t i = 0; i < was.size(); ++i) EXPECT_EQ(now[i], was[i]) << c.name;
    if (c.closesOurs) {
      EXPECT_EQ(now[was.size()].sendLine, kSendLine) << c.name;
    }
    EXPECT_EQ(now.back(), reply("\r\nInfo on: QQ2BB\r\nShort text\r\n")) << c.name;
    // Nothing that stood in the file was changed: only padding went.
    std::string kept = c.before;
    while (!kept.empty() && (kept.back() == '\x1a')) kept.pop_back();
    EXPECT_EQ(after.substr(0, kept.size()), kept) << c.name;
  }
}

// Another program's message that is still being written is waited for, and the reply follows it.
TEST_F(ImportFile, AnotherProgramsMessageIsFinishedBeforeTheReply) {
  scratch_.write("mail.in", kBulletin);
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::ofstream(scratch_.path("mail.in"), std::ios::app | std::ios::binary) << "line two\r\n";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::ofstream(scratch_.path("mail.in"), std::ios::app | std::ios::binary) << "/EX\r\n";
  });
  RunResult result = serve("QQ2BB");
  writer.join();
  EXPECT_EQ(result.status, 0) << result.errors;
  std::vector<ImportedMessage> now = importedMessages(scratch_.read("mail.in"));
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(now[0], (ImportedMessage{"SP QQ9ZZ < SYSOP", "Bulletin from cron",
                                     "line one\r\nline two\r\n"}));
  EXPECT_EQ(now[1], reply("\r\nInfo on: QQ2BB\r\nShort text\r\n"));
  EXPECT_EQ(result.errors, "");
}

// One that is not written to any more is left as it stands, and no reply is written into it.
TEST_F(ImportFile, AnotherProgramsMessageThatStaysOpenGetsNothingAppended) {
  const std::string before = kBulletin + "no end";
  scratch_.write("mail.in", before);
  RunResult result = serve("QQ2BB");
  EXPECT_EQ(result.status, 32);
  EXPECT_EQ(scratch_.read("mail.in"), before);
  EXPECT_EQ(result.errors, "kivlo: cannot append to outbound file " + scratch_.path("mail.in") +
                               " (from line 2 of " + scratch_.path("kivlo.cfg") +
                               "): it ends in a message that another program has not finished "
                               "(\"SP QQ9ZZ < SYSOP\", not written to for 2 s); the reply was not "
                               "written\n");
}

}  // namespace

namespace {

// A failed run tells the sysop in his mailbox: a private message in the import file, once a
// cause and day, with the diagnostic line that under the BBS goes to /dev/null.
TEST_F(ImportFile, AFailedRunTellsTheSysopOnceACause) {
  scratch_.write("fbb.conf", "callsign = QQ0BBS\nsysop = QQ0SYS\n");
  RunOptions options;
  options.environment["FBBCONF"] = scratch_.path("fbb.conf");
  auto serveWith = [&](const RunOptions& run) {
    scratch_.write("request.in", request("QQ2BB"));
    return scratch_.run("kivlo", {scratch_.path("request.in")}, run);
  };
  std::filesystem::rename(scratch_.path("db/dx.dat"), scratch_.path("db/dx.old"));
  scratch_.write("mail.in", "");
  ASSERT_EQ(serveWith(options).status, 2);
  std::vector<ImportedMessage> now = importedMessages(scratch_.read("mail.in"));
  ASSERT_EQ(now.size(), 2u) << scratch_.read("mail.in");
  EXPECT_EQ(now[0].sendLine, kSendLine);
  const std::string cause =
      "kivlo: cannot open data file " + scratch_.path("db/dx.dat") + ": No such file or directory";
  EXPECT_EQ(now[1],
            (ImportedMessage{"SP QQ0SYS < QQ0ZZ", "KIVLO could not answer a request",
                             "A request of QQ1AA could not be answered. kivlo said:\r\n" + cause +
                                 "\r\nCheck the set-up, as the BBS's user and in its "
                                 "sdir: kivlo --check\r\nThis is told once a day for "
                                 "each cause.\r\n"}));
  // The same cause again: the requester is told, the sysop not again.
  ASSERT_EQ(serveWith(options).status, 2);
  EXPECT_EQ(importedMessages(scratch_.read("mail.in")).size(), 3u);
  // Another cause is told.
  std::filesystem::rename(scratch_.path("db/dx.old"), scratch_.path("db/dx.dat"));
  scratch_.write("db/idx/Q/QQ.idx", "12abc\r\n");
  ASSERT_EQ(serveWith(options).status, 106);
  now = importedMessages(scratch_.read("mail.in"));
  ASSERT_EQ(now.size(), 5u);
  EXPECT_EQ(now[4].sendLine, "SP QQ0SYS < QQ0ZZ");
  // Without a sysop in fbb.conf, nobody to tell.
  scratch_.write("fbb.conf", "callsign = QQ0BBS\n");
  scratch_.write("db/idx/Q/QQ.idx", "1\r\n2x\r\n");
  ASSERT_EQ(serveWith(options).status, 106);
  EXPECT_EQ(importedMessages(scratch_.read("mail.in")).size(), 6u);
}

}  // namespace

namespace {

// A run that answers "not found" where an index file's range runs past the end of dx.dat tells
// the sysop too: the damage, with the line that names the index file.
TEST_F(ImportFile, ADamagedDatabaseIsToldToTheSysop) {
  scratch_.write("fbb.conf", "sysop = QQ0SYS\n");
  scratch_.write("db/idx/Q/QQ.idx", "0\r\n99\r\n");
  RunOptions options;
  options.environment["FBBCONF"] = scratch_.path("fbb.conf");
  scratch_.write("request.in", request("QQ9ZZ"));
  scratch_.write("mail.in", "");
  ASSERT_EQ(scratch_.run("kivlo", {scratch_.path("request.in")}, options).status, 0);
  std::vector<ImportedMessage> now = importedMessages(scratch_.read("mail.in"));
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(now[0], reply("\r\nQQ9ZZ - not found.\r\n\r\n"));
  EXPECT_EQ(now[1].sendLine, "SP QQ0SYS < QQ0ZZ");
  EXPECT_EQ(now[1].text.substr(0, 120),
            ("A request of QQ1AA was answered \"not found\" where the database is damaged. kivlo "
             "said:\r\nkivlo: damaged database: index file " +
             scratch_.path("db/idx/Q/QQ.idx"))
                .substr(0, 120));
}

}  // namespace
