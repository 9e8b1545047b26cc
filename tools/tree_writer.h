// The writer of a new directory tree below an open directory, for `dxdb build`: every file and
// directory it makes is synced, and it remembers what it made, so that a failed build removes
// exactly that and nothing else. The system calls go through the table of common/system_calls.h.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

class TreeWriter {
 public:
  // Writes below `parent` (open, and the caller's to close), whose native path, for messages, is
  // `parentNative`.
  TreeWriter(int parent, std::string parentNative)
      : parent_(parent), parentNative_(std::move(parentNative)) {}

  // Makes the directory `path` below the parent (it must not exist).
  bool makeDirectory(const std::string& path);
  // Creates `path` (it must not exist), writes `size` bytes, syncs and closes it.
  bool writeFile(const std::string& path, const char* data, std::size_t size);
  // The same in steps, for a file written piece by piece: creates `path` (it must not exist)
  // and gives its descriptor in `fd`; writes `size` bytes to it; syncs and closes it. After a
  // failure of either of the last two the file is closed.
  bool createFile(const std::string& path, int& fd);
  bool writeToFile(int fd, const std::string& path, const char* data, std::size_t size);
  bool closeFile(int fd, const std::string& path);
  // Creates `path` (it must not exist), writes `size` bytes, starts their way to the disk and
  // closes it; syncPending() syncs it later. The disk then takes the writes of many small files
  // together, where a sync of each file as it is written waits for the disk once a file.
  bool writeFileSyncedLater(const std::string& path, const char* data, std::size_t size);
  // Syncs each file that writeFileSyncedLater wrote, in turn.
  bool syncPending();
  // Syncs the directory `path` ("." : the parent), so that the entries made in it last.
  bool syncDirectory(const std::string& path);
  // Removes the file `path` that this writer made, and forgets it.
  void removeFile(const std::string& path);
  // Removes what this writer made, last first.
  void removeWritten();

  // The native path of `path` below the parent, for messages.
  std::string native(const std::string& path) const;
  // What failed, after a call above returned false: the native path and the errno.
  const std::string& failedPath() const { return failedPath_; }
  int failedError() const { return failedError_; }

 private:
  bool fail(const std::string& path);
  bool failClosing(int fd, const std::string& path);

  int parent_;
  std::string parentNative_;
  std::vector<std::pair<std::string, bool>> written_;  // path below the parent, is a directory
  std::vector<std::string> pending_;                   // written, not yet synced
  std::string failedPath_;
  int failedError_ = 0;
};
