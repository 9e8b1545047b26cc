// The user break: SIGINT, and SIGTERM, SIGHUP and SIGQUIT with it.
//
// The handlers only set a flag. They are installed without SA_RESTART, so a blocked system call
// returns EINTR; the file operations and the error check then see the flag and end the run with
// status 255 and no report line. A signal that is ignored when the run starts stays ignored,
// because the BBS starts its servers with SIGINT and SIGQUIT ignored on purpose.
#pragma once

#include <cerrno>

void installBreakHandlers();
bool breakRequested();

// Ends the run as a user break: writes out standard output, cuts back a guarded file, exits 255.
[[noreturn]] void takeBreak();

// Calls `call` until it does not fail with EINTR; a break that arrives meanwhile ends the run.
template <typename Call>
auto retryInterrupted(Call call) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
    if (breakRequested()) takeBreak();
  }
}
