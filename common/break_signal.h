// The user break: SIGINT, and SIGTERM, SIGHUP and SIGQUIT with it.
//
// The handlers only set a flag. They are installed without SA_RESTART, so a blocked system call
// returns EINTR; the file operations and the error check then see the flag and take the break.
// What a break does is the ending that the run's start registers with the handlers (run_end.h:
// write out standard output, cut back a guarded append, write one diagnostic line naming the
// signal, exit with status 255 and no report line), so that the file operations below it never call
// up into the end of a run. A signal that is ignored when the run starts stays ignored, because the
// BBS starts its servers with SIGINT and SIGQUIT ignored on purpose.
#pragma once

#include <cerrno>

// What a break does; it must not return.
using BreakEnding = void (*)();

// Installs the handlers, with `ending` as what a break does.
void installBreakHandlers(BreakEnding ending);
bool breakRequested();
// The signal of the break, 0 while none came.
int breakSignalNumber();

// Ends the run as a user break, by the registered ending; without one, exits with status 255.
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
