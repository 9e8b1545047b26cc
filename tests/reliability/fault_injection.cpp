/*
 * Puts wrappers into the process-wide systemCalls table that number each call, make one planned
 * fault strike, and record how the call ended. A wrapper takes its index from the shared counter,
 * asks faultFor what to do, goes on to realSystemCalls where the call is to happen, and hands the
 * result to finish, which keeps the record and writes it to the log. The state is plain globals
 * without a lock, so the program under test must make its calls from one thread.
 * installFaultInjection must run before the first call that is to be counted.
 */
#include "tests/reliability/fault_injection.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/system_calls.h"

namespace faults {

namespace {

Fault plan;
bool struck = false;  // the fault has struck; a persistent one goes on for `struckCall`
Call struckCall = Call::Openat;
// One numbering for calls of every kind: an index seen in a clean run names the same call in a
// faulted run as long as the program behaves alike up to it.
long counter = 0;
int logDescriptor = -1;
CallRecord records[kLogCapacity];

// How call number `index` of kind `call` is to behave.
FaultKind faultFor(Call call, long index) {
  if (plan.kind == FaultKind::None) return FaultKind::None;
  bool writesOnly = plan.kind == FaultKind::ShortWrite || plan.kind == FaultKind::NoProgress ||
                    plan.kind == FaultKind::KillBefore || plan.kind == FaultKind::KillHalfway;
  // These kinds only make sense for a write. When the planned index falls on another call, nothing
  // strikes and `struck` stays false, so a persistent fault does not start later either.
  if (writesOnly && call != Call::Write) return FaultKind::None;
  if (index == plan.index) {
    struck = true;
    struckCall = call;
    return plan.kind;
  }
  // With a persistent fault planned for index 5, a write, the writes at 6 and 9 fail as well,
  // while a read at 7 goes through.
  if (plan.persistent && struck && call == struckCall) return plan.kind;
  return FaultKind::None;
}

// `fd` is the directory descriptor for the calls that take a path, and -1 for those that have no
// descriptor.
CallRecord begin(Call call, int fd) {
  CallRecord record;
  record.call = call;
  record.fd = fd;
  return record;
}

// Completes the record of call `index` with its result, keeps it and sends it to the log.
void finish(CallRecord& record, long index, long long result, bool injected) {
  // Writing to the log can change errno, but the caller must see the errno of its own call, so it
  // is put back at the end.
  int savedErrno = errno;
  record.result = result;
  record.error = result < 0 ? savedErrno : 0;
  record.injected = injected;
  // Calls past the capacity are still counted and logged, just not kept in memory.
  if (index < kLogCapacity) records[index] = record;
  if (logDescriptor >= 0) {
    // The record goes out as its raw bytes, so the reader must use the same CallRecord layout.
    const char* bytes = reinterpret_cast<const char*>(&record);
    std::size_t left = sizeof record;
    while (left > 0) {
      // Called directly and not through systemCalls: a log write must not be counted, struck by
      // the fault or logged in turn.
      ssize_t put = ::write(logDescriptor, bytes, left);
      if (put < 0 && errno == EINTR) continue;
      // A log that cannot be written is given up quietly, so that it does not alter the run.
      if (put <= 0) break;
      bytes += put;
      left -= static_cast<std::size_t>(put);
    }
  }
  errno = savedErrno;
}

// Runs `real` unless an errno fault strikes call `index`; then fails with the chosen errno.
template <typename Real>
long long perform(CallRecord& record, long index, Real real) {
  FaultKind fault = faultFor(record.call, index);
  long long result;
  // An injected failure never reaches the system: the file or directory stays as it was.
  if (fault == FaultKind::Errno) {
    errno = plan.errnoValue;
    result = -1;
  } else {
    result = static_cast<long long>(real());
  }
  finish(record, index, result, fault != FaultKind::None);
  return result;
}

int faultyOpenat(int directory, const char* path, int flags, mode_t mode) {
  long index = counter++;
  CallRecord record = begin(Call::Openat, directory);
  record.flags = flags;
  // A longer path is cut in the record only; the real call gets all of it.
  std::strncpy(record.path, path, sizeof record.path - 1);
  return static_cast<int>(
      perform(record, index, [&] { return realSystemCalls.openat(directory, path, flags, mode); }));
}

ssize_t faultyRead(int fd, void* buffer, std::size_t count) {
  long index = counter++;
  CallRecord record = begin(Call::Read, fd);
  record.count = count;
  return static_cast<ssize_t>(
      perform(record, index, [&] { return realSystemCalls.read(fd, buffer, count); }));
}

ssize_t faultyPread(int fd, void* buffer, std::size_t count, off_t offset) {
  long index = counter++;
  CallRecord record = begin(Call::Pread, fd);
  record.count = count;
  return static_cast<ssize_t>(
      perform(record, index, [&] { return realSystemCalls.pread(fd, buffer, count, offset); }));
}

ssize_t faultyWrite(int fd, const void* buffer, std::size_t count) {
  long index = counter++;
  CallRecord record = begin(Call::Write, fd);
  record.count = count;
  // Does not go through perform, which knows no fault but an errno.
  FaultKind fault = faultFor(Call::Write, index);
  ssize_t result = 0;
  switch (fault) {
    case FaultKind::None:
      result = realSystemCalls.write(fd, buffer, count);
      break;
    case FaultKind::Errno:
      errno = plan.errnoValue;
      result = -1;
      break;
    case FaultKind::ShortWrite:
      // Of 158 bytes 79 are written. A single byte goes out whole, as half of it would be 0 and so
      // the case of no progress.
      result = realSystemCalls.write(fd, buffer, count > 1 ? count / 2 : count);
      break;
    case FaultKind::NoProgress:
      result = 0;
      break;
    case FaultKind::KillBefore:
    case FaultKind::KillHalfway:
      // The process dies as under `kill -9`: at the write, or after the system took half of it.
      if (fault == FaultKind::KillHalfway && count > 1)
        realSystemCalls.write(fd, buffer, count / 2);
      // Must come before the kill, as nothing runs after it. The result -1 is recorded even when
      // half of the bytes were written.
      finish(record, index, -1, true);
      ::kill(::getpid(), SIGKILL);
      // Keeps the wrapper from ever returning to the program.
      for (;;) ::pause();
  }
  finish(record, index, result, fault != FaultKind::None);
  return result;
}

off_t faultyLseek(int fd, off_t offset, int whence) {
  long index = counter++;
  CallRecord record = begin(Call::Lseek, fd);
  return static_cast<off_t>(
      perform(record, index, [&] { return realSystemCalls.lseek(fd, offset, whence); }));
}

int faultyFtruncate(int fd, off_t length) {
  long index = counter++;
  CallRecord record = begin(Call::Ftruncate, fd);
  return static_cast<int>(
      perform(record, index, [&] { return realSystemCalls.ftruncate(fd, length); }));
}

int faultyFstat(int fd, struct stat* status) {
  long index = counter++;
  CallRecord record = begin(Call::Fstat, fd);
  return static_cast<int>(
      perform(record, index, [&] { return realSystemCalls.fstat(fd, status); }));
}

// Linux releases the descriptor whatever close reports, so a failing close releases it too.
int faultyClose(int fd) {
  long index = counter++;
  CallRecord record = begin(Call::Close, fd);
  FaultKind fault = faultFor(Call::Close, index);
  // The real close comes first, as it could overwrite the injected errno.
  int result = realSystemCalls.close(fd);
  if (fault == FaultKind::Errno) {
    errno = plan.errnoValue;
    result = -1;
  }
  finish(record, index, result, fault != FaultKind::None);
  return result;
}

ssize_t faultyGetdents(int fd, void* buffer, std::size_t count) {
  long index = counter++;
  CallRecord record = begin(Call::Getdents, fd);
  record.count = count;
  return static_cast<ssize_t>(
      perform(record, index, [&] { return realSystemCalls.getdents(fd, buffer, count); }));
}

int faultyMkdirat(int directory, const char* path, mode_t mode) {
  long index = counter++;
  CallRecord record = begin(Call::Mkdirat, directory);
  std::strncpy(record.path, path, sizeof record.path - 1);
  return static_cast<int>(
      perform(record, index, [&] { return realSystemCalls.mkdirat(directory, path, mode); }));
}

int faultyFsync(int fd) {
  long index = counter++;
  CallRecord record = begin(Call::Fsync, fd);
  return static_cast<int>(perform(record, index, [&] { return realSystemCalls.fsync(fd); }));
}

int faultyRenameat2(int fromDirectory, const char* from, int toDirectory, const char* to,
                    unsigned flags) {
  long index = counter++;
  CallRecord record = begin(Call::Renameat2, fromDirectory);
  // Only the old name is recorded, not the new one or its directory.
  std::strncpy(record.path, from, sizeof record.path - 1);
  return static_cast<int>(perform(record, index, [&] {
    return realSystemCalls.renameat2(fromDirectory, from, toDirectory, to, flags);
  }));
}

int faultyUnlinkat(int directory, const char* path, int flags) {
  long index = counter++;
  CallRecord record = begin(Call::Unlinkat, directory);
  std::strncpy(record.path, path, sizeof record.path - 1);
  return static_cast<int>(
      perform(record, index, [&] { return realSystemCalls.unlinkat(directory, path, flags); }));
}

int faultySetStatusFlags(int fd, int flags) {
  long index = counter++;
  CallRecord record = begin(Call::SetStatusFlags, fd);
  return static_cast<int>(
      perform(record, index, [&] { return realSystemCalls.setStatusFlags(fd, flags); }));
}

// An injected failure returns at once, without waiting and without filling in `left`.
int faultyNanosleep(const struct timespec* wait, struct timespec* left) {
  long index = counter++;
  CallRecord record = begin(Call::Nanosleep, -1);
  return static_cast<int>(
      perform(record, index, [&] { return realSystemCalls.nanosleep(wait, left); }));
}

// Lets this code compile both with a SystemCalls that has a flock entry and with one that lacks
// it.
template <typename Table>
concept HasFlock = requires(Table table) {
  table.flock;
};

// Every entry of the table is one of the wrapped calls, _exit, or spawn (which only the
// configuration check calls, to start fbbgetconf, and these runs never check): a new entry must
// get a wrapper here.
static_assert(sizeof(SystemCalls) == (HasFlock<SystemCalls> ? 19 : 18) * sizeof(void (*)()));

char* faultyGetcwd(char* buffer, std::size_t size) {
  long index = counter++;
  CallRecord record = begin(Call::Getcwd, -1);
  char* result = nullptr;
  // perform works with numbers, so a null pointer becomes -1, which makes finish record the errno,
  // and is turned back below.
  long long status = perform(record, index, [&] {
    result = realSystemCalls.getcwd(buffer, size);
    return result != nullptr ? 0 : -1;
  });
  return status == 0 ? result : nullptr;
}

// flock, for a table that has it. A template, so that the wrapper only exists where the entry does.
template <typename Table>
int faultyFlock(int fd, int operation) {
  long index = counter++;
  CallRecord record = begin(Call::Flock, fd);
  // Through the template's type, `real.flock` is looked up only when the wrapper is instantiated;
  // naming realSystemCalls.flock directly would not compile without the entry.
  const Table& real = realSystemCalls;
  return static_cast<int>(perform(record, index, [&] { return real.flock(fd, operation); }));
}

// A template because `if constexpr` drops the flock line unchecked only where it depends on a
// template parameter.
template <typename Table>
void installWrappers(Table& table) {
  table.openat = faultyOpenat;
  table.read = faultyRead;
  table.pread = faultyPread;
  table.write = faultyWrite;
  table.lseek = faultyLseek;
  table.ftruncate = faultyFtruncate;
  table.fstat = faultyFstat;
  table.close = faultyClose;
  table.getdents = faultyGetdents;
  table.getcwd = faultyGetcwd;
  table.mkdirat = faultyMkdirat;
  table.fsync = faultyFsync;
  table.renameat2 = faultyRenameat2;
  table.unlinkat = faultyUnlinkat;
  table.setStatusFlags = faultySetStatusFlags;
  table.nanosleep = faultyNanosleep;
  if constexpr (HasFlock<Table>) table.flock = faultyFlock<Table>;
}

}  // namespace

// The names are indexed by the value of Call, so they must stand in the order of that enum.
// SetStatusFlags shows as fcntl.
const char* callName(Call call) {
  static const char* const kNames[kCallKinds] = {
      "openat", "read",      "pread",    "write", "lseek",    "ftruncate",
      "fstat",  "close",     "getdents", "flock", "getcwd",   "mkdirat",
      "fsync",  "renameat2", "unlinkat", "fcntl", "nanosleep"};
  return kNames[static_cast<int>(call)];
}

void installFaultInjection(const Fault& fault, int logFd) {
  plan = fault;
  struck = false;
  counter = 0;
  logDescriptor = logFd;
  // Starts from the real table, so that entries without a wrapper, such as spawn, keep working. A
  // negative `logFd` means no log; the descriptor is never closed here.
  systemCalls = realSystemCalls;
  installWrappers(systemCalls);
}

// Leaves the counter and the records alone, so that callCount and callRecord can still be read
// until the next installation.
void removeFaultInjection() {
  systemCalls = realSystemCalls;
  plan = Fault{};
  logDescriptor = -1;
}

long callCount() { return counter; }

// `index` must be below both callCount() and kLogCapacity; it is not checked, and entries above
// the count may stem from an earlier run.
const CallRecord& callRecord(long index) { return records[index]; }

}  // namespace faults
