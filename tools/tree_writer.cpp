/*
 * Builds a tree with system calls relative to one parent descriptor and records each entry once it
 * has been created. Files are either synced before closing or queued in pending_ for a later pass,
 * which must run before their contents can be counted on to last. Failures store the errno and
 * native path and return false; cleanup is left to the caller, through removeWritten().
 */
#include "tools/tree_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/system_calls.h"

bool TreeWriter::makeDirectory(const std::string& path) {
  if (systemCalls.mkdirat(parent_, path.c_str(), 0755) != 0) return fail(path);
  written_.emplace_back(path, true);
  return true;
}

bool TreeWriter::writeFile(const std::string& path, const char* data, std::size_t size) {
  int fd = -1;
  return createFile(path, fd) && writeToFile(fd, path, data, size) && closeFile(fd, path);
}

// O_EXCL makes an existing file fail with EEXIST before it is recorded, so removeWritten() cannot
// delete a file that was already there.
bool TreeWriter::createFile(const std::string& path, int& fd) {
  fd = systemCalls.openat(parent_, path.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return fail(path);
  written_.emplace_back(path, false);
  return true;
}

bool TreeWriter::writeToFile(int fd, const std::string& path, const char* data, std::size_t size) {
  // A write may take only part of the data: with 10 bytes to go and 4 taken, data moves on 4 and 6
  // remain. Size 0 succeeds without a write.
  while (size > 0) {
    ssize_t done = systemCalls.write(fd, data, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      // A write returning 0 sets no errno, so one is supplied for fail() to store.
      if (done == 0) errno = ENOSPC;
      return failClosing(fd, path);
    }
    data += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

bool TreeWriter::closeFile(int fd, const std::string& path) {
  if (systemCalls.fsync(fd) != 0) return failClosing(fd, path);
  // Linux releases the descriptor even when close fails, so failClosing() would be wrong here.
  if (systemCalls.close(fd) != 0) return fail(path);
  return true;
}

bool TreeWriter::writeFileSyncedLater(const std::string& path, const char* data, std::size_t size) {
  int fd = -1;
  if (!createFile(path, fd) || !writeToFile(fd, path, data, size)) return false;
  // Only a hint: the sync of syncPending() is what makes the file last.
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  if (systemCalls.close(fd) != 0) return fail(path);
  pending_.push_back(path);
  return true;
}

bool TreeWriter::syncPending() {
  for (const std::string& path : pending_) {
    // Syncing through a new descriptor works because fsync acts on the file, and no descriptors
    // stay open while files are queued.
    int fd = systemCalls.openat(parent_, path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) return fail(path);
    if (systemCalls.fsync(fd) != 0) return failClosing(fd, path);
    if (systemCalls.close(fd) != 0) return fail(path);
  }
  pending_.clear();
  return true;
}

bool TreeWriter::syncDirectory(const std::string& path) {
  int fd =
      systemCalls.openat(parent_, path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) return fail(path);
  if (systemCalls.fsync(fd) != 0) return failClosing(fd, path);
  if (systemCalls.close(fd) != 0) return fail(path);
  return true;
}

void TreeWriter::removeFile(const std::string& path) {
  std::erase_if(written_,
                [&path](const auto& entry) { return !entry.second && entry.first == path; });
  systemCalls.unlinkat(parent_, path.c_str(), 0);
}

void TreeWriter::removeWritten() {
  // Reverse order empties a directory before its own turn, as AT_REMOVEDIR fails on one that still
  // has entries.
  for (auto entry = written_.rbegin(); entry != written_.rend(); ++entry) {
    systemCalls.unlinkat(parent_, entry->first.c_str(), entry->second ? AT_REMOVEDIR : 0);
  }
  written_.clear();
}

// Parent "out" and path "a" give "out/a"; parent "/" gives "/a".
std::string TreeWriter::native(const std::string& path) const {
  if (parentNative_.empty() || parentNative_ == ".") return path;
  return parentNative_.back() == '/' ? parentNative_ + path : parentNative_ + "/" + path;
}

bool TreeWriter::fail(const std::string& path) {
  failedError_ = errno;
  failedPath_ = native(path);
  return false;
}

bool TreeWriter::failClosing(int fd, const std::string& path) {
  // The errno is saved first, since close may overwrite it.
  fail(path);
  systemCalls.close(fd);
  return false;
}
