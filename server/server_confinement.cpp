#include "server/server_confinement.h"

#include "common/confinement.h"
#include "common/syscall_numbers.h"
#include "server/sysop_notice.h"

namespace {

// Every system call a run of kivlo makes once it is confined, as measured with strace over the
// test suite's runs, and the ones the kernel makes on its behalf. A call left out fails with
// EPERM, which ends the run with its diagnostic line and cuts the reply back. Where the
// architectures name a call differently, each name is listed (fstat is newfstatat on 64 bits,
// fstatat64 or statx on 32): KIVLO_SYSCALL is -1 for a name an architecture does not have.
constexpr long kServerCalls[] = {
    // Opening, reading and closing the request file, the database and the outbound file.
    KIVLO_SYSCALL(openat),
    KIVLO_SYSCALL(close),
    KIVLO_SYSCALL(read),
    KIVLO_SYSCALL(pread64),
    KIVLO_SYSCALL(lseek),
    KIVLO_SYSCALL(_llseek),
    KIVLO_SYSCALL(fstat64),
    KIVLO_SYSCALL(newfstatat),
    KIVLO_SYSCALL(fstatat64),
    KIVLO_SYSCALL(statx),
    // Letter-case matching of names: listing a directory.
    KIVLO_SYSCALL(getdents64),
    // The shared lock on dx.dat that keeps a rebuild from removing it.
    KIVLO_SYSCALL(flock),
    // Appending the reply; cutting it back, syncing it, removing a file the run created.
    KIVLO_SYSCALL(write),
    KIVLO_SYSCALL(ftruncate),
    KIVLO_SYSCALL(ftruncate64),
    KIVLO_SYSCALL(fsync),
    KIVLO_SYSCALL(unlinkat),
    // Where an appended write landed, and appending taken off to blank this run's own bytes in
    // place.
    KIVLO_SYSCALL(fcntl),
    KIVLO_SYSCALL(fcntl64),
    // Waiting while another program finishes a message at the end of the outbound file.
    KIVLO_SYSCALL(nanosleep),
    KIVLO_SYSCALL(clock_nanosleep),
    KIVLO_SYSCALL(clock_nanosleep_time64),
    // The day of a cause told to the sysop (where the clock is not read without a call).
    KIVLO_SYSCALL(clock_gettime),
    KIVLO_SYSCALL(clock_gettime64),
    // A diagnostic line naming a relative path.
    KIVLO_SYSCALL(getcwd),
    // The end of the run, and the return from a signal handler.
    KIVLO_SYSCALL(exit_group),
    KIVLO_SYSCALL(rt_sigreturn),
    KIVLO_SYSCALL(sigreturn),
};

}  // namespace

void confineServer(const ServerConfig& config, std::string_view requestPath) {
  Confinement confinement;
  confinement.allowReading(requestPath);
  confinement.allowReadingDatabase(config.databaseDirectory);
  confinement.allowAppending(config.outboundPath);
  allowTellingTheSysop(confinement);
  confinement.enter(kServerCalls);
}
