// Running the logic of kivlo or dx in a forked child of the test, with a fault plan installed.
//
// The child changes into `directory`, sets `environment`, sends its standard output, its standard
// error and the call log back through pipes, installs the fault and calls startRun and then
// runServer or runLookupCommand, which end the child with the run's exit status. An alarm in the
// child ends a run that hangs.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/reliability/fault_injection.h"

enum class Program { Kivlo, Dx };

struct ChildRun {
  int status = -1;                        // the exit status; -1 when a signal ended the child
  int signal = 0;                         // that signal (SIGALRM: the run hung)
  std::string output;                     // what it wrote to standard output
  std::string errors;                     // what it wrote to standard error
  std::vector<faults::CallRecord> calls;  // every system call of the run, in order

  bool exited() const { return signal == 0; }
};

// Seconds a child may run before its alarm ends it. A run takes milliseconds.
inline constexpr unsigned kChildSeconds = 20;

// `arguments` are argv[1...]; argv[0] is the program's name.
ChildRun runInChild(Program program, const std::string& directory,
                    const std::vector<std::string>& arguments,
                    const std::vector<std::pair<std::string, std::string>>& environment,
                    const faults::Fault& fault = {});
