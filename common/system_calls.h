// The system calls of the platform layer, reached through one table of function pointers.
//
// Every call that the run environment makes to the operating system goes through `systemCalls`,
// so that a test can swap an entry for a wrapper that fails on the Nth call with a chosen errno.
// Only the platform layer (the .cpp files of common/) and tests include this header.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

struct SystemCalls {
  int (*openat)(int directory, const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buffer, std::size_t count);
  ssize_t (*pread)(int fd, void* buffer, std::size_t count, off_t offset);
  ssize_t (*write)(int fd, const void* buffer, std::size_t count);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*ftruncate)(int fd, off_t length);
  int (*fstat)(int fd, struct stat* status);
  int (*close)(int fd);
  // Reads directory entries as struct linux_dirent64 records, like getdents64(2).
  ssize_t (*getdents)(int fd, void* buffer, std::size_t count);
  int (*flock)(int fd, int operation);
  // Only for naming a relative path in a diagnostic line.
  char* (*getcwd)(char* buffer, std::size_t size);
};

// The table in use. Starts out holding the real calls; `realSystemCalls` keeps them for restoring.
extern SystemCalls systemCalls;
extern const SystemCalls realSystemCalls;
