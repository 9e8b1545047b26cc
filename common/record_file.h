// Files of fixed-size records, read by record number.
//
// Record r starts at byte r x record size, computed in 32-bit arithmetic, so a negative record
// number places the position far beyond the end. The file is opened read-only: the programs never
// write records. Failures are stored as the pending error number; none of these operations looks
// at a pending number first. On a closed file every operation stores 103.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/diagnostic.h"
#include "common/directory.h"

class RecordFile {
 public:
  RecordFile() = default;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  std::uint32_t position() const { return position_; }
  // What the file is to the run, for the diagnostic line of its failures; must outlive its use.
  void label(const FileLabel& label) { label_ = &label; }

 private:
  friend struct RecordFileAccess;  // the operations below, in record_file.cpp

  int fd_ = -1;
  const FileLabel* label_ = nullptr;
  std::uint32_t recordSize_ = 0;
  std::uint32_t position_ = 0;  // the byte position, as an unsigned 32-bit number
};

// Opens the existing file `name` (relative names below `directory`) for reading; the position
// becomes 0.
void openRecordFile(RecordFile& file, const Directory& directory, std::string_view name,
                    std::uint32_t recordSize);
// Places the position at the start of `record`. A position beyond the end is no error.
void seekRecord(RecordFile& file, std::int32_t record);
// Reads one record (of the size the file was opened with) at the position into `buffer` and
// moves past what was read. Fewer bytes than one record store 100.
void readRecord(RecordFile& file, void* buffer);
// Reads up to `count` (at least 1) consecutive records at the position into `buffer`
// (count records of that size) with as few reads as the system gives, moves past the whole
// records read and returns their number. The block ends early at the end of the file or where a
// read returns less than asked, at the last whole record; what follows is left to the next call,
// so a failure there is met only by a caller that gets that far. At or beyond the end of the file
// it returns 0 and stores nothing; fewer bytes than one record at the position store 100, as in
// readRecord.
std::uint32_t readRecords(RecordFile& file, void* buffer, std::uint32_t count);
// True when the position is at or beyond the end of the file. Does not move the position.
bool atEndOfRecords(RecordFile& file);
// The size of the file in bytes, as it is now; 0, with the failure stored, when it cannot be
// told. Does not move the position.
std::uint64_t recordFileSize(RecordFile& file);
// Takes a shared lock on the whole file, held until the file is closed, and tells whether the file
// is still linked into a directory. A tool that replaces the file takes the exclusive lock before
// it removes it, so a reader holding the lock is never left with half a set of files. When the
// lock cannot be had (ENOLCK, a file system without locks) the reader goes on unlocked: the
// lookup itself does not need it. The status it takes for that also shows a file that is a
// directory, which cannot be opened as a file: the file is then closed again and 5 is stored, as
// at a failing open; it counts as linked.
bool holdSharedLock(RecordFile& file);
void closeRecordFile(RecordFile& file);
