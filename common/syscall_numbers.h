// The numbers of the system calls that a confinement's allowlist may name, as this
// architecture's <sys/syscall.h> gives them, and -1 for a call the architecture does not have
// (aarch64 has no open, x86_64 no fstat64): `KIVLO_SYSCALL(name)` is the number of the call
// SYS_name, so that one allowlist serves x86_64, i386, armhf and arm64 alike.
//
// To name a call that is not here yet, add its name to the list in the same form.
#pragma once

#include <sys/syscall.h>

// The argument of ## is pasted as it is written, so KIVLO_SYSCALL(openat) becomes
// KIVLO_SYSCALL_openat and then SYS_openat, even where a system header has a macro called like the
// call. A name without an entry below becomes an undeclared identifier and stops the build where
// it is used in code.
#define KIVLO_SYSCALL(name) KIVLO_SYSCALL_##name

#ifdef SYS_read
// Each entry below tests its own SYS_ name, because the sets differ by architecture and by the age
// of the kernel headers.
#define KIVLO_SYSCALL_read SYS_read
#else
// No system call has the number -1, so code that walks an allowlist must pass over it; as an
// unsigned 32-bit value it would be 4294967295. The parentheses keep the sign with the 1 inside a
// larger expression.
#define KIVLO_SYSCALL_read (-1)
#endif
#ifdef SYS_write
#define KIVLO_SYSCALL_write SYS_write
#else
#define KIVLO_SYSCALL_write (-1)
#endif
#ifdef SYS_readv
#define KIVLO_SYSCALL_readv SYS_readv
#else
#define KIVLO_SYSCALL_readv (-1)
#endif
#ifdef SYS_writev
#define KIVLO_SYSCALL_writev SYS_writev
#else
#define KIVLO_SYSCALL_writev (-1)
#endif
#ifdef SYS_pread64
#define KIVLO_SYSCALL_pread64 SYS_pread64
#else
#define KIVLO_SYSCALL_pread64 (-1)
#endif
#ifdef SYS_pwrite64
#define KIVLO_SYSCALL_pwrite64 SYS_pwrite64
#else
#define KIVLO_SYSCALL_pwrite64 (-1)
#endif
#ifdef SYS_lseek
#define KIVLO_SYSCALL_lseek SYS_lseek
#else
#define KIVLO_SYSCALL_lseek (-1)
#endif
#ifdef SYS__llseek
// The kernel's own name starts with an underscore, hence the two in a row: KIVLO_SYSCALL(_llseek).
// i386 and armhf seek with 64-bit offsets through this call, the 64-bit targets through lseek.
#define KIVLO_SYSCALL__llseek SYS__llseek
#else
#define KIVLO_SYSCALL__llseek (-1)
#endif
#ifdef SYS_llseek
#define KIVLO_SYSCALL_llseek SYS_llseek
#else
#define KIVLO_SYSCALL_llseek (-1)
#endif
#ifdef SYS_open
#define KIVLO_SYSCALL_open SYS_open
#else
#define KIVLO_SYSCALL_open (-1)
#endif
#ifdef SYS_openat
// Present on all four architectures. realOpenat in common/system_calls.cpp comes here, and glibc's
// open() does too on arm64, which has no call of that name.
#define KIVLO_SYSCALL_openat SYS_openat
#else
#define KIVLO_SYSCALL_openat (-1)
#endif
#ifdef SYS_openat2
// This one depends on the headers as well as the architecture: older kernel headers do not know
// openat2, and the entry is then -1 even on x86_64.
#define KIVLO_SYSCALL_openat2 SYS_openat2
#else
#define KIVLO_SYSCALL_openat2 (-1)
#endif
#ifdef SYS_close
#define KIVLO_SYSCALL_close SYS_close
#else
#define KIVLO_SYSCALL_close (-1)
#endif
#ifdef SYS_close_range
#define KIVLO_SYSCALL_close_range SYS_close_range
#else
#define KIVLO_SYSCALL_close_range (-1)
#endif
#ifdef SYS_fstat
// Some glibc releases carry out fstat() as newfstatat with an empty path, so the function's name
// alone does not tell which number reaches the kernel.
#define KIVLO_SYSCALL_fstat SYS_fstat
#else
#define KIVLO_SYSCALL_fstat (-1)
#endif
#ifdef SYS_fstat64
#define KIVLO_SYSCALL_fstat64 SYS_fstat64
#else
#define KIVLO_SYSCALL_fstat64 (-1)
#endif
#ifdef SYS_newfstatat
// The same operation has two names: newfstatat on x86_64 and arm64, fstatat64 on i386 and armhf.
// An allowlist that serves all four names both, and one of them is -1 on each target.
#define KIVLO_SYSCALL_newfstatat SYS_newfstatat
#else
#define KIVLO_SYSCALL_newfstatat (-1)
#endif
#ifdef SYS_fstatat64
#define KIVLO_SYSCALL_fstatat64 SYS_fstatat64
#else
#define KIVLO_SYSCALL_fstatat64 (-1)
#endif
#ifdef SYS_stat
#define KIVLO_SYSCALL_stat SYS_stat
#else
#define KIVLO_SYSCALL_stat (-1)
#endif
#ifdef SYS_stat64
#define KIVLO_SYSCALL_stat64 SYS_stat64
#else
#define KIVLO_SYSCALL_stat64 (-1)
#endif
#ifdef SYS_lstat
#define KIVLO_SYSCALL_lstat SYS_lstat
#else
#define KIVLO_SYSCALL_lstat (-1)
#endif
#ifdef SYS_lstat64
#define KIVLO_SYSCALL_lstat64 SYS_lstat64
#else
#define KIVLO_SYSCALL_lstat64 (-1)
#endif
#ifdef SYS_statx
// A 32-bit build with a 64-bit time_t can reach statx from plain fstat(), since the older stat64
// record has no room for 64-bit times.
#define KIVLO_SYSCALL_statx SYS_statx
#else
#define KIVLO_SYSCALL_statx (-1)
#endif
#ifdef SYS_ftruncate
#define KIVLO_SYSCALL_ftruncate SYS_ftruncate
#else
#define KIVLO_SYSCALL_ftruncate (-1)
#endif
#ifdef SYS_ftruncate64
// Takes a 64-bit length on i386 and armhf, where plain ftruncate takes 32 bits. The 64-bit targets
// have only ftruncate.
#define KIVLO_SYSCALL_ftruncate64 SYS_ftruncate64
#else
#define KIVLO_SYSCALL_ftruncate64 (-1)
#endif
#ifdef SYS_getdents
#define KIVLO_SYSCALL_getdents SYS_getdents
#else
#define KIVLO_SYSCALL_getdents (-1)
#endif
#ifdef SYS_getdents64
// The call that realGetdents makes by number; the older getdents above has another record layout
// and is missing on arm64.
#define KIVLO_SYSCALL_getdents64 SYS_getdents64
#else
#define KIVLO_SYSCALL_getdents64 (-1)
#endif
#ifdef SYS_flock
#define KIVLO_SYSCALL_flock SYS_flock
#else
#define KIVLO_SYSCALL_flock (-1)
#endif
#ifdef SYS_fsync
#define KIVLO_SYSCALL_fsync SYS_fsync
#else
#define KIVLO_SYSCALL_fsync (-1)
#endif
#ifdef SYS_fdatasync
#define KIVLO_SYSCALL_fdatasync SYS_fdatasync
#else
#define KIVLO_SYSCALL_fdatasync (-1)
#endif
#ifdef SYS_getcwd
#define KIVLO_SYSCALL_getcwd SYS_getcwd
#else
#define KIVLO_SYSCALL_getcwd (-1)
#endif
#ifdef SYS_mkdir
#define KIVLO_SYSCALL_mkdir SYS_mkdir
#else
#define KIVLO_SYSCALL_mkdir (-1)
#endif
#ifdef SYS_mkdirat
#define KIVLO_SYSCALL_mkdirat SYS_mkdirat
#else
#define KIVLO_SYSCALL_mkdirat (-1)
#endif
#ifdef SYS_rename
#define KIVLO_SYSCALL_rename SYS_rename
#else
#define KIVLO_SYSCALL_rename (-1)
#endif
#ifdef SYS_renameat
#define KIVLO_SYSCALL_renameat SYS_renameat
#else
#define KIVLO_SYSCALL_renameat (-1)
#endif
#ifdef SYS_renameat2
// The form with a flags argument, which the renameat2 entry of the system-call table uses. arm64
// has no plain rename, so rename() there goes through one of the calls that take directories.
#define KIVLO_SYSCALL_renameat2 SYS_renameat2
#else
#define KIVLO_SYSCALL_renameat2 (-1)
#endif
#ifdef SYS_unlink
#define KIVLO_SYSCALL_unlink SYS_unlink
#else
#define KIVLO_SYSCALL_unlink (-1)
#endif
#ifdef SYS_unlinkat
// With AT_REMOVEDIR in its flags this call removes directories too, so a list that allows it by
// number alone also allows what rmdir does.
#define KIVLO_SYSCALL_unlinkat SYS_unlinkat
#else
#define KIVLO_SYSCALL_unlinkat (-1)
#endif
#ifdef SYS_rmdir
#define KIVLO_SYSCALL_rmdir SYS_rmdir
#else
#define KIVLO_SYSCALL_rmdir (-1)
#endif
#ifdef SYS_exit
// Ends only the calling thread. glibc's _exit() uses exit_group below, which ends the whole
// process.
#define KIVLO_SYSCALL_exit SYS_exit
#else
#define KIVLO_SYSCALL_exit (-1)
#endif
#ifdef SYS_exit_group
#define KIVLO_SYSCALL_exit_group SYS_exit_group
#else
#define KIVLO_SYSCALL_exit_group (-1)
#endif
#ifdef SYS_rt_sigreturn
// A signal handler returns through this call without the program naming it, so a confined program
// that handles signals needs it allowed.
#define KIVLO_SYSCALL_rt_sigreturn SYS_rt_sigreturn
#else
#define KIVLO_SYSCALL_rt_sigreturn (-1)
#endif
#ifdef SYS_sigreturn
// The 32-bit counterpart: on i386 and armhf a handler installed without SA_SIGINFO returns through
// sigreturn, not rt_sigreturn.
#define KIVLO_SYSCALL_sigreturn SYS_sigreturn
#else
#define KIVLO_SYSCALL_sigreturn (-1)
#endif
#ifdef SYS_rt_sigaction
#define KIVLO_SYSCALL_rt_sigaction SYS_rt_sigaction
#else
#define KIVLO_SYSCALL_rt_sigaction (-1)
#endif
#ifdef SYS_rt_sigprocmask
#define KIVLO_SYSCALL_rt_sigprocmask SYS_rt_sigprocmask
#else
#define KIVLO_SYSCALL_rt_sigprocmask (-1)
#endif
#ifdef SYS_sigprocmask
#define KIVLO_SYSCALL_sigprocmask SYS_sigprocmask
#else
#define KIVLO_SYSCALL_sigprocmask (-1)
#endif
#ifdef SYS_restart_syscall
// The kernel itself arranges this call to resume some interrupted waits, such as a nanosleep after
// a stop and continue; programs do not make it directly.
#define KIVLO_SYSCALL_restart_syscall SYS_restart_syscall
#else
#define KIVLO_SYSCALL_restart_syscall (-1)
#endif
#ifdef SYS_ioctl
#define KIVLO_SYSCALL_ioctl SYS_ioctl
#else
#define KIVLO_SYSCALL_ioctl (-1)
#endif
#ifdef SYS_fcntl
#define KIVLO_SYSCALL_fcntl SYS_fcntl
#else
#define KIVLO_SYSCALL_fcntl (-1)
#endif
#ifdef SYS_fcntl64
// On i386 and armhf glibc's fcntl() arrives under this number, and on the 64-bit targets under
// fcntl.
#define KIVLO_SYSCALL_fcntl64 SYS_fcntl64
#else
#define KIVLO_SYSCALL_fcntl64 (-1)
#endif
#ifdef SYS_brk
#define KIVLO_SYSCALL_brk SYS_brk
#else
#define KIVLO_SYSCALL_brk (-1)
#endif
#ifdef SYS_mmap
#define KIVLO_SYSCALL_mmap SYS_mmap
#else
#define KIVLO_SYSCALL_mmap (-1)
#endif
#ifdef SYS_mmap2
// Counts the file offset in units of 4096 bytes, so offset 8192 is passed as 2. armhf has only
// this form, x86_64 and arm64 only mmap, and i386 both.
#define KIVLO_SYSCALL_mmap2 SYS_mmap2
#else
#define KIVLO_SYSCALL_mmap2 (-1)
#endif
#ifdef SYS_munmap
#define KIVLO_SYSCALL_munmap SYS_munmap
#else
#define KIVLO_SYSCALL_munmap (-1)
#endif
#ifdef SYS_mremap
#define KIVLO_SYSCALL_mremap SYS_mremap
#else
#define KIVLO_SYSCALL_mremap (-1)
#endif
#ifdef SYS_mprotect
#define KIVLO_SYSCALL_mprotect SYS_mprotect
#else
#define KIVLO_SYSCALL_mprotect (-1)
#endif
#ifdef SYS_madvise
#define KIVLO_SYSCALL_madvise SYS_madvise
#else
#define KIVLO_SYSCALL_madvise (-1)
#endif
#ifdef SYS_getpid
#define KIVLO_SYSCALL_getpid SYS_getpid
#else
#define KIVLO_SYSCALL_getpid (-1)
#endif
#ifdef SYS_gettid
#define KIVLO_SYSCALL_gettid SYS_gettid
#else
#define KIVLO_SYSCALL_gettid (-1)
#endif
#ifdef SYS_kill
#define KIVLO_SYSCALL_kill SYS_kill
#else
#define KIVLO_SYSCALL_kill (-1)
#endif
#ifdef SYS_tgkill
// glibc's raise() and abort() send their signal through tgkill, not kill.
#define KIVLO_SYSCALL_tgkill SYS_tgkill
#else
#define KIVLO_SYSCALL_tgkill (-1)
#endif
#ifdef SYS_tkill
#define KIVLO_SYSCALL_tkill SYS_tkill
#else
#define KIVLO_SYSCALL_tkill (-1)
#endif
#ifdef SYS_sigaltstack
#define KIVLO_SYSCALL_sigaltstack SYS_sigaltstack
#else
#define KIVLO_SYSCALL_sigaltstack (-1)
#endif
#ifdef SYS_prctl
#define KIVLO_SYSCALL_prctl SYS_prctl
#else
#define KIVLO_SYSCALL_prctl (-1)
#endif
#ifdef SYS_arch_prctl
// An x86 call, so the entry is -1 on armhf and arm64.
#define KIVLO_SYSCALL_arch_prctl SYS_arch_prctl
#else
#define KIVLO_SYSCALL_arch_prctl (-1)
#endif
#ifdef SYS_readlink
#define KIVLO_SYSCALL_readlink SYS_readlink
#else
#define KIVLO_SYSCALL_readlink (-1)
#endif
#ifdef SYS_readlinkat
#define KIVLO_SYSCALL_readlinkat SYS_readlinkat
#else
#define KIVLO_SYSCALL_readlinkat (-1)
#endif
#ifdef SYS_faccessat
#define KIVLO_SYSCALL_faccessat SYS_faccessat
#else
#define KIVLO_SYSCALL_faccessat (-1)
#endif
#ifdef SYS_faccessat2
// Adds the flags argument that the kernel's faccessat lacks, although the C function of that name
// has one.
#define KIVLO_SYSCALL_faccessat2 SYS_faccessat2
#else
#define KIVLO_SYSCALL_faccessat2 (-1)
#endif
#ifdef SYS_access
#define KIVLO_SYSCALL_access SYS_access
#else
#define KIVLO_SYSCALL_access (-1)
#endif
#ifdef SYS_getrandom
#define KIVLO_SYSCALL_getrandom SYS_getrandom
#else
#define KIVLO_SYSCALL_getrandom (-1)
#endif
#ifdef SYS_clock_gettime
#define KIVLO_SYSCALL_clock_gettime SYS_clock_gettime
#else
#define KIVLO_SYSCALL_clock_gettime (-1)
#endif
#ifdef SYS_clock_gettime64
// The 32-bit targets' call for 64-bit times. Clock reads are often answered in user space without
// a system call, which then serves only as the fallback.
#define KIVLO_SYSCALL_clock_gettime64 SYS_clock_gettime64
#else
#define KIVLO_SYSCALL_clock_gettime64 (-1)
#endif
#ifdef SYS_gettimeofday
#define KIVLO_SYSCALL_gettimeofday SYS_gettimeofday
#else
#define KIVLO_SYSCALL_gettimeofday (-1)
#endif
#ifdef SYS_nanosleep
#define KIVLO_SYSCALL_nanosleep SYS_nanosleep
#else
#define KIVLO_SYSCALL_nanosleep (-1)
#endif
#ifdef SYS_clock_nanosleep
// Newer glibc releases carry out nanosleep() with this call, or with the time64 form below on
// 32-bit targets, so the three names belong together for one wait.
#define KIVLO_SYSCALL_clock_nanosleep SYS_clock_nanosleep
#else
#define KIVLO_SYSCALL_clock_nanosleep (-1)
#endif
#ifdef SYS_clock_nanosleep_time64
#define KIVLO_SYSCALL_clock_nanosleep_time64 SYS_clock_nanosleep_time64
#else
#define KIVLO_SYSCALL_clock_nanosleep_time64 (-1)
#endif
#ifdef SYS_sched_yield
#define KIVLO_SYSCALL_sched_yield SYS_sched_yield
#else
#define KIVLO_SYSCALL_sched_yield (-1)
#endif
#ifdef SYS_futex
#define KIVLO_SYSCALL_futex SYS_futex
#else
#define KIVLO_SYSCALL_futex (-1)
#endif
#ifdef SYS_futex_time64
#define KIVLO_SYSCALL_futex_time64 SYS_futex_time64
#else
#define KIVLO_SYSCALL_futex_time64 (-1)
#endif
#ifdef SYS_prlimit64
// glibc's getrlimit() and setrlimit() can both arrive here, so allowing the number allows changing
// limits as well as reading them.
#define KIVLO_SYSCALL_prlimit64 SYS_prlimit64
#else
#define KIVLO_SYSCALL_prlimit64 (-1)
#endif
#ifdef SYS_getrlimit
#define KIVLO_SYSCALL_getrlimit SYS_getrlimit
#else
#define KIVLO_SYSCALL_getrlimit (-1)
#endif
#ifdef SYS_ugetrlimit
#define KIVLO_SYSCALL_ugetrlimit SYS_ugetrlimit
#else
#define KIVLO_SYSCALL_ugetrlimit (-1)
#endif
#ifdef SYS_fadvise64
#define KIVLO_SYSCALL_fadvise64 SYS_fadvise64
#else
#define KIVLO_SYSCALL_fadvise64 (-1)
#endif
#ifdef SYS_fadvise64_64
#define KIVLO_SYSCALL_fadvise64_64 SYS_fadvise64_64
#else
#define KIVLO_SYSCALL_fadvise64_64 (-1)
#endif
#ifdef SYS_arm_fadvise64_64
// armhf's own form of fadvise64_64: the advice comes second, ahead of the offset and length, so
// that the 64-bit values fall into aligned register pairs.
#define KIVLO_SYSCALL_arm_fadvise64_64 SYS_arm_fadvise64_64
#else
#define KIVLO_SYSCALL_arm_fadvise64_64 (-1)
#endif
#ifdef SYS_set_tid_address
#define KIVLO_SYSCALL_set_tid_address SYS_set_tid_address
#else
#define KIVLO_SYSCALL_set_tid_address (-1)
#endif
#ifdef SYS_set_robust_list
// The C library makes this call, set_tid_address and rseq while a process or thread starts, so
// they matter to a confinement already in force by then.
#define KIVLO_SYSCALL_set_robust_list SYS_set_robust_list
#else
#define KIVLO_SYSCALL_set_robust_list (-1)
#endif
#ifdef SYS_rseq
#define KIVLO_SYSCALL_rseq SYS_rseq
#else
#define KIVLO_SYSCALL_rseq (-1)
#endif
#ifdef SYS_uname
#define KIVLO_SYSCALL_uname SYS_uname
#else
#define KIVLO_SYSCALL_uname (-1)
#endif
#ifdef SYS_getuid
// On i386 and armhf this is the old call with 16-bit ids; the calls with 32-bit ids have numbers
// and names of their own there.
#define KIVLO_SYSCALL_getuid SYS_getuid
#else
#define KIVLO_SYSCALL_getuid (-1)
#endif
#ifdef SYS_geteuid
#define KIVLO_SYSCALL_geteuid SYS_geteuid
#else
#define KIVLO_SYSCALL_geteuid (-1)
#endif
#ifdef SYS_getgid
#define KIVLO_SYSCALL_getgid SYS_getgid
#else
#define KIVLO_SYSCALL_getgid (-1)
#endif
#ifdef SYS_getegid
#define KIVLO_SYSCALL_getegid SYS_getegid
#else
#define KIVLO_SYSCALL_getegid (-1)
#endif
#ifdef SYS_utimensat
#define KIVLO_SYSCALL_utimensat SYS_utimensat
#else
#define KIVLO_SYSCALL_utimensat (-1)
#endif
#ifdef SYS_utimensat_time64
#define KIVLO_SYSCALL_utimensat_time64 SYS_utimensat_time64
#else
#define KIVLO_SYSCALL_utimensat_time64 (-1)
#endif
#ifdef SYS_pause
#define KIVLO_SYSCALL_pause SYS_pause
#else
#define KIVLO_SYSCALL_pause (-1)
#endif
#ifdef SYS_sigaction
// The old 32-bit form, absent on x86_64 and arm64, where rt_sigaction is the only one.
#define KIVLO_SYSCALL_sigaction SYS_sigaction
#else
#define KIVLO_SYSCALL_sigaction (-1)
#endif
