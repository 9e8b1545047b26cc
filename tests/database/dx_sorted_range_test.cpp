// Sorted ranges in process: the sorted mark as the index reader takes it, how many reads a
// lookup in a marked range makes (watched through the system-call table), and which read
// failures such a lookup meets.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/dos_error.h"
#include "common/pending_error.h"
#include "common/system_calls.h"
#include "database/dx_database.h"
#include "tests/support/scratch.h"

namespace {

struct MarkCase {
  std::string index;
  PrefixRange range;  // first, last, sorted
};

TEST(SortedMark, IsTheWordSortedAfterTheLastNumberOnItsLine) {
  const MarkCase cases[] = {
      {"0\r\n9 sorted\r\n", {0, 9, true}},
      {"0\r\n9\tsorted \r\n", {0, 9, true}},
      {"0\r\n9   sorted\n", {0, 9, true}},
      {"0\r\n9 sorted", {0, 9, true}},
      {"0\r\n9 sorted\x1a"
       "junk",
       {0, 9, true}},
      {"0\r\n\r\n9 sorted\r\n", {0, 9, true}},  // the last number on a later line
      {"0\r\n9\r\n", {0, 9, false}},
      {"0\r\n9\r\nsorted\r\n", {0, 9, false}},  // a line of its own
      {"0 sorted\r\n9\r\n", {0, 9, false}},     // after the first number
      {"0\r\n9 Sorted\r\n", {0, 9, false}},
      {"0\r\n9 sorted by call sign\r\n", {0, 9, false}},
      {"0\r\n9 unsorted\r\n", {0, 9, false}},
      {"0\r\n9 sorted" + std::string(300, ' ') + "x\r\n", {0, 9, false}},  // cut by the reader
      {"0 9 sorted\r\n", {0, 0, false}},  // the second number is missing
      {"5\r\n$10 sorted\r\n", {5, 16, true}},
  };
  for (const MarkCase& c : cases) {
    Scratch scratch;
    scratch.write("range.idx", c.index);
    Directory directory;
    openDirectory(directory, scratch.path(""));
    ASSERT_EQ(takeError(), 0);
    PrefixRange range;
    ASSERT_TRUE(readPrefixRange(directory, "range.idx", range));
    EXPECT_EQ(takeError(), 0);
    EXPECT_EQ(range.first, c.range.first) << c.index;
    EXPECT_EQ(range.last, c.range.last) << c.index;
    EXPECT_EQ(range.sorted, c.range.sorted) << c.index;
    closeDirectory(directory);
  }
}

// What the read wrappers do: fail with EIO for a read that takes in any byte of record
// `failing`, and count every read and status call.
struct ReadWatch {
  off_t failing = -1;
  int preads = 0;
  int statuses = 0;
};
ReadWatch* watch = nullptr;

ssize_t watchedPread(int fd, void* buffer, std::size_t count, off_t offset) {
  ++watch->preads;
  const off_t bad = watch->failing * 159;
  if (watch->failing >= 0 && offset < bad + 159 && offset + static_cast<off_t>(count) > bad) {
    errno = EIO;
    return -1;
  }
  return realSystemCalls.pread(fd, buffer, count, offset);
}

int watchedFstat(int fd, struct stat* status) {
  ++watch->statuses;
  return realSystemCalls.fstat(fd, status);
}

std::string callSignOf(int n) {
  char call[8];
  std::snprintf(call, sizeof call, "QQ%05d", n);
  return call;
}

// dx.dat: 30,000 call signs QQ00000, QQ00002, ... (even numbers), one record each, sorted, and
// one prefix QQ over all of them, marked or not.
class SortedRangeTest : public testing::Test {
 protected:
  static constexpr int kRecords = 30000;

  void SetUp() override {
    takeError();
    std::string data;
    for (int n = 0; n < kRecords; ++n)
      data += rawRecord(callSignOf(2 * n), "r" + std::to_string(n));
    scratch.write("marked/dx.dat", data);
    scratch.write("marked/idx/Q/QQ.idx", "0\r\n" + std::to_string(kRecords - 1) + " sorted\r\n");
    scratch.write("plain/dx.dat", data);
    scratch.write("plain/idx/Q/QQ.idx", "0\r\n" + std::to_string(kRecords - 1) + "\r\n");
  }
  void TearDown() override {
    systemCalls = realSystemCalls;
    watch = nullptr;
  }

  // The report of `callSign` in the database `name`, read through `how`.
  std::string report(const std::string& name, const std::string& callSign, ReadWatch& how) {
    DxDatabase database;
    openDatabase(database, scratch.path(name) + "\\");
    EXPECT_EQ(takeError(), 0);
    TextFile sink;
    createForWriting(sink, scratch.path("report.txt"));
    EXPECT_EQ(takeError(), 0);
    watch = &how;
    systemCalls.pread = watchedPread;
    systemCalls.fstat = watchedFstat;
    lookUpCallSign(database, BoundedString<7>(callSign), sink);
    systemCalls = realSystemCalls;
    watch = nullptr;
    close(sink);
    closeDatabase(database);
    EXPECT_EQ(takeError(), 0);
    return scratch.read("report.txt");
  }

  Scratch scratch;
};

TEST_F(SortedRangeTest, ALookupReadsAboutTheLogarithmOfTheRange) {
  // Hits at both ends, in the middle and at each side of the search's last read; misses below,
  // between and above the call signs.
  const int numbers[] = {0, 2, 24, 48, 30000, 31111, 59996, 59998, 1, 29999, 59999, 99999};
  const double bound = std::log2(kRecords);  // 14.9
  for (int n : numbers) {
    const std::string call = callSignOf(n);
    ReadWatch marked;
    std::string found = report("marked", call, marked);
    ReadWatch plain;
    EXPECT_EQ(found, report("plain", call, plain)) << call;
    EXPECT_LE(marked.preads + marked.statuses, bound) << call;
    if (n > 30000) {
      EXPECT_GT(plain.preads, 30) << call << ": the unmarked range is scanned";
    }
  }
}

TEST_F(SortedRangeTest, AReadFailureIsMetWhereTheSearchReads) {
  // Record 100 cannot be read. The scan of QQ00400 passes it on its way; the search never reads
  // it, and finds the record.
  ReadWatch failing;
  failing.failing = 100;
  EXPECT_EQ(report("marked", callSignOf(400), failing), "\r\nInfo on: QQ00400\r\nr200");
  EXPECT_EXIT(
      {
        ReadWatch how;
        how.failing = 100;
        report("plain", callSignOf(400), how);
      },
      testing::ExitedWithCode(dosErrorFromErrno(EIO, Operation::Read)), "");
  // Record 15,000 cannot be read. The scan of QQ00400 stops at record 201, long before it; the
  // search's first probe reads it, the middle of the range, and meets the failure.
  EXPECT_EXIT(
      {
        ReadWatch how;
        how.failing = 15000;
        report("marked", callSignOf(400), how);
      },
      testing::ExitedWithCode(dosErrorFromErrno(EIO, Operation::Read)), "");
}

}  // namespace
