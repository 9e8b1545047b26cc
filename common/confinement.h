// The confinement of a run: what the program can still reach once it has read its
// configuration, before it reads a byte of what anyone may write (a request, the arguments, the
// records of a public list).
//
// Three layers, each as far as the kernel offers it, and silently left out where it does not:
// - no inherited descriptors: at start every descriptor above 2 is closed (the BBS leaves its
//   listening socket and its log open in the programs it starts);
// - Landlock: the files and directories the run may open afterwards, and how (read, list,
//   create, write, remove); every other open, and every start of a program, is refused with
//   EACCES;
// - a seccomp filter: the system calls the run may make afterwards, one list per program; every
//   other call fails with EPERM, so that a call missing from the list ends the run with its
//   error and diagnostic line, as any failure does. no_new_privs is set first.
//
// The mains call `closeInheritedDescriptors` and `wantConfinement` first thing; a test that runs a
// program's logic in its own process calls neither, and then nothing here changes anything.
// A build with the sanitizers keeps the filter off (their run-time libraries make calls of their
// own at any moment: mmap, sigaltstack, readlink of /proc/self/exe, and more while reporting) and
// lets those libraries read /proc/self.
#pragma once

#include <cstddef>
#include <string_view>

// Closes every descriptor above 2; standard input, output and error stay as they are.
void closeInheritedDescriptors();

// Makes every later `Confinement::enter` of this process confine it.
void wantConfinement();

// Adds `calls` to the filter of every later `Confinement::enter`: for a test harness that runs a
// program's logic in its own process and whose wrappers of the system calls make calls of their
// own (the programs never call it). `calls` must stay valid.
void allowCallsAlso(const long* calls, std::size_t count);

// What a run allows itself. The paths are DOS names, as kivlo.cfg holds them (common/dos_path.h),
// found the way the run's own opens find them, letter case included; a name that does not exist
// yet allows nothing but what is said of it, and an empty name nothing at all.
class Confinement {
 public:
  // A directory and everything below it, to read and list; or a file, to read.
  void allowReading(std::string_view dosName);
  // The database directory `dosName` and the directory that holds it, to read and list: a
  // rebuild puts a new database directory in the old one's place beside it, and a run that meets
  // the exchange opens the directory again.
  void allowReadingDatabase(std::string_view dosName);
  // A file to append to, such as kivlo's outbound file or a state file: where it exists, reading,
  // writing and cutting back that file; where it does not, creating it in its directory, writing
  // and cutting back what is created there, and removing it. Either way the directory may be
  // listed (for the letter case of the name) and opened to be synced.
  void allowAppending(std::string_view dosName);
  // Everything in the directory that holds `dosName` (which need not exist yet): dxdb's build,
  // which makes the new database beside the old one and exchanges the two.
  void allowWritingBeside(std::string_view dosName);

  // Confines the process from here on (when `wantConfinement` was called): no_new_privs,
  // Landlock with what was allowed, and the seccomp filter that lets only `calls` through,
  // system call numbers as KIVLO_SYSCALL (common/syscall_numbers.h) gives them, -1 for none.
  void enter(const long* calls, std::size_t count);
  template <std::size_t N>
  void enter(const long (&calls)[N]) {
    enter(calls, N);
  }

 private:
  void addRule(int fd, unsigned long long access);
  void abandonLandlock();
  int ruleset_ = -1;
  int abi_ = -2;  // the kernel's Landlock ABI; -2 until asked, -1 where it has none
};

// True when errno `errnoValue` of a failing call in this run may come from the confinement: a
// call left out of the filter gives EPERM, an open of a path outside the allowed ones EACCES.
// `nativePath` is the absolute path of the file the call was made on, or null. A diagnostic line
// says so.
bool mayBeConfinementRefusal(int errnoValue, const char* nativePath);
