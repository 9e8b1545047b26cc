// The lookup in process, with the call signs a request can carry that no command line can:
// control bytes, NUL and the empty call sign. Which files a lookup opens is watched through the
// system-call table.
#include "database/dx_database.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/pending_error.h"
#include "common/system_calls.h"
#include "tests/support/scratch.h"
#include "tests/support/system_calls_guard.h"

namespace {

using namespace std::string_literals;

// A call sign and the index file name expected for it, relative to the database directory. The
// first character names the subdirectory, and a prefix of one to four characters names the file.
struct PrefixCase {
  std::string callSign;  // upper case
  std::string indexName;
};

TEST(PrefixIndexName, PrefixLengthRule) {
  // Neighbouring prefixes differ in length, so each pair pins one exception: Y21 takes three
  // characters but Y5 two, ZK1 three but ZL two, UB5 three but UC two. A call sign shorter than
  // its prefix would be is used whole, as DL is beside DL5.
  const PrefixCase cases[] = {
      {"DL5QQA", "idx\\D\\DL5.idx"}, {"VE3KQQ", "idx\\V\\VE3K.idx"}, {"VA3QQM", "idx\\V\\VA3Q.idx"},
      {"VY2", "idx\\V\\VY2.idx"},    {"Y21QQI", "idx\\Y\\Y21.idx"},  {"Y51QQ", "idx\\Y\\Y5.idx"},
      {"K1ZZQ", "idx\\K\\K1.idx"},   {"4X1QQO", "idx\\4\\4X.idx"},   {"VE", "idx\\V\\VE.idx"},
      {"K", "idx\\K\\K.idx"},        {"DL", "idx\\D\\DL.idx"},       {"ZK1QQ", "idx\\Z\\ZK1.idx"},
      {"ZL1QQ", "idx\\Z\\ZL.idx"},   {"UB5QQ", "idx\\U\\UB5.idx"},   {"UC5QQ", "idx\\U\\UC.idx"},
      {"VQ9QQ", "idx\\V\\VQ.idx"},   {"HL1QQ", "idx\\H\\HL1.idx"},   {"EA8QQD", "idx\\E\\EA8.idx"},
  };
  for (const PrefixCase& c : cases) {
    EXPECT_EQ(prefixIndexName(c.callSign).view(), c.indexName) << c.callSign;
  }
}

// Where recordingOpenat notes names, or null to note nothing. It is a global because an entry of
// the system-call table is a plain function with no room for state.
std::vector<std::string>* openedNames = nullptr;

int recordingOpenat(int directory, const char* path, int flags, mode_t mode) {
  // The name is noted before the call, so an opening that fails is seen too.
  if (openedNames != nullptr) openedNames->push_back(path);
  // Goes to the real table; through systemCalls it would call itself.
  return realSystemCalls.openat(directory, path, flags, mode);
}

// Fixture that runs one lookup at a time against a small database and returns the report text. The
// database is opened in SetUp, before any recording, so the names noted belong to the lookup
// alone.
class LookupTest : public testing::Test {
 protected:
  void SetUp() override {
    takeError();
    scratch.buildDatabase("db", "QQ1AA Example\n");
    // A record whose call sign holds a control byte, and one with a NUL, under prefix QQ.
    std::string data = scratch.read("db/dx.dat") +
                       rawRecord(
                           "QQ\x01"
                           "A",
                           "ctrl") +
                       rawRecord("QQ\0B"s, "nul");
    scratch.write("db/dx.dat", data);
    // Both numbers belong to the range, so 2 as the last record takes in the records just added.
    scratch.write("db/idx/Q/QQ.idx", "0\r\n2\r\n");
    openDatabase(database, scratch.path("db") + "\\");
    ASSERT_EQ(takeError(), 0);
  }
  void TearDown() override {
    openedNames = nullptr;
    closeDatabase(database);
    takeError();
  }

  // The report of `callSign` and the names opened meanwhile.
  std::string report(const std::string& callSign, std::vector<std::string>* opened = nullptr) {
    TextFile sink;
    createForWriting(sink, scratch.path("report.txt"));
    EXPECT_EQ(takeError(), 0);
    // Set only once the sink has been created, which keeps the sink's own name out of the list.
    openedNames = opened;
    {
      SystemCallsGuard guard;
      systemCalls.openat = recordingOpenat;
      lookUpCallSign(database, BoundedString<7>(callSign), sink);
    }
    // The list belongs to the caller, so the pointer must not outlive this call.
    openedNames = nullptr;
    close(sink);
    EXPECT_EQ(takeError(), 0);
    return scratch.read("report.txt");
  }

  Scratch scratch;
  DxDatabase database;
};

struct ReportCase {
  std::string callSign;
  std::string report;
};

TEST_F(LookupTest, ControlBytesInACallSignAreShownAsQuestionMarks) {
  // The question mark is for display only: the search compares the real bytes, which is why
  // QQ\x01A is still found and gives "ctrl". Letters are raised to upper case first. Bytes such as
  // \xe9 are shown unchanged, and a leading tab is not trimmed, so that call sign is not found.
  const ReportCase cases[] = {
      {"qq\x01"
       "a",
       "\r\nInfo on: QQ?A\r\nctrl"},
      {"QQ\0B"s, "\r\nInfo on: QQ?B\r\nnul"},
      {"QQ\n9", "\r\nQQ?9 - not found.\r\n\r\n"},
      {"\tqq1aa", "\r\n?QQ1AA - not found.\r\n\r\n"},
      {"QQ\x1a\x7f", "\r\nQQ?? - not found.\r\n\r\n"},
      {"QQ\xe9", "\r\nQQ\xe9 - not found.\r\n\r\n"},
  };
  for (const ReportCase& c : cases)
    EXPECT_EQ(report(c.callSign), c.report) << "call sign '" << c.callSign << "'";
}

TEST_F(LookupTest, ANotFoundLineNeverBeginsWithTheEndMarker) {
  // The slash gives way to a question mark when the upper-cased call sign begins with /EX,
  // whatever follows. "/E" is too short to match and keeps its slash.
  const ReportCase cases[] = {
      {"/ex", "\r\n?EX - not found.\r\n\r\n"},
      {"/Ex1", "\r\n?EX1 - not found.\r\n\r\n"},
      {"/EXTRA", "\r\n?EXTRA - not found.\r\n\r\n"},
      {"/E", "\r\n/E - not found.\r\n\r\n"},
  };
  for (const ReportCase& c : cases)
    EXPECT_EQ(report(c.callSign), c.report) << "call sign '" << c.callSign << "'";
}

TEST_F(LookupTest, CallSignsThatCannotNameAnIndexFileOpenNothing) {
  // What counts is whether the prefix holds a character unfit for a file name. In VE3/QQ the
  // prefix has four characters, "VE3/", so the slash falls inside it and the lookup ends as not
  // found without opening a file.
  const ReportCase cases[] = {
      {"", "\r\n - not found.\r\n\r\n"},         {"Q\0A"s, "\r\nQ?A - not found.\r\n\r\n"},
      {"\0"s, "\r\n? - not found.\r\n\r\n"},     {"Q/B", "\r\nQ/B - not found.\r\n\r\n"},
      {"Q\\B", "\r\nQ\\B - not found.\r\n\r\n"}, {"/QQ", "\r\n/QQ - not found.\r\n\r\n"},
      {"\\QQ", "\r\n\\QQ - not found.\r\n\r\n"}, {"..", "\r\n.. - not found.\r\n\r\n"},
      {".X", "\r\n.X - not found.\r\n\r\n"},     {"VE3/QQ", "\r\nVE3/QQ - not found.\r\n\r\n"},
  };
  for (const ReportCase& c : cases) {
    std::vector<std::string> opened;
    EXPECT_EQ(report(c.callSign, &opened), c.report) << "call sign '" << c.callSign << "'";
    // The message is evaluated only when the check fails, so front() is never called on an empty
    // list.
    EXPECT_TRUE(opened.empty()) << "call sign '" << c.callSign << "' opened " << opened.front();
  }
}

TEST_F(LookupTest, ASlashAfterThePrefixIsAnOrdinaryCharacter) {
  std::vector<std::string> opened;
  // The prefix here is only "QQ", so the slash lies behind it and the index file is opened as
  // usual.
  EXPECT_EQ(report("QQ/P", &opened), "\r\nQQ/P - not found.\r\n\r\n");
  ASSERT_FALSE(opened.empty());
  // The backslashes of the index name have become slashes, and the path is relative to the
  // database directory.
  EXPECT_EQ(opened.front(), "idx/Q/QQ.idx");
  EXPECT_EQ(opened.size(), 1u) << "the index file opened at once, under its own name";
}

}  // namespace
