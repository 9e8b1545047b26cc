#include "tools/dxdb_confinement.h"

#include <cstring>
#include <string>

#include "common/confinement.h"
#include "common/syscall_numbers.h"

namespace {

// Every system call a run of dxdb makes once it is confined, as measured with strace over the
// test suite's runs, and the ones the kernel makes on its behalf. A call left out fails with
// EPERM, which ends the command with its message on standard error and status 2. Where the
// architectures name a call differently, each name is listed (fstat is newfstatat on 64 bits,
// fstatat64 or statx on 32): KIVLO_SYSCALL is -1 for a name an architecture does not have.
constexpr long kDxdbCalls[] = {
    // Opening, reading and closing sources, records and directories (fcntl: fdopendir).
    KIVLO_SYSCALL(openat),
    KIVLO_SYSCALL(close),
    KIVLO_SYSCALL(read),
    KIVLO_SYSCALL(pread64),
    KIVLO_SYSCALL(fstat64),
    KIVLO_SYSCALL(newfstatat),
    KIVLO_SYSCALL(fstatat64),
    KIVLO_SYSCALL(statx),
    KIVLO_SYSCALL(getdents64),
    KIVLO_SYSCALL(fcntl),
    KIVLO_SYSCALL(fcntl64),
    // Waiting for readers of the old database, and keeping out another build.
    KIVLO_SYSCALL(flock),
    // Writing the new database and putting it in place.
    KIVLO_SYSCALL(write),
    KIVLO_SYSCALL(mkdirat),
    KIVLO_SYSCALL(fsync),
    KIVLO_SYSCALL(renameat2),
    KIVLO_SYSCALL(unlinkat),
    KIVLO_SYSCALL(utimensat),
    KIVLO_SYSCALL(utimensat_time64),
    // The name of the new tree (the process number), and the pauses between tries for the lock.
    KIVLO_SYSCALL(getpid),
    KIVLO_SYSCALL(clock_nanosleep),
    KIVLO_SYSCALL(clock_nanosleep_time64),
    // Memory for the records being built.
    KIVLO_SYSCALL(brk),
    KIVLO_SYSCALL(mmap),
    KIVLO_SYSCALL(mmap2),
    KIVLO_SYSCALL(munmap),
    // Whether standard output is a terminal (the C library's buffering of it).
    KIVLO_SYSCALL(ioctl),
    // A build ended by a signal while it reads: the default action put back, and the signal
    // raised again once the new directory is removed.
    KIVLO_SYSCALL(rt_sigaction),
    KIVLO_SYSCALL(sigaction),
    KIVLO_SYSCALL(rt_sigprocmask),
    KIVLO_SYSCALL(sigprocmask),
    KIVLO_SYSCALL(gettid),
    KIVLO_SYSCALL(tgkill),
    KIVLO_SYSCALL(kill),
    // The end of the run, and the return from a signal handler.
    KIVLO_SYSCALL(exit_group),
    KIVLO_SYSCALL(rt_sigreturn),
    KIVLO_SYSCALL(sigreturn),
};

}  // namespace

void confineBuild(const std::vector<const char*>& sources, const char* directory) {
  Confinement confinement;
  for (const char* source : sources) {
    if (std::strcmp(source, "-") != 0) confinement.allowReading(source);
  }
  confinement.allowWritingBeside(directory);
  confinement.enter(kDxdbCalls);
}

void confineReading(const char* directory, const char* scratch) {
  Confinement confinement;
  confinement.allowReadingDatabase(directory);
  // check keeps what does not fit in memory in nameless files there.
  if (scratch != nullptr) confinement.allowWritingBeside(std::string(scratch) + "/scratch");
  confinement.enter(kDxdbCalls);
}
