// Starting a built program and keeping hold of it while it runs: for runs that a test must signal,
// limit or feed while they go on, which Scratch::run, which waits, cannot do.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

struct SpawnOptions {
  std::string directory;  // the current directory of the run
  std::vector<std::pair<std::string, std::string>> environment;
  std::vector<int> ignoredSignals;  // ignored when the program starts
  long fileSizeLimit = -1;          // RLIMIT_FSIZE in bytes, when not -1
  std::string standardOutputFile;   // stdout goes to this file when set
  std::string standardErrorFile;    // stderr goes to this file when set
};

struct Spawned {
  pid_t pid = -1;
  int output = -1;  // the read end of standard output's pipe, -1 when it goes to a file
};

Spawned spawnProgram(const std::string& name, const std::vector<std::string>& arguments,
                     const SpawnOptions& options);

struct Finished {
  int status = -1;        // the exit status; -1 when a signal ended it
  int signal = 0;         // that signal
  bool timedOut = false;  // it had to be killed
  std::string output;
};

// Reads standard output to its end and waits for the program; kills it after `seconds`.
Finished finishProgram(Spawned& spawned, int seconds = 20);

// True while the program has not ended (it is not reaped).
bool stillRunning(const Spawned& spawned);

// Waits until the program sleeps in a system call (state S in /proc), at most `seconds`.
bool waitUntilBlocked(const Spawned& spawned, int seconds = 10);
