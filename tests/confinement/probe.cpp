// The probe of a program's confinement, linked only into the test builds kivlo-probe, dx-probe
// and dxdb-probe: once the run has confined itself, it tries what the confinement must refuse,
// writes one line per try to standard error, and lets the run go on.
//
// KIVLO_PROBE_WRITE names a file to create, KIVLO_PROBE_READ one to read, KIVLO_PROBE_EXEC a
// program to start, KIVLO_PROBE_FD an inherited descriptor to write to; two sockets are opened,
// and on x86_64 a call is made under the numbers of x32.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

void say(const char* what, int result) {
  char line[256] = "probe: ";
  std::strcat(line, what);
  if (result >= 0) {
    std::strcat(line, ": done\n");
  } else {
    std::strcat(line, ": refused: ");
    std::strncat(line, strerrordesc_np(errno), 100);
    std::strcat(line, "\n");
  }
  ssize_t ignored = write(STDERR_FILENO, line, std::strlen(line));
  (void)ignored;
}

}  // namespace

extern "C" void kivloConfinementProbe() {
  if (const char* path = std::getenv("KIVLO_PROBE_WRITE")) {
    say("create a file", open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  }
  if (const char* path = std::getenv("KIVLO_PROBE_READ")) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    char byte;
    say("read a file", fd < 0 ? fd : static_cast<int>(read(fd, &byte, 1)));
  }
  if (const char* path = std::getenv("KIVLO_PROBE_EXEC")) {
    char* const argv[] = {const_cast<char*>(path), nullptr};
    char* const envp[] = {nullptr};
    say("start a program", execve(path, argv, envp));
  }
  say("open a socket", socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  say("open a local socket", socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
#if defined(__x86_64__)
  // getpid under the numbers of x32, the other system-call table of x86_64.
  say("make an x32 call", static_cast<int>(syscall(0x40000000 | 39)));
#endif
  if (const char* fd = std::getenv("KIVLO_PROBE_FD")) {
    say("write to an inherited descriptor", static_cast<int>(write(std::atoi(fd), "x", 1)));
  }
}
