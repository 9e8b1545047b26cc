/*
 * Starts a built program with fork and execve and lets a test watch it, signal it and finally
 * collect it. A Spawned carries the process id and the pipe's read end from spawnProgram to the
 * other functions. stillRunning and waitUntilBlocked only observe, so they can be called
 * repeatedly before finishProgram, which reaps the process and resets both members to -1.
 */
#include "tests/reliability/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "tests/support/scratch.h"

Spawned spawnProgram(const std::string& name, const std::vector<std::string>& arguments,
                     const SpawnOptions& options) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) std::abort();
  std::string program = builtProgram(name);
  std::vector<std::string> copies = {program};
  copies.insert(copies.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // The program gets this PATH and the entries in the options, and nothing from the test's own
  // environment.
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin"};
  for (const auto& [key, value] : options.environment) environment.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t child = ::fork();
  if (child < 0) std::abort();
  if (child == 0) {
    ::close(pipeFds[0]);
    int out = pipeFds[1];
    if (!options.standardOutputFile.empty()) {
      // Opened before the change of directory below, so a relative name counts from the test's
      // current directory, not the run's.
      out = ::open(options.standardOutputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0) ::_exit(126);
    }
    if (::dup2(out, STDOUT_FILENO) < 0) ::_exit(126);
    if (!options.standardErrorFile.empty()) {
      int errors = ::open(options.standardErrorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (errors < 0 || ::dup2(errors, STDERR_FILENO) < 0) ::_exit(126);
    }
    // An ignored signal stays ignored across execve, whereas a handler would be reset to the
    // default.
    for (int signalNumber : options.ignoredSignals) ::signal(signalNumber, SIG_IGN);
    // Zero is a real limit; only a negative value means none. Setting the hard limit too keeps an
    // unprivileged program from raising it again.
    if (options.fileSizeLimit >= 0) {
      struct rlimit limit = {static_cast<rlim_t>(options.fileSizeLimit),
                             static_cast<rlim_t>(options.fileSizeLimit)};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    if (!options.directory.empty() && ::chdir(options.directory.c_str()) != 0) ::_exit(126);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  return Spawned{child, pipeFds[0]};
}

// One deadline covers both phases, reading the output and waiting for the exit. On a timeout the
// output read so far is kept.
Finished finishProgram(Spawned& spawned, int seconds) {
  Finished finished;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  auto left = [&] {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  deadline - std::chrono::steady_clock::now())
                  .count();
    // Never negative, because poll takes a negative timeout as waiting without end: 250 ms past
    // the deadline gives 0, not -250.
    return static_cast<int>(ms > 0 ? ms : 0);
  };
  while (spawned.output >= 0) {
    pollfd fd = {spawned.output, POLLIN, 0};
    int ready = ::poll(&fd, 1, left());
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      finished.timedOut = true;
      ::kill(spawned.pid, SIGKILL);
      break;
    }
    char buffer[4096];
    ssize_t got = ::read(spawned.output, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    finished.output.append(buffer, static_cast<std::size_t>(got));
  }
  if (spawned.output >= 0) ::close(spawned.output);
  spawned.output = -1;
  int status = 0;
  for (;;) {
    // A program can close its output and go on running, so the wait polls too and keeps to the
    // deadline. After a kill the loop goes on until the process is reaped.
    pid_t done = ::waitpid(spawned.pid, &status, WNOHANG);
    if (done == spawned.pid) break;
    if (done < 0 && errno != EINTR) std::abort();
    if (left() == 0 && !finished.timedOut) {
      finished.timedOut = true;
      ::kill(spawned.pid, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  spawned.pid = -1;
  if (WIFEXITED(status)) {
    finished.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    finished.signal = WTERMSIG(status);
  }
  return finished;
}

bool stillRunning(const Spawned& spawned) {
  if (spawned.pid <= 0) return false;
  // With WNOHANG, waitid also succeeds when nothing has ended and then si_pid stays 0. WNOWAIT
  // leaves an ended process to be reaped by finishProgram.
  siginfo_t info = {};
  if (::waitid(P_PID, static_cast<id_t>(spawned.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
    return false;
  return info.si_pid == 0;
}

bool waitUntilBlocked(const Spawned& spawned, int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream stat("/proc/" + std::to_string(spawned.pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The name in parentheses may itself hold spaces or ")", so the last ")" is sought. In "42
    // (kivlo) S 1" it is at 9 and the state at 11.
    std::size_t close = text.rfind(')');
    if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S')
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}
