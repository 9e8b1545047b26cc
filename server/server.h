// The request server `kivlo`: answers the request file named by its first argument with one
// reply appended to the outbound file, or writes its usage text when started without one.
#pragma once

// Runs the server for the run that `startRun` set up. Does not return.
[[noreturn]] void runServer();
