// The system calls of the platform layer, reached through one table of function pointers.
//
// The calls by which the run environment, the database and dxdb work on files go through
// `systemCalls`, so that a test can swap an entry for a wrapper that fails on the Nth call with
// a chosen errno, record the order of the calls, or end the process at one of them as a crash
// would. Only the platform layer (the .cpp files of common/), the configuration check (check/
// and the checks of the server), dxdb's tools and tests include this header.
//
// Calls that bypass the table, each for its reason:
// - sigaction and sigemptyset (break_signal.cpp): made once as a run starts, before any file is
//   touched; a failure leaves the default action of the signal, which also ends the run.
// - getenv (dos_path.cpp): reads KIVLO_DRIVE_X, which cannot fail in a way a test needs to show.
// - isatty (text_file.cpp): whether standard output is a terminal, which only decides whether a
//   hint for the user at a shell goes to standard error; it changes nothing.
// - the looks by which a diagnostic line names a path in the letter case found on disk
//   (matchFoundLetterCase in dos_path.cpp) go through `realSystemCalls`, not the table: they are
//   no file operation of the run, so a test that counts, logs or fails its calls never meets them.
// - a lookup's reading of the name stamp of its database (database/name_stamp.cpp: the open, read
//   and close of idx.stamp, and the fstatat of a directory whose line it may be): a hint that
//   only spares a listing, so a failure of these calls changes nothing that a run reports.
// - the checks' looks at the BBS's side (check/fbb_conf.cpp, check/config_check.cpp, and
//   kivlo_check.cpp of the server): stat, lstat, readlink, realpath and access on the files and
//   directories that fbb.conf names and on this program, pipe2 and waitpid for fbbgetconf. They
//   read no file and change nothing, and a check reports what it finds rather than failing a run.
//   The reading of fbb.conf itself (open, fstat, read, close) and the start of fbbgetconf go
//   through the table.
// - dxdb (tools/) looks at existing trees directly: openat, fdopendir, readdir, fstatat and close
//   for directories and their listings, and the flock by which a rebuild waits for readers. They
//   change nothing; what the tests of dxdb build record is the order of the calls that change
//   the tree (mkdirat, the openat that creates, write, fsync, close, renameat2, unlinkat), and
//   those go through the table, as does everything dxdb reads through the run environment.
#pragma once

#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstddef>

// File positions and sizes, and the times of struct stat, in 64 bits on every target: a 32-bit
// build takes them from _FILE_OFFSET_BITS=64 and _TIME_BITS=64 (CMakeLists.txt), and these calls
// are then the 64-bit ones (pread64, lseek64, fstat64 and so on).
static_assert(sizeof(off_t) == 8, "off_t must have 64 bits: build with -D_FILE_OFFSET_BITS=64");
static_assert(sizeof(time_t) == 8, "time_t must have 64 bits: build with -D_TIME_BITS=64");

struct SystemCalls {
  int (*openat)(int directory, const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buffer, std::size_t count);
  ssize_t (*pread)(int fd, void* buffer, std::size_t count, off_t offset);
  ssize_t (*write)(int fd, const void* buffer, std::size_t count);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*ftruncate)(int fd, off_t length);
  int (*fstat)(int fd, struct stat* status);
  int (*close)(int fd);
  // Reads directory entries as struct linux_dirent64 records, like getdents64(2).
  ssize_t (*getdents)(int fd, void* buffer, std::size_t count);
  int (*flock)(int fd, int operation);
  // Only for naming a relative path in a diagnostic line.
  char* (*getcwd)(char* buffer, std::size_t size);
  // The calls by which dxdb build makes a new database and puts it in place.
  int (*mkdirat)(int directory, const char* path, mode_t mode);
  int (*fsync)(int fd);
  int (*renameat2)(int fromDirectory, const char* from, int toDirectory, const char* to,
                   unsigned flags);
  int (*unlinkat)(int directory, const char* path, int flags);
  // Sets a descriptor's status flags, as fcntl(fd, F_SETFL, flags): only to take O_APPEND off
  // the outbound file, so that a failed run can blank its own bytes in place.
  int (*setStatusFlags)(int fd, int flags);
  // Waits, as nanosleep(2): only while another program finishes a message at the end of the
  // outbound file. A harness may return at once and append for that program instead.
  int (*nanosleep)(const struct timespec* wait, struct timespec* left);
  // Starts `program` as posix_spawn(3) does, without attributes: only the configuration check's
  // run of fbbgetconf. An entry that refuses (returns an error number) leaves the check to read
  // fbb.conf itself, as where fbbgetconf is not installed; so a harness that must start no
  // process, or a test of the check's own reader, refuses it.
  int (*spawn)(pid_t* child, const char* program, const posix_spawn_file_actions_t* actions,
               char* const argv[], char* const envp[]);
  // Ends the process at once with `status`, as _exit(2): every end of a run of dx and kivlo
  // comes here last. An entry that replaces it must not return (a harness may jump back instead).
  void (*_exit)(int status) __attribute__((noreturn));
};

// The table in use. Starts out holding the real calls; `realSystemCalls` keeps them for restoring.
extern SystemCalls systemCalls;
extern const SystemCalls realSystemCalls;
