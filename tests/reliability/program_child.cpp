/*
 * Runs one of the two programs inside a forked copy of the test process, with a fault installed,
 * and hands back what it wrote, how it ended and which calls it logged. Three pipes join the two
 * sides: standard output, standard error and a binary log of call records. The parent drains them
 * all until they close, then collects the exit status, and last cuts the log into records.
 */
#include "tests/reliability/program_child.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/confinement.h"
#include "common/run_end.h"
#include "common/syscall_numbers.h"
#include "lookup/lookup_command.h"
#include "server/server.h"
#include "tests/support/scratch.h"

namespace {

[[noreturn]] void runChild(Program program, const std::string& directory,
                           const std::vector<std::string>& arguments,
                           const std::vector<std::pair<std::string, std::string>>& environment,
                           const faults::Fault& fault, int outputFd, int errorFd, int logFd) {
  ::signal(SIGALRM, SIG_DFL);
  ::alarm(kChildSeconds);
  // Leaving with _exit skips the exit handlers and the unflushed stdio buffers that the fork
  // copied from the test process.
  if (::dup2(outputFd, STDOUT_FILENO) < 0 || ::dup2(errorFd, STDERR_FILENO) < 0 ||
      ::chdir(directory.c_str()) != 0) {
    ::_exit(126);
  }
  ::close(outputFd);
  ::close(errorFd);
  for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
  // argv is built before the run starts: the run itself must not allocate.
  static std::vector<std::string> copies;
  static std::vector<char*> argv;
  copies.push_back(program == Program::Kivlo ? "kivlo" : "dx");
  copies.insert(copies.end(), arguments.begin(), arguments.end());
  // The pointers are taken only once the list of copies is complete: a later insertion could move
  // the strings and leave them dangling. Both lists are static, so they outlive this setup.
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // Installed after the redirections and the directory change, so the fault meets the run and not
  // its preparation.
  faults::installFaultInjection(fault, logFd);
  // The run confines itself as the installed programs do; the wrappers that end it as a crash
  // would also send it SIGKILL.
  static const long kHarnessCalls[] = {KIVLO_SYSCALL(kill), KIVLO_SYSCALL(getpid),
                                       KIVLO_SYSCALL(pause)};
  wantConfinement();
  allowCallsAlso(kHarnessCalls, sizeof kHarnessCalls / sizeof kHarnessCalls[0]);
  // The count comes from the copies, so it leaves out the closing null pointer: one argument gives
  // 2, the program name included.
  startRun(static_cast<int>(copies.size()), argv.data());
  if (program == Program::Kivlo) runServer();
  runLookupCommand();
}

}  // namespace

ChildRun runInChild(Program program, const std::string& directory,
                    const std::vector<std::string>& arguments,
                    const std::vector<std::pair<std::string, std::string>>& environment,
                    const faults::Fault& fault) {
  int output[2];
  int errors[2];
  int log[2];
  if (::pipe(output) != 0 || ::pipe(errors) != 0 || ::pipe(log) != 0) std::abort();
  pid_t child = ::fork();
  if (child < 0) std::abort();
  if (child == 0) {
    ::close(output[0]);
    ::close(errors[0]);
    ::close(log[0]);
    runChild(program, directory, arguments, environment, fault, output[1], errors[1], log[1]);
  }
  ::close(output[1]);
  ::close(errors[1]);
  ::close(log[1]);

  ChildRun run;
  std::string logBytes;
  // Reading comes before waiting: a child that fills a pipe blocks until someone reads, and a
  // parent already waiting for its end would never do so.
  readUntilClosed({{output[0], &run.output}, {errors[0], &run.errors}, {log[0], &logBytes}});
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  } else {
    // Signal is set only when the child did not exit normally, and status only when it did.
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : -1;
  }
  // Only whole records are taken; a partial one at the end, as from a child killed while writing,
  // is dropped. With records of 100 bytes, 250 bytes would give two.
  for (std::size_t at = 0; at + sizeof(faults::CallRecord) <= logBytes.size();
       at += sizeof(faults::CallRecord)) {
    faults::CallRecord record;
    // Copying avoids reading a record through a pointer that may be misaligned. The raw bytes fit
    // because both processes run the same binary.
    std::memcpy(&record, logBytes.data() + at, sizeof record);
    run.calls.push_back(record);
  }
  return run;
}
