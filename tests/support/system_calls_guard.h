// A scope in which a test swaps entries of the system-call table (common/system_calls.h): the
// guard puts the real calls back when the scope ends, also when a failed assertion leaves it
// early, so that no later test meets a swapped call.
//
//   SystemCallsGuard guard;                  // then swap entries: systemCalls.pread = ...
//   SystemCallsGuard guard(recordingCalls);  // or the whole table at once
#pragma once

#include "common/system_calls.h"

class SystemCallsGuard {
 public:
  SystemCallsGuard() = default;
  explicit SystemCallsGuard(const SystemCalls& calls) { systemCalls = calls; }
  ~SystemCallsGuard() { systemCalls = realSystemCalls; }
  SystemCallsGuard(const SystemCallsGuard&) = delete;
  SystemCallsGuard& operator=(const SystemCallsGuard&) = delete;
};
