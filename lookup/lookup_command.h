// The lookup command `dx`: looks up the call signs from its fifth argument on and writes their
// reports to standard output, each after an empty line and the banner line. Run by the BBS as a
// PG program, it ends every run as one (see pg_program.h).
#pragma once

// Runs the command for the run that `startRun` set up. Does not return.
[[noreturn]] void runLookupCommand();
