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

bool requireOpen(const RecordFile& file) {
  if (file.isOpen()) return true;
  storeError(dosError::kFileNotOpen);
  return false;
}

}  // namespace

void openRecordFile(RecordFile& file, const Directory& directory, std::string_view name, std::uint32_t recordSize) {
  if (file.isOpen()) closeRecordFile(file);
  std::uint16_t error = 0;
  int fd = openDosNameBelow(directory.base(), name, OpenIntent::Read, error);
  if (fd < 0) {
    storeError(error);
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
      storeError(dosErrorFromErrno(errno, Operation::Read));
      return;
    }
    if (got == 0) break;
    done += static_cast<std::uint32_t>(got);
  }
  file.position_ += done;
  if (done < file.recordSize_) storeError(dosError::kDiskRead);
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
      storeError(dosErrorFromErrno(errno, Operation::Read));
      return 0;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  if (done == 0) return 0;
  if (done < file.recordSize_) {
    file.position_ += static_cast<std::uint32_t>(done);
    storeError(dosError::kDiskRead);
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
    storeError(dosErrorFromErrno(errno, Operation::Read));
    return true;
  }
  return file.position_ >= static_cast<std::uint32_t>(status.st_size);
}

bool holdSharedLock(RecordFile& file) {
  if (!file.isOpen()) return false;
  if (retryInterrupted([&] { return systemCalls.flock(file.fd_, LOCK_SH); }) != 0) return true;
  struct stat status;
  if (systemCalls.fstat(file.fd_, &status) != 0) return true;
  return status.st_nlink > 0;
}

void closeRecordFile(RecordFile& file) {
  if (!requireOpen(file)) return;
  int fd = file.fd_;
  file.fd_ = -1;
  if (systemCalls.close(fd) != 0) storeError(dosErrorFromErrno(errno, Operation::Read));
}
