// Record files: placing by record number, short records, the end test and closed files.
#include "common/record_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/pending_error.h"
#include "common/system_calls.h"
#include "tests/support/scratch.h"
#include "tests/support/system_calls_guard.h"

namespace {

class RecordFileTest : public testing::Test {
 protected:
  void SetUp() override {
    takeError();
    scratch.write("records.dat", "AAAABBBBCC");  // two records of 4 bytes and an incomplete third
    openRecordFile(file, Directory(), scratch.path("records.dat"), 4);
    ASSERT_EQ(takeError(), 0);
  }
  void TearDown() override {
    // A test may have closed the file itself, and a second close would only store another error.
    if (file.isOpen()) closeRecordFile(file);
    takeError();
  }

  std::string readOne() {
    // The question marks show which bytes a read left untouched. The buffer has to hold a whole
    // record of 4 bytes.
    char buffer[5] = "????";
    readRecord(file, buffer);
    return std::string(buffer, 4);
  }

  Scratch scratch;
  RecordFile file;
};

TEST_F(RecordFileTest, RecordsAreReadByNumberInAnyOrder) {
  seekRecord(file, 1);
  EXPECT_EQ(readOne(), "BBBB");
  // Record 1 starts at byte 4, and reading its 4 bytes moves the position to 8.
  EXPECT_EQ(file.position(), 8u);
  seekRecord(file, 0);
  EXPECT_FALSE(atEndOfRecords(file));
  EXPECT_EQ(readOne(), "AAAA");
  EXPECT_EQ(readOne(), "BBBB") << "a read moves the position past the record";
  EXPECT_EQ(takeError(), 0);
}

TEST_F(RecordFileTest, AnIncompleteRecordStores100) {
  // Record 2 starts at byte 8 of 10, so the read delivers two bytes and then stores 100.
  seekRecord(file, 2);
  EXPECT_FALSE(atEndOfRecords(file)) << "two bytes are left at the position";
  EXPECT_EQ(takeError(), 0);
  EXPECT_EQ(readOne().substr(0, 2), "CC");
  EXPECT_EQ(takeError(), 100);
  EXPECT_TRUE(atEndOfRecords(file));
}

TEST_F(RecordFileTest, APositionBeyondTheEndIsNoErrorUntilARecordIsRead) {
  // Record 5 would start at byte 20, past the 10 bytes of the file.
  seekRecord(file, 5);
  EXPECT_EQ(takeError(), 0);
  EXPECT_TRUE(atEndOfRecords(file));
  EXPECT_EQ(takeError(), 0);
  readOne();
  EXPECT_EQ(takeError(), 100);
  EXPECT_TRUE(atEndOfRecords(file));
}

TEST_F(RecordFileTest, ANegativeRecordNumberPlacesThePositionFarBeyondTheEnd) {
  seekRecord(file, -1);
  EXPECT_EQ(file.position(), 0xFFFFFFFCu) << "-1 x 4 in 32-bit arithmetic";
  EXPECT_TRUE(atEndOfRecords(file));
  EXPECT_EQ(takeError(), 0);
  // The product is 0x200000000, whose low 32 bits are 0, so the read that follows gets record 0.
  seekRecord(file, INT32_MIN);
  EXPECT_EQ(file.position(), 0u) << "INT32_MIN x 4 wraps to 0";
  EXPECT_EQ(readOne(), "AAAA");
  EXPECT_EQ(takeError(), 0);
}

// The offsets that reads ask for, as the kernel receives them.
std::vector<std::int64_t> readOffsets;

ssize_t recordingPread(int fd, void* buffer, std::size_t count, off_t offset) {
  readOffsets.push_back(offset);
  return realSystemCalls.pread(fd, buffer, count, offset);
}

// A position at or past 2 GiB, which the record numbers of a damaged index file give (negative
// ones, or those near the 32-bit limit), is read where it is, as an offset of 64 bits; the read
// finds the end of the data as at any other position past it. With a 32-bit or signed offset it
// would be negative, the read would fail with EINVAL, and a lookup would end in error 30.
TEST_F(RecordFileTest, APositionPast2GiBIsReadThereAndFindsTheEnd) {
  struct Case {
    std::int32_t record;
    std::uint32_t position;  // record x 4 in 32-bit arithmetic
  };
  const Case cases[] = {
      {-1, 0xFFFFFFFCu},          // $FFFFFFFF
      {-42, 0xFFFFFF58u},         // 4 GiB less 168 bytes
      {INT32_MIN + 1, 4u},        // wraps below 2 GiB: an ordinary position
      {INT32_MAX, 0xFFFFFFFCu},   // the largest record number
      {0x20000000, 0x80000000u},  // 2 GiB exactly
      {0x3FFFFFFF, 0xFFFFFFFCu},  // the last record below 4 GiB
  };
  SystemCallsGuard guard;
  systemCalls.pread = recordingPread;
  char block[8];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    readOffsets.clear();
    seekRecord(file, c.record);
    EXPECT_EQ(file.position(), c.position);
    std::uint32_t records = readRecords(file, block, 2);
    ASSERT_FALSE(readOffsets.empty());
    EXPECT_EQ(readOffsets.front(), std::int64_t{c.position});
    if (c.position >= 10) {
      EXPECT_EQ(records, 0u);
      EXPECT_EQ(takeError(), 0) << "the end of the data, no failed read";
      seekRecord(file, c.record);
      readOne();
      EXPECT_EQ(takeError(), 100) << "an incomplete record, as at any position past the end";
    } else {
      EXPECT_EQ(records, 1u);
      EXPECT_EQ(std::string(block, 4), "BBBB");
      EXPECT_EQ(takeError(), 0);
    }
  }
}

TEST_F(RecordFileTest, OperationsOnAClosedFileStore103) {
  closeRecordFile(file);
  ASSERT_EQ(takeError(), 0);
  seekRecord(file, 0);
  EXPECT_EQ(takeError(), 103);
  readOne();
  EXPECT_EQ(takeError(), 103);
  // A closed file does not report its end, so a loop that tests only for the end would not stop;
  // the stored 103 has to be checked too.
  EXPECT_FALSE(atEndOfRecords(file));
  EXPECT_EQ(takeError(), 103);
  closeRecordFile(file);
  EXPECT_EQ(takeError(), 103);
}

TEST_F(RecordFileTest, OperationsAreCarriedOutWhileAnErrorIsPending) {
  // The pending number must neither hold back the seek and the read nor be cleared by their
  // success.
  storeError(7);
  seekRecord(file, 1);
  char buffer[4];
  readRecord(file, buffer);
  EXPECT_EQ(std::string(buffer, 4), "BBBB");
  EXPECT_EQ(takeError(), 7);
}

TEST_F(RecordFileTest, OpeningAMissingFileStores2AndLeavesItClosed) {
  RecordFile missing;
  openRecordFile(missing, Directory(), scratch.path("missing.dat"), 4);
  EXPECT_EQ(takeError(), 2);
  EXPECT_FALSE(missing.isOpen());
}

}  // namespace
