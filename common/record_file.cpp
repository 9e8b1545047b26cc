#include "common/record_file.h"

#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

#include "common/break_signal.h"
#include "common/dos_error.h"
#include "common/dos_path.h"
#include "common/pending_error.h"
#include "common/system_calls.h"

namespace {

constexpr const char* kIncomplete = "it ends in an incomplete record";

}  // namespace

// The operations on a record file, with its members at hand.
struct RecordFileAccess {
  // Stores `number` for a failure of `file` and notes it with the file's label.
  static void fail(const RecordFile& file, std::uint16_t number, const char* action,
                   int errnoValue) {
    storeError(number);
    noteFailure(number, action, file.label_, errnoValue);
  }
  static void fail(const RecordFile& file, std::uint16_t number, const char* action,
                   const char* reason) {
    storeError(number);
    noteFailure(number, action, file.label_, reason);
  }

  static bool requireOpen(const RecordFile& file) {
    if (file.isOpen()) return true;
    fail(file, dosError::kFileNotOpen, "cannot read", "the file is not open");
    return false;
  }

  // Reads at the position into `bytes`, `most` bytes at most, until at least `least` of them are
  // there or the file ends, and returns how many it read. A failing read is stored, with the
  // position moved past what was read, and gives -1. The position is unsigned: one at or past
  // 2 GiB (a record number that is negative or near the 32-bit limit) is read there, in 64 bits,
  // and finds the end of the data, never a negative offset.
  static long long readAt(RecordFile& file, char* bytes, std::size_t most, std::size_t least) {
    std::size_t done = 0;
    while (done < least) {
      const std::uint64_t offset = std::uint64_t{file.position_} + done;
      ssize_t got = retryInterrupted([&] {
        return systemCalls.pread(file.fd_, bytes + done, most - done, static_cast<off_t>(offset));
      });
      if (got < 0) {
        file.position_ += static_cast<std::uint32_t>(done);
        fail(file, dosErrorFromErrno(errno, Operation::Read), "cannot read", errno);
        return -1;
      }
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    return static_cast<long long>(done);
  }

  static void open(RecordFile& file, const Directory& directory, std::string_view name,
                   std::uint32_t recordSize) {
    // A failure of this close stays pending even when the open that follows succeeds.
    if (file.isOpen()) closeRecordFile(file);
    std::uint16_t error = 0;
    int fd = openDosNameBelow(directory.base(), name, OpenIntent::Read, error);
    if (fd < 0) {
      FileLabel unlabelled;
      unlabelled.name = name;
      storeError(error);
      noteFailure(error, "cannot open", file.label_ != nullptr ? file.label_ : &unlabelled, errno);
      return;
    }
    file.fd_ = fd;
    file.recordSize_ = recordSize;
    file.position_ = 0;
  }

  static void seek(RecordFile& file, std::int32_t record) {
    if (!requireOpen(file)) return;
    // Cast and product wrap modulo 2^32: with 100-byte records, record 3 gives 300 and record -1
    // gives 4294967196.
    file.position_ = static_cast<std::uint32_t>(record) * file.recordSize_;
  }

  static void readOne(RecordFile& file, void* buffer) {
    if (!requireOpen(file)) return;
    long long done = readAt(file, static_cast<char*>(buffer), file.recordSize_, file.recordSize_);
    if (done < 0) return;
    file.position_ += static_cast<std::uint32_t>(done);
    // Reading at the end of the file brings 0 bytes and is an error here too, whereas readMany
    // returns 0 records without one.
    if (done < file.recordSize_) fail(file, dosError::kDiskRead, "cannot read", kIncomplete);
  }

  static std::uint32_t readMany(RecordFile& file, void* buffer, std::uint32_t count) {
    if (!requireOpen(file)) return 0;
    // One read normally brings the whole block; more are made only until one record is complete.
    long long done = readAt(file, static_cast<char*>(buffer),
                            static_cast<std::size_t>(count) * file.recordSize_, file.recordSize_);
    // Covers both the end of the file and a failed read, which readAt has already stored. A record
    // size of 0 also returns here, before the division below.
    if (done <= 0) return 0;
    if (done < file.recordSize_) {
      file.position_ += static_cast<std::uint32_t>(done);
      fail(file, dosError::kDiskRead, "cannot read", kIncomplete);
      return 0;
    }
    // The division drops a partial tail: 250 bytes of 100-byte records give 2 records and move the
    // position by 200, so the last 50 bytes are read again next time.
    auto records = static_cast<std::uint32_t>(done / file.recordSize_);
    file.position_ += records * file.recordSize_;
    return records;
  }

  // A file whose size cannot be learnt counts as at its end, with the failure stored.
  static bool atEnd(RecordFile& file) {
    if (!requireOpen(file)) return false;
    return file.position_ >= static_cast<std::uint32_t>(size(file));
  }

  static std::uint64_t size(RecordFile& file) {
    if (!requireOpen(file)) return 0;
    struct stat status;
    if (systemCalls.fstat(file.fd_, &status) != 0) {
      fail(file, dosErrorFromErrno(errno, Operation::Read), "cannot read", errno);
      return 0;
    }
    return static_cast<std::uint64_t>(status.st_size);
  }

  static bool lockShared(RecordFile& file) {
    if (!file.isOpen()) return false;
    if (retryInterrupted([&] { return systemCalls.flock(file.fd_, LOCK_SH); }) != 0) return true;
    struct stat status;
    if (systemCalls.fstat(file.fd_, &status) != 0) return true;
    if (S_ISDIR(status.st_mode)) {
      // Closed first, so that the number stored last is kAccessDenied even when the close fails.
      close(file);
      fail(file, dosError::kAccessDenied, "cannot open", EISDIR);
      return true;
    }
    // Judged from a status taken after the lock was granted: the file may have been removed
    // between the open and the lock, and then has no links left.
    return status.st_nlink > 0;
  }

  static void close(RecordFile& file) {
    if (!requireOpen(file)) return;
    int fd = file.fd_;
    // Cleared before the close, so that a failing close still leaves the file closed and the
    // number is not closed twice; Linux releases a descriptor even when close reports an error.
    file.fd_ = -1;
    if (systemCalls.close(fd) != 0)
      fail(file, dosErrorFromErrno(errno, Operation::Close), "cannot close", errno);
  }
};

using Access = RecordFileAccess;

void openRecordFile(RecordFile& file, const Directory& directory, std::string_view name,
                    std::uint32_t recordSize) {
  Access::open(file, directory, name, recordSize);
}

void seekRecord(RecordFile& file, std::int32_t record) { Access::seek(file, record); }

void readRecord(RecordFile& file, void* buffer) { Access::readOne(file, buffer); }

std::uint32_t readRecords(RecordFile& file, void* buffer, std::uint32_t count) {
  return Access::readMany(file, buffer, count);
}

bool atEndOfRecords(RecordFile& file) { return Access::atEnd(file); }

std::uint64_t recordFileSize(RecordFile& file) { return Access::size(file); }

bool holdSharedLock(RecordFile& file) { return Access::lockShared(file); }

// Label, record size and position stay as they were, so position() still answers after the close.
void closeRecordFile(RecordFile& file) { Access::close(file); }
