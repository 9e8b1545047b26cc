// The scan's block reads in process, through the system-call table: reads that return less than
// asked, where the reads fall, and failing reads.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

#include "common/dos_error.h"
#include "common/pending_error.h"
#include "common/system_calls.h"
#include "database/dx_database.h"
#include "tests/support/scratch.h"
#include "tests/support/system_calls_guard.h"

namespace {

constexpr off_t kRecord = 159;

// What the pread wrapper does: give at most `cap` bytes per call, fail with EIO for any read
// that asks for bytes at or after `failFrom`, and note every call.
struct PreadPlan {
  std::size_t cap = static_cast<std::size_t>(-1);
  off_t failFrom = -1;
  struct Call {
    off_t offset;
    std::size_t count;
  };
  std::vector<Call> calls;
};
PreadPlan* plan = nullptr;

ssize_t plannedPread(int fd, void* buffer, std::size_t count, off_t offset) {
  plan->calls.push_back({offset, count});
  if (plan->failFrom >= 0 && offset + static_cast<off_t>(count) > plan->failFrom) {
    if (offset >= plan->failFrom) {
      errno = EIO;
      return -1;
    }
    count = static_cast<std::size_t>(plan->failFrom - offset);  // the part before the bad place
  }
  return realSystemCalls.pread(fd, buffer, std::min(count, plan->cap), offset);
}

// dx.dat: QQ0AA x 405, QQ1AA x 10 (records 405 to 414), QQ2AA x 700 (415 to 1114), then
// K1AA x 3 (1115 to 1117). Each text names its record number.
class BlockScanTest : public testing::Test {
 protected:
  void SetUp() override {
    takeError();
    std::string data;
    int n = 0;
    for (auto [callSign, count] :
         {std::pair{"QQ0AA", 405}, {"QQ1AA", 10}, {"QQ2AA", 700}, {"K1AA", 3}}) {
      for (int i = 0; i < count; ++i, ++n)
        data += rawRecord(callSign, "r" + std::to_string(n) + "|");
    }
    scratch.write("db/dx.dat", data);
    scratch.write("db/idx/Q/QQ.idx", "0\r\n1114\r\n");
    scratch.write("db/idx/D/DL1.idx", "0\r\n450\r\n");  // a range that ends inside the second block
    scratch.write("db/idx/K/K1.idx", "1115\r\n1117\r\n");
    openDatabase(database, scratch.path("db") + "\\");
    ASSERT_EQ(takeError(), 0);
  }
  void TearDown() override {
    plan = nullptr;
    closeDatabase(database);
    takeError();
  }

  // The reports of `callSigns`, one lookup after another into one sink, read through `how`.
  std::string reports(const std::vector<std::string>& callSigns, PreadPlan& how) {
    TextFile sink;
    createForWriting(sink, scratch.path("report.txt"));
    EXPECT_EQ(takeError(), 0);
    plan = &how;
    {
      SystemCallsGuard guard;
      systemCalls.pread = plannedPread;
      for (const std::string& callSign : callSigns)
        lookUpCallSign(database, BoundedString<7>(callSign), sink);
    }
    plan = nullptr;
    close(sink);
    EXPECT_EQ(takeError(), 0);
    return scratch.read("report.txt");
  }

  Scratch scratch;
  DxDatabase database;
};

std::string found(const std::string& callSign, int first, int last) {
  std::string report;
  for (int n = first; n <= last; ++n)
    report += "\r\nInfo on: " + callSign + "\r\nr" + std::to_string(n) + "\r\n";
  return report;
}

const std::vector<std::string> kCallSigns = {"QQ1AA", "QQ2AA", "QQ0AA", "QQ9ZZ",
                                             "K1AA",  "QQ1AA", "DL1ZZ", "QQ9"};

TEST_F(BlockScanTest, ReadsThatReturnLessThanAskedGiveTheReportsOfOneRecordPerRead) {
  PreadPlan oneRecord;
  oneRecord.cap = kRecord;
  const std::string expected = reports(kCallSigns, oneRecord);
  ASSERT_EQ(expected.substr(0, found("QQ1AA", 405, 414).size()), found("QQ1AA", 405, 414));
  for (std::size_t cap : {std::size_t{1}, std::size_t{100}, std::size_t{160}, std::size_t{317},
                          std::size_t{1000}, std::size_t{65507}, static_cast<std::size_t>(-1)}) {
    PreadPlan how;
    how.cap = cap;
    EXPECT_EQ(reports(kCallSigns, how), expected) << "at most " << cap << " bytes per read";
  }
}

struct PlacementCase {
  std::string callSign;
  off_t first;  // the range's first record
  off_t end;    // one after the range's last record
};

TEST_F(BlockScanTest, EveryLookupReadsItsOwnRangeFromItsFirstRecordAndNothingAfterItsLast) {
  const PlacementCase cases[] = {
      {"QQ1AA", 0, 1115},   {"QQ2AA", 0, 1115}, {"DL1ZZ", 0, 451},
      {"K1AA", 1115, 1118}, {"QQ1AA", 0, 1115},
  };
  for (const PlacementCase& c : cases) {
    PreadPlan how;
    reports({c.callSign}, how);
    ASSERT_FALSE(how.calls.empty()) << c.callSign << ": the lookup read nothing";
    EXPECT_EQ(how.calls.front().offset, c.first * kRecord) << c.callSign;
    for (const PreadPlan::Call& call : how.calls) {
      EXPECT_LE(call.offset + static_cast<off_t>(call.count), c.end * kRecord)
          << c.callSign << ": read past the range at " << call.offset;
    }
  }
}

// The data file fails to read from record 420 on (inside the second block of the QQ range).
TEST_F(BlockScanTest, AFailureBeyondWhereTheScanStopsIsNeverMet) {
  PreadPlan how;
  how.failFrom = 420 * kRecord;
  EXPECT_EQ(reports({"QQ1AA", "QQ0AA"}, how), found("QQ1AA", 405, 414) + found("QQ0AA", 0, 404));
}

TEST_F(BlockScanTest, AFailureThatTheScanReachesEndsTheRunWithItsNumber) {
  for (off_t failAt : {off_t{420}, off_t{412}, off_t{415}, off_t{0}}) {
    SCOPED_TRACE("failing from record " + std::to_string(failAt));
    EXPECT_EXIT(
        {
          PreadPlan how;
          how.failFrom = failAt * kRecord;
          reports({"QQ2AA"}, how);
        },
        testing::ExitedWithCode(dosErrorFromErrno(EIO, Operation::Read)), "");
  }
}

}  // namespace
