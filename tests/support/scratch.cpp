/*
 * Runs programs as child processes in a temporary directory and collects what they print and how
 * they end. Scratch makes the directory when constructed, and its methods resolve their relative
 * names against root_. `run` prepares descriptors and strings before the fork, wires the child up
 * and replaces it with the program, while the parent reads through readUntilClosed and only then
 * waits for the child. That order matters: waiting first would hang as soon as a child filled a
 * pipe. A failed pipe or terminal setup aborts the test process, and a failed step in the child
 * that is checked there shows as status 125, 126 or 127.
 */
#include "tests/support/scratch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

std::string inScratch(const Scratch& scratch, const std::string& pattern) {
  std::string out;
  for (char c : pattern) {
    if (c == '@') {
      out += scratch.root();
    } else {
      out += c;
    }
  }
  return out;
}

void readUntilClosed(std::initializer_list<std::pair<int, std::string*>> streams) {
  std::vector<pollfd> fds;
  std::vector<std::string*> sinks;
  for (const auto& [fd, sink] : streams) {
    fds.push_back({fd, POLLIN, 0});
    sinks.push_back(sink);
  }
  // `open` counts the descriptors that have not ended yet, so an empty list returns without
  // calling poll, which has no timeout here.
  for (std::size_t open = fds.size(); open > 0;) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      std::abort();
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      // poll ignores a negative descriptor and reports 0 for it, which is how a finished stream
      // drops out while `fds` and `sinks` keep matching indexes. Any event leads to a read, since
      // a hang-up may arrive without POLLIN.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[8192];
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      // Zero is end of file, and a read error ends the stream as well: the master of a
      // pseudo-terminal reports its end as EIO.
      if (got <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
        continue;
      }
      sinks[i]->append(buffer, static_cast<std::size_t>(got));
    }
  }
}

std::string builtProgram(const std::string& name) {
  return std::string(KIVLO_BUILD_DIR) + "/" + name;
}

Scratch::Scratch() {
  // Below $TMPDIR when it is set, as other programs' temporary files are; it must be a directory
  // that the unprivileged runs may enter.
  const char* top = std::getenv("TMPDIR");
  // mkdtemp writes the final name over the X's in place, so the pattern has to be a modifiable
  // string. An empty TMPDIR counts as unset.
  std::string pattern =
      std::string(top != nullptr && top[0] != '\0' ? top : "/tmp") + "/kivlo-test-XXXXXX";
  char* made = ::mkdtemp(pattern.data());
  if (made == nullptr) std::abort();
  // mkdtemp creates the directory with mode 0700; the chmod then opens it to other users.
  root_ = made;
  ::chmod(root_.c_str(), 0755);
}

Scratch::~Scratch() {
  // There is no current test info outside a running test; the directory is then removed.
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  if (info != nullptr && info->result()->Failed()) {
    std::printf("scratch directory kept: %s\n", root_.c_str());
    return;
  }
  // The overload with an error code reports a failed removal there instead of throwing out of a
  // destructor.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

void Scratch::write(const std::string& relative, const std::string& bytes, int mode) const {
  fs::path file = path(relative);
  fs::create_directories(file.parent_path());
  // Climbs from the file's directory and stops when the path is no longer than the root: for
  // "a/b/f" it sets a/b, then a, and leaves the root alone. This undoes what the umask took from
  // new directories.
  for (fs::path p = file.parent_path(); p.string().size() > root_.size(); p = p.parent_path())
    ::chmod(p.c_str(), 0755);
  ::unlink(file.c_str());
  // The old entry is unlinked first, so a read-only file or a link there is replaced, not written
  // through. The temporary stream closes at the end of the statement, so the bytes are written
  // before the mode is set.
  std::ofstream(file, std::ios::binary) << bytes;
  ::chmod(file.c_str(), static_cast<mode_t>(mode));
}

// A file that cannot be opened reads as an empty string, just like an empty file; `exists` tells a
// missing one apart.
std::string Scratch::read(const std::string& relative) const {
  std::ifstream in(path(relative), std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

bool Scratch::exists(const std::string& relative) const { return fs::exists(path(relative)); }

// Only the last directory gets `mode`; parents created on the way keep what the umask leaves them.
void Scratch::makeDirectory(const std::string& relative, int mode) const {
  fs::create_directories(path(relative));
  ::chmod(path(relative).c_str(), static_cast<mode_t>(mode));
}

void Scratch::buildDatabase(const std::string& relative, const std::string& source) const {
  write(relative + ".txt", source);
  RunResult result = run("dxdb", {"build", path(relative + ".txt"), path(relative)});
  // A failed ASSERT_EQ returns from this method only, so the calling test goes on unless it checks
  // for the failure itself.
  ASSERT_EQ(result.status, 0) << "dxdb build failed for:\n" << source;
  // Let an unprivileged child read what root built.
  for (const auto& entry : fs::recursive_directory_iterator(path(relative))) {
    ::chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
  }
  ::chmod(path(relative).c_str(), 0755);
}

// The build tree may lie where uid 65534 cannot go (a clone in /root, or in any directory of
// mode 0700), so a run as nobody starts a copy of the program in the scratch directory.
std::string Scratch::reachableProgram(const std::string& name) const {
  std::string copy = path(".programs/" + name);
  // The copy is made once for each Scratch and program, and later runs reuse it. It stays visible
  // as .programs to anything that lists the scratch root.
  if (!fs::exists(copy)) {
    fs::create_directories(path(".programs"));
    ::chmod(path(".programs").c_str(), 0755);
    fs::copy_file(builtProgram(name), copy);
    ::chmod(copy.c_str(), 0755);
  }
  return copy;
}

RunResult Scratch::run(const std::string& name, const std::vector<std::string>& arguments,
                       const RunOptions& options) const {
  int pipeFds[2];
  int errorFds[2];
  if (::pipe(pipeFds) != 0 || ::pipe(errorFds) != 0) std::abort();
  int terminalMaster = -1;
  int terminalSlave = -1;
  using Terminal = RunOptions::Terminal;
  bool outputTerminal = options.terminal == Terminal::Output || options.terminal == Terminal::Both;
  bool errorTerminal = options.terminal == Terminal::Error || options.terminal == Terminal::Both;
  if (options.terminal != Terminal::None) {
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
    terminalMaster = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (terminalMaster < 0 || ::grantpt(terminalMaster) != 0 || ::unlockpt(terminalMaster) != 0)
      std::abort();
    terminalSlave = ::open(::ptsname(terminalMaster), O_RDWR | O_NOCTTY);
    termios mode;
    if (terminalSlave < 0 || ::tcgetattr(terminalSlave, &mode) != 0) std::abort();
    ::cfmakeraw(&mode);
    if (::tcsetattr(terminalSlave, TCSANOW, &mode) != 0) std::abort();
  }
  std::string program = options.asNobody ? reachableProgram(name) : builtProgram(name);
  std::string directory = options.directory.empty() ? root_ : path(options.directory);
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "KIVLO_DRIVE_C=" + root_,
                                          "FBBCONF=" + path("fbb.conf")};
  for (const auto& [key, value] : options.environment) {
    // Drops the default before adding the override, so that a key occurs once. The "=" in the
    // comparison keeps the key PATH from matching an entry such as PATHS=x.
    std::erase_if(environment,
                  [&](const std::string& entry) { return entry.rfind(key + "=", 0) == 0; });
    environment.push_back(key + "=" + value);
  }
  pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    ::close(errorFds[0]);
    ::dup2(errorFds[1], STDERR_FILENO);
    if (!options.standardOutputFile.empty()) {
      int fd = ::open(path(options.standardOutputFile).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, STDOUT_FILENO);
    } else if (options.brokenStandardOutput) {
      // With the reading end closed, a write raises SIGPIPE, which ends the program unless the
      // signal is ignored; then the write fails with EPIPE.
      int broken[2];
      if (::pipe(broken) != 0) ::_exit(126);
      ::close(broken[0]);
      ::dup2(broken[1], STDOUT_FILENO);
    } else {
      ::dup2(pipeFds[1], STDOUT_FILENO);
    }
    // Standard input is /dev/null, and nothing else of the test stays open, so that the run
    // starts with descriptors 0 to 2 only, as a program started by the BBS does.
    int null = ::open("/dev/null", O_RDONLY);
    if (null > 0) ::dup2(null, STDIN_FILENO);
    // The terminal is put in place after the file, pipe and /dev/null, so it wins over them.
    if (terminalSlave >= 0) ::dup2(terminalSlave, STDIN_FILENO);
    if (outputTerminal) ::dup2(terminalSlave, STDOUT_FILENO);
    if (errorTerminal) ::dup2(terminalSlave, STDERR_FILENO);
    ::closefrom(3);
    if (options.openFileLimit >= 0) {
      // The soft and the hard limit are both set, so an unprivileged program cannot raise its
      // limit again.
      rlimit limit = {static_cast<rlim_t>(options.openFileLimit),
                      static_cast<rlim_t>(options.openFileLimit)};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(126);
    }
    // An ignored signal stays ignored across execve, whereas a handler would be reset.
    for (int signalNumber : options.ignoredSignals) ::signal(signalNumber, SIG_IGN);
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    // The group has to change first, because after setuid the process may no longer change it. The
    // chdir above still ran with the test's own rights. Without the privilege to switch, the run
    // ends with 125.
    if (options.asNobody && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(125);
    std::string argv0 = options.argv0.empty() ? program : options.argv0;
    std::vector<char*> argv = {argv0.data()};
    // argv points into `argv0` and `copies`, so both must stay unchanged until execve, which takes
    // writable strings and a null pointer at the end.
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  ::close(errorFds[1]);
  // The parent had to close its own writing ends first: while it held one, that pipe would never
  // reach end of file.
  RunResult result;
  if (terminalSlave >= 0) {
    // The master reads until the last descriptor of the terminal in the child is closed (then
    // it fails with EIO); a pipe that the terminal replaced gives nothing.
    ::close(terminalSlave);
    std::string replaced;
    // With the terminal on standard error alone, the master feeds `errors`, the output pipe feeds
    // `output`, and the unused error pipe goes to `replaced`. With Both, the master feeds `output`
    // and both pipes go to `replaced`.
    readUntilClosed({{terminalMaster, outputTerminal ? &result.output : &result.errors},
                     {pipeFds[0], outputTerminal ? &replaced : &result.output},
                     {errorFds[0], errorTerminal ? &replaced : &result.errors}});
  } else {
    readUntilClosed({{pipeFds[0], &result.output}, {errorFds[0], &result.errors}});
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by signal 9, for example, gives 128 + 9 = 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string rawRecord(const std::string& callSign, const std::string& info, int callLength,
                      int infoLength) {
  // One length byte, 7 bytes of call sign, one length byte and 150 bytes of info: 1 + 7 + 1 + 150
  // = 159.
  std::string record(159, '\0');
  // A negative length means the real size of the text, taken before the cut: a call sign of 9
  // characters stores 9 but only its first 7 characters. Other values are stored even when they
  // disagree with the text.
  record[0] = static_cast<char>(callLength < 0 ? static_cast<int>(callSign.size()) : callLength);
  // The count replaced equals the length of the substring, so the record keeps its 159 bytes.
  record.replace(1, std::min<std::size_t>(callSign.size(), 7), callSign.substr(0, 7));
  record[8] = static_cast<char>(infoLength < 0 ? static_cast<int>(info.size()) : infoLength);
  record.replace(9, std::min<std::size_t>(info.size(), 150), info.substr(0, 150));
  return record;
}
