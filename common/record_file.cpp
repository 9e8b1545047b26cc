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

}  // namespace

// Stores `number` for a failure of `file` and notes it with the file's label.
struct RecordFileAccess {
  static void fail(const RecordFile& file, std::uint16_t number, const char* action, int errnoValue) {
    storeError(number);
    noteFailure(number, action, file.label_, errnoValue);
  }
  static void fail(const RecordFile& file, std::uint16_t number, const char* action, const char* reason) {
    storeError(number);
    noteFailure(number, action, file.label_, reason);
  }
};

namespace {

void fail(const RecordFile& file, std::uint16_t number, const char* action, int errnoValue) {
  RecordFileAccess::fail(file, number, action, errnoValue);
}
void fail(const RecordFile& file, std::uint16_t number, const char* action, const char* reason) {
  RecordFileAccess::fail(file, number, action, reason);
}

bool requireOpen(const RecordFile& file) {
  if (file.isOpen()) return true;
  fail(file, dosError::kFileNotOpen, "cannot read", "the file is not open");
  return false;
}

constexpr const char* kIncomplete = "it ends in an incomplete record";

}  // namespace

void openRecordFile(RecordFile& file, const Directory& directory, std::string_view name, std::uint32_t recordSize) {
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

void seekRecord(RecordFile& file, std::int32_t record) {
  if (!requireOpen(file)) return;
  file.position_ = static_cast<std::uint32_t>(record) * file.recordSize_;
}

void readRecord(RecordFile& file, void* buffer) {
  if (!requireOpen(file)) return;
  auto* bytes = static_cast<char*>(buffer);
  std::uint32_t done = 0;
  while (done < file.recordSize_) {
    ssize_t got = retryInterrupted([&] {
      return systemCalls.pread(file.fd_, bytes + done, file.recordSize_ - done,
                               static_cast<off_t>(file.position_) + done);
    });
    if (got < 0) {
      file.position_ += done;
      fail(file, dosErrorFromErrno(errno, Operation::Read), "cannot read", errno);
      return;
    }
    if (got == 0) break;
    done += static_cast<std::uint32_t>(got);
  }
  file.position_ += done;
  if (done < file.recordSize_) fail(file, dosError::kDiskRead, "cannot read", kIncomplete);
}

std::uint32_t readRecords(RecordFile& file, void* buffer, std::uint32_t count) {
  if (!requireOpen(file)) return 0;
  auto* bytes = static_cast<char*>(buffer);
  std::size_t wanted = static_cast<std::size_t>(count) * file.recordSize_;
  std::size_t done = 0;
  // One read normally brings the whole block; more are made only until one record is complete.
  while (done < file.recordSize_) {
    ssize_t got = retryInterrupted([&] {
      return systemCalls.pread(file.fd_, bytes + done, wanted - done,
                               static_cast<off_t>(file.position_) + static_cast<off_t>(done));
    });
    if (got < 0) {
      file.position_ += static_cast<std::uint32_t>(done);
      fail(file, dosErrorFromErrno(errno, Operation::Read), "cannot read", errno);
      return 0;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  if (done == 0) return 0;
  if (done < file.recordSize_) {
    file.position_ += static_cast<std::uint32_t>(done);
    fail(file, dosError::kDiskRead, "cannot read", kIncomplete);
    return 0;
  }
  auto records = static_cast<std::uint32_t>(done / file.recordSize_);
  file.position_ += records * file.recordSize_;
  return records;
}

bool atEndOfRecords(RecordFile& file) {
  if (!requireOpen(file)) return false;
  struct stat status;
  if (systemCalls.fstat(file.fd_, &status) != 0) {
    fail(file, dosErrorFromErrno(errno, Operation::Read), "cannot read", errno);
    return true;
  }
  return file.position_ >= static_cast<std::uint32_t>(status.st_size);
}

bool holdSharedLock(RecordFile& file) {
  if (!file.isOpen()) return false;
  if (retryInterrupted([&] { return systemCalls.flock(file.fd_, LOCK_SH); }) != 0) return true;
  struct stat status;
  if (systemCalls.fstat(file.fd_, &status) != 0) return true;
  if (S_ISDIR(status.st_mode)) {
    closeRecordFile(file);
    fail(file, dosError::kAccessDenied, "cannot open", EISDIR);
    return true;
  }
  return status.st_nlink > 0;
}

void closeRecordFile(RecordFile& file) {
  if (!requireOpen(file)) return;
  int fd = file.fd_;
  file.fd_ = -1;
  if (systemCalls.close(fd) != 0) fail(file, dosErrorFromErrno(errno, Operation::Close), "cannot close", errno);
}
