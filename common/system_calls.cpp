#include "common/system_calls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

int realOpenat(int directory, const char* path, int flags, mode_t mode) {
  return ::openat(directory, path, flags, mode);
}

ssize_t realGetdents(int fd, void* buffer, std::size_t count) {
  return ::syscall(SYS_getdents64, fd, buffer, count);
}

}  // namespace

const SystemCalls realSystemCalls = {
    realOpenat, ::read, ::pread, ::write, ::lseek, ::ftruncate, ::fstat, ::close, realGetdents, ::flock, ::getcwd,
};

SystemCalls systemCalls = realSystemCalls;
