// Record files: placing by record number, short records, the end test and closed files.
#include "common/record_file.h"

#include <gtest/gtest.h>

#include <string>

#include "common/pending_error.h"
#include "tests/support/scratch.h"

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
