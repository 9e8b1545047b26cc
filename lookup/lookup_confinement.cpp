#include "lookup/lookup_confinement.h"

#include "common/confinement.h"
#include "common/syscall_numbers.h"

namespace {

// Every system call a run of dx makes once it is confined, as measured with strace over the
// test suite's runs, and the ones the kernel makes on its behalf. A call left out fails with
// EPERM, which ends the run with its diagnostic line. Where the architectures name a call
// differently, each name is listed (fstat is newfstatat on 64 bits, fstatat64 or statx on 32):
// KIVLO_SYSCALL is -1 for a name an architecture does not have.
constexpr long kLookupCalls[] = {
    // Opening, reading and closing the database.
    KIVLO_SYSCALL(openat),
    KIVLO_SYSCALL(close),
    KIVLO_SYSCALL(read),
    KIVLO_SYSCALL(pread64),
    KIVLO_SYSCALL(fstat64),
    KIVLO_SYSCALL(newfstatat),
    KIVLO_SYSCALL(fstatat64),
    KIVLO_SYSCALL(statx),
    // Letter-case matching of names: listing a directory.
    KIVLO_SYSCALL(getdents64),
    // The shared lock on dx.dat that keeps a rebuild from removing it.
    KIVLO_SYSCALL(flock),
    // The reports on standard output, the diagnostic line on standard error.
    KIVLO_SYSCALL(write),
    // A diagnostic line naming a relative path.
    KIVLO_SYSCALL(getcwd),
    // The end of the run, and the return from a signal handler.
    KIVLO_SYSCALL(exit_group),
    KIVLO_SYSCALL(rt_sigreturn),
    KIVLO_SYSCALL(sigreturn),
};

}  // namespace

void confineLookup(std::string_view directory) {
  Confinement confinement;
  confinement.allowReadingDatabase(directory);
  confinement.enter(kLookupCalls);
}
