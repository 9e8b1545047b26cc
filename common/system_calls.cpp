/*
 * Fills the system-call table with the real calls, directly where the C function's type matches
 * the entry and through a small wrapper where it does not.
 */
#include "common/system_calls.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// openat is variadic in C, so its address does not fit the entry; mode counts only when flags
// create a file.
int realOpenat(int directory, const char* path, int flags, mode_t mode) {
  return ::openat(directory, path, flags, mode);
}

ssize_t realGetdents(int fd, void* buffer, std::size_t count) {
  // syscall() returns -1 and sets errno on failure, like the other entries.
  return ::syscall(SYS_getdents64, fd, buffer, count);
}

int realRenameat2(int fromDirectory, const char* from, int toDirectory, const char* to,
                  unsigned flags) {
  return ::renameat2(fromDirectory, from, toDirectory, to, flags);
}

int realSetStatusFlags(int fd, int flags) { return ::fcntl(fd, F_SETFL, flags); }

int realSpawn(pid_t* child, const char* program, const posix_spawn_file_actions_t* actions,
              char* const argv[], char* const envp[]) {
  // Returns the error number itself, not -1 with errno.
  return ::posix_spawn(child, program, actions, nullptr, argv, envp);
}

}  // namespace

const SystemCalls realSystemCalls = {
    .openat = realOpenat,
    .read = ::read,
    .pread = ::pread,
    .write = ::write,
    .lseek = ::lseek,
    .ftruncate = ::ftruncate,
    .fstat = ::fstat,
    .close = ::close,
    .getdents = realGetdents,
    .flock = ::flock,
    .getcwd = ::getcwd,
    .mkdirat = ::mkdirat,
    .fsync = ::fsync,
    .renameat2 = realRenameat2,
    .unlinkat = ::unlinkat,
    .setStatusFlags = realSetStatusFlags,
    .nanosleep = ::nanosleep,
    .spawn = realSpawn,
    ._exit = ::_exit,
};

// Copied from the table above, which must stay defined first.
SystemCalls systemCalls = realSystemCalls;
