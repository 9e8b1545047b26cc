/*
 * The handler only stores the signal's number in a flag; outside it, breakRequested() polls that
 * flag and takeBreak() runs the ending that installBreakHandlers() registered.
 */
#include "common/break_signal.h"

#include <signal.h>

#include <initializer_list>

#include "common/system_calls.h"

namespace {

volatile sig_atomic_t breakSignal = 0;
BreakEnding breakEnding = nullptr;

void onBreak(int signalNumber) { breakSignal = signalNumber; }

constexpr int kBreakStatus = 255;

}  // namespace

void installBreakHandlers(BreakEnding ending) {
  // Stored before the first handler is in place, so that a signal arriving during the loop already
  // finds its ending.
  breakEnding = ending;
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction current;
    if (sigaction(signalNumber, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    action.sa_handler = onBreak;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked call returns EINTR and sees the flag
    sigaction(signalNumber, &action, nullptr);
  }
}

bool breakRequested() { return breakSignal != 0; }

int breakSignalNumber() { return breakSignal; }

void takeBreak() {
  if (breakEnding != nullptr) breakEnding();
  systemCalls._exit(kBreakStatus);
}
