// Fault injection through the system-call table of the platform layer.
//
// `installFaultInjection` replaces every entry of `systemCalls` with a wrapper that numbers the
// calls of the run from 0, keeps a log of them, and makes the call with a chosen number fail: with
// an errno, as a short write (fewer bytes taken than asked, but at least one), or as a write that
// makes no progress (0 bytes taken), or as a kill of the process at a write (SIGKILL, before the
// write or half-way through it). A fault strikes once, or from then on for every later call
// of the same kind. A failing call does nothing, with one exception: a failing close still
// releases the descriptor, as Linux always does.
//
// Meant for a child process that runs one program and then ends: the state is global, and the
// wrappers allocate nothing, so they can run inside a run that must not allocate.
#pragma once

#include <cstddef>
#include <cstdint>

namespace faults {

enum class Call : std::uint8_t {
  Openat,
  Read,
  Pread,
  Write,
  Lseek,
  Ftruncate,
  Fstat,
  Close,
  Getdents,
  Flock,
  Getcwd,
  Mkdirat,
  Fsync,
  Renameat2,
  Unlinkat,
  SetStatusFlags,
  Nanosleep,
};
inline constexpr int kCallKinds = 17;

// "openat", "read", ...
const char* callName(Call call);

enum class FaultKind : std::uint8_t {
  None,
  Errno,        // the call fails with `errnoValue`
  ShortWrite,   // a write of n > 1 bytes takes n / 2 of them
  NoProgress,   // a write takes 0 bytes
  KillBefore,   // the process is killed by SIGKILL at the write, before it takes a byte
  KillHalfway,  // the process is killed by SIGKILL once the write took half of its bytes
};

struct Fault {
  FaultKind kind = FaultKind::None;
  long index = -1;  // the number of the call that fails, counted from 0 over all calls
  int errnoValue = 0;
  bool persistent = false;  // from then on, every later call of the same kind fails the same way
};

// One call as the program made it.
struct CallRecord {
  Call call = Call::Openat;
  bool injected = false;  // the fault struck this call
  int fd = -1;            // the descriptor it works on; for openat the directory it starts from
  int flags = 0;          // openat only
  long long result = 0;   // what it returned
  int error = 0;          // errno when it failed
  std::size_t count = 0;  // bytes asked for: read, pread, write, getdents
  char path[200] = {};    // openat, mkdirat, unlinkat, and renameat2's source; cut when longer
};

// Swaps the wrappers into `systemCalls` and starts numbering at 0. Every entry of the table is
// wrapped (flock too, when the table has it), so a call that is added later cannot slip by; only
// _exit, which ends the process and has nothing to fail, stays the real one. When `logFd` is not
// -1, each record is also written to it, whole, as it is made (with the real write, uncounted), so
// that a parent process can read the log of a child that ends by _exit.
void installFaultInjection(const Fault& fault, int logFd = -1);
// Puts the real calls back.
void removeFaultInjection();

// The calls made since the install, and the first of them as records (the log keeps at most
// kLogCapacity; the count goes on beyond it).
inline constexpr long kLogCapacity = 4096;
long callCount();
const CallRecord& callRecord(long index);

}  // namespace faults
