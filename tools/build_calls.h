// The system calls by which `dxdb build` changes the file system, reached through one table.
//
// Every directory it makes, file it writes, sync, exchange and removal goes through `buildCalls`,
// so that a test can record the order of the calls (every file and directory synced before the
// exchange, the parent after it) or end the build at any one of them, as a crash would.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

struct BuildCalls {
  int (*openat)(int directory, const char* path, int flags, mode_t mode);
  int (*mkdirat)(int directory, const char* path, mode_t mode);
  ssize_t (*write)(int fd, const void* buffer, std::size_t count);
  int (*fsync)(int fd);
  int (*close)(int fd);
  int (*renameat2)(int fromDirectory, const char* from, int toDirectory, const char* to, unsigned flags);
  int (*unlinkat)(int directory, const char* path, int flags);
};

// The table in use. Starts out holding the real calls; `realBuildCalls` keeps them for restoring.
extern BuildCalls buildCalls;
extern const BuildCalls realBuildCalls;
