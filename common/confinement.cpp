#include "common/confinement.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/dos_path.h"
#include "common/system_calls.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
#define KIVLO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define KIVLO_SANITIZED 1
#endif
#endif
#ifndef KIVLO_SANITIZED
#define KIVLO_SANITIZED 0
#endif

// A test build may link a probe that tries, once the run is confined, what the confinement must
// refuse. The installed programs hold none: the weak reference is then null.
extern "C" void kivloConfinementProbe() __attribute__((weak));

namespace {

// Landlock, as the kernel's ABI 1 to 6 define it; the C library's headers may know less.
#ifdef SYS_landlock_create_ruleset
constexpr long kLandlockCreateRuleset = SYS_landlock_create_ruleset;
constexpr long kLandlockAddRule = SYS_landlock_add_rule;
constexpr long kLandlockRestrictSelf = SYS_landlock_restrict_self;
#else
constexpr long kLandlockCreateRuleset = 444;  // the same on every architecture
constexpr long kLandlockAddRule = 445;
constexpr long kLandlockRestrictSelf = 446;
#endif
constexpr unsigned kCreateRulesetVersion = 1u << 0;
constexpr int kRulePathBeneath = 1;

namespace fs {
constexpr unsigned long long kExecute = 1ull << 0;
constexpr unsigned long long kWriteFile = 1ull << 1;
constexpr unsigned long long kReadFile = 1ull << 2;
constexpr unsigned long long kReadDir = 1ull << 3;
constexpr unsigned long long kRemoveDir = 1ull << 4;
constexpr unsigned long long kRemoveFile = 1ull << 5;
constexpr unsigned long long kMakeChar = 1ull << 6;
constexpr unsigned long long kMakeDir = 1ull << 7;
constexpr unsigned long long kMakeReg = 1ull << 8;
constexpr unsigned long long kMakeSock = 1ull << 9;
constexpr unsigned long long kMakeFifo = 1ull << 10;
constexpr unsigned long long kMakeBlock = 1ull << 11;
constexpr unsigned long long kMakeSym = 1ull << 12;
constexpr unsigned long long kRefer = 1ull << 13;     // ABI 2
constexpr unsigned long long kTruncate = 1ull << 14;  // ABI 3
constexpr unsigned long long kIoctlDev = 1ull << 15;  // ABI 5
// The rights a rule on a file (not a directory) may carry.
constexpr unsigned long long kOnFile = kExecute | kWriteFile | kReadFile | kTruncate | kIoctlDev;
}  // namespace fs

constexpr unsigned long long kNetBindTcp = 1ull << 0;               // ABI 4
constexpr unsigned long long kNetConnectTcp = 1ull << 1;            // ABI 4
constexpr unsigned long long kScopeAbstractUnixSocket = 1ull << 0;  // ABI 6
constexpr unsigned long long kScopeSignal = 1ull << 1;              // ABI 6

struct RulesetAttributes {
  std::uint64_t handledAccessFs;
  std::uint64_t handledAccessNet;
  std::uint64_t scoped;
};

struct __attribute__((packed)) PathBeneathAttributes {
  std::uint64_t allowedAccess;
  std::int32_t parentFd;
};

bool wanted = false;
const long* extraCalls = nullptr;  // allowCallsAlso
std::size_t extraCount = 0;
bool filtered = false;    // the seccomp filter is in place
bool landlocked = false;  // Landlock restricts this process

// The paths allowed, as DOS names, for telling whether a refused open lay outside them: a
// directory allows everything below it, a file itself; `parent` stands for the directory that
// holds the name. Their native paths are worked out only when a run fails.
struct AllowedPath {
  std::string_view dosName;
  bool directory;
  bool parent;
};
constexpr std::size_t kMostAllowed = 8;
AllowedPath allowed[kMostAllowed];
std::size_t allowedCount = 0;

unsigned long long handledFs(int abi) {
  unsigned long long rights = fs::kExecute | fs::kWriteFile | fs::kReadFile | fs::kReadDir |
                              fs::kRemoveDir | fs::kRemoveFile | fs::kMakeChar | fs::kMakeDir |
                              fs::kMakeReg | fs::kMakeSock | fs::kMakeFifo | fs::kMakeBlock |
                              fs::kMakeSym;
  if (abi >= 2) rights |= fs::kRefer;
  if (abi >= 3) rights |= fs::kTruncate;
  if (abi >= 5) rights |= fs::kIoctlDev;
  return rights;
}

int openPath(int directory, const char* name, int flags) {
  int fd;
  do {
    fd = realSystemCalls.openat(directory, name, flags | O_PATH | O_CLOEXEC, 0);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Opens `dosName` as a place in the tree (O_PATH), found as the run's opens find it. The calls
// go to the kernel directly, not through the table that tests swap and count: making the rules
// is no file operation of the run.
int locate(std::string_view dosName, OpenIntent intent) {
  SystemCalls kept = systemCalls;
  systemCalls = realSystemCalls;
  std::uint16_t error = 0;
  int fd = openDosName(dosName, intent, error);
  systemCalls = kept;
  return fd;
}

// `dosName` without the separators at its end ("c:\kivlo\db\" is the directory c:\kivlo\db).
std::string_view withoutTrailingSeparators(std::string_view dosName) {
  std::size_t nul = dosName.find('\0');
  if (nul != std::string_view::npos) dosName = std::string_view(dosName.data(), nul);
  while (dosName.size() > 1 && (dosName.back() == '\\' || dosName.back() == '/') &&
         !(dosName.size() == 3 && dosName[1] == ':'))
    dosName.remove_suffix(1);
  return dosName;
}

// The directory that holds `dosName`, located; the current directory for a name without one.
int locateParent(std::string_view dosName) {
  std::string_view directory;
  std::string_view last;
  splitDosName(withoutTrailingSeparators(dosName), directory, last);
  if (directory.empty()) return openPath(AT_FDCWD, ".", O_DIRECTORY);
  return locate(directory, OpenIntent::Directory);
}

// An empty name (or one that a NUL ends at once) opens no file: an empty outbound file's name
// stands for standard output.
bool names(std::string_view dosName) { return !dosName.empty() && dosName[0] != '\0'; }

bool existsAsWritten(const char* native) {
  int fd = openPath(AT_FDCWD, native, 0);
  if (fd < 0) return false;
  realSystemCalls.close(fd);
  return true;
}

// Settles the letter case of `dosName` and, with `parent`, of the directory that holds it, as an
// open finds them now (dos_path.h): once confined, the run cannot list the directories above.
void settle(std::string_view dosName, bool parent) {
  char written[PATH_MAX];
  if (!nativePath(withoutTrailingSeparators(dosName), written, sizeof written)) return;
  // Where the path (or, with `parent`, its directory) exists as written, an open finds it
  // without listing what lies above, which is the usual case.
  if (existsAsWritten(written)) return;
  char* last = std::strrchr(written, '/');
  if (parent && last != nullptr && last != written) {
    *last = '\0';
    bool exists = existsAsWritten(written);
    *last = '/';
    if (exists) return;
  }
  char found[PATH_MAX];
  std::size_t start = 0;  // where `written` begins in `found`
  if (written[0] != '/') {
    if (realSystemCalls.getcwd(found, sizeof found) == nullptr) return;
    start = std::strlen(found);
    if (start > 1) found[start++] = '/';
  }
  std::size_t length = std::strlen(written);
  if (start + length >= sizeof found) return;
  std::memcpy(found + start, written, length + 1);
  matchFoundLetterCase(found);
  const char* foundWritten = found + start;
  settleLetterCase(written, foundWritten);
  char* slash = std::strrchr(written, '/');
  if (!parent || slash == nullptr || slash == written) return;
  std::size_t cut = static_cast<std::size_t>(slash - written);
  written[cut] = '\0';
  found[start + cut] = '\0';
  settleLetterCase(written, foundWritten);
}

// Notes `dosName` (or, with `parent`, the directory that holds it) as allowed.
void noteAllowed(std::string_view dosName, bool directory, bool parent) {
  if (allowedCount < kMostAllowed) allowed[allowedCount++] = {dosName, directory, parent};
}

// The absolute native path of an allowed entry, with the letter case found on disk, as a
// diagnostic line shows the path of a file; false when it cannot be worked out.
bool allowedNativePath(const AllowedPath& entry, char (&path)[PATH_MAX]) {
  char native[PATH_MAX];
  if (!nativePath(withoutTrailingSeparators(entry.dosName), native, sizeof native)) return false;
  std::size_t length = 0;
  path[0] = '\0';
  if (native[0] != '/') {
    if (realSystemCalls.getcwd(path, sizeof path) == nullptr) return false;
    length = std::strlen(path);
    if (length > 1) path[length++] = '/';
  }
  if (length + std::strlen(native) >= sizeof path) return false;
  std::strcpy(path + length, native);
  matchFoundLetterCase(path);
  if (entry.parent) {
    char* slash = std::strrchr(path, '/');
    if (slash == nullptr) return false;
    if (slash == path) {
      slash[1] = '\0';
    } else {
      *slash = '\0';
    }
  }
  return true;
}

bool isBelow(const char* path, const AllowedPath& entry) {
  char allowedPath[PATH_MAX];
  if (!allowedNativePath(entry, allowedPath)) return true;  // unknown: not said to be outside
  std::size_t length = std::strlen(allowedPath);
  if (std::strncmp(path, allowedPath, length) != 0) return false;
  if (path[length] == '\0') return true;
  bool directory = entry.directory || entry.parent;
  return directory && (path[length] == '/' || (length == 1 && allowedPath[0] == '/'));
}

// The seccomp filter: the architecture checked first (a call made under another architecture's
// numbers is refused), then one comparison per call of the list.
#if defined(__x86_64__) && !defined(__ILP32__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#define KIVLO_SECCOMP_ARCH 1
#elif defined(__i386__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_I386;
#define KIVLO_SECCOMP_ARCH 1
#elif defined(__aarch64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#define KIVLO_SECCOMP_ARCH 1
#elif defined(__arm__) && !defined(__ARMEB__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_ARM;
#define KIVLO_SECCOMP_ARCH 1
#else
#define KIVLO_SECCOMP_ARCH 0
#endif

#if KIVLO_SECCOMP_ARCH && !KIVLO_SANITIZED
constexpr std::size_t kMostInstructions = 512;
constexpr std::size_t kMostCalls = 128;
constexpr std::uint32_t kRefuse = SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA);

// The calls are compared as a balanced tree over their sorted numbers, so that a call takes a
// few comparisons, and so does the kernel's run of the filter for every number as it installs
// it (to cache which calls are always allowed), which is most of what the filter costs a run.
std::size_t treeSize(std::size_t count) {
  if (count <= 1) return 2 * count + 1;
  return 1 + treeSize(count / 2) + treeSize(count - count / 2);
}

void putTree(const std::uint32_t* numbers, std::size_t count, sock_filter* program,
             std::size_t& length) {
  if (count <= 1) {
    for (std::size_t i = 0; i < count; ++i) {
      program[length++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, numbers[i], 0, 1);
      program[length++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    }
    program[length++] = BPF_STMT(BPF_RET | BPF_K, kRefuse);
    return;
  }
  std::size_t half = count / 2;
  // At or above the middle number: past the lower half's comparisons.
  program[length++] = BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, numbers[half],
                               static_cast<unsigned char>(treeSize(half)), 0);
  putTree(numbers, half, program, length);
  putTree(numbers + half, count - half, program, length);
}

void installFilter(const long* calls, std::size_t count) {
  static sock_filter program[kMostInstructions];
  std::size_t length = 0;
  auto put = [&](sock_filter instruction) { program[length++] = instruction; };
  put(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
  put(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0));
  put(BPF_STMT(BPF_RET | BPF_K, kRefuse));
  put(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));

  // The numbers, sorted and each once.
  std::uint32_t numbers[kMostCalls];
  std::size_t distinct = 0;
  for (std::size_t i = 0; i < count + extraCount; ++i) {
    long call = i < count ? calls[i] : extraCalls[i - count];
    if (call < 0) continue;
    auto number = static_cast<std::uint32_t>(call);
    std::size_t at = 0;
    while (at < distinct && numbers[at] < number) ++at;
    if (at < distinct && numbers[at] == number) continue;
    if (distinct == kMostCalls) return;
    for (std::size_t move = distinct; move > at; --move) numbers[move] = numbers[move - 1];
    numbers[at] = number;
    ++distinct;
  }
  if (distinct == 0 || length + 2 + treeSize(distinct) > kMostInstructions) return;
  // Above the highest number listed: among them, on x86_64, every x32 call (bit 30 set).
  put(BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, numbers[distinct - 1], 0, 1));
  put(BPF_STMT(BPF_RET | BPF_K, kRefuse));
  putTree(numbers, distinct, program, length);
  sock_fprog filter = {.len = static_cast<unsigned short>(length), .filter = program};
  // A filter would otherwise also turn on the kernel's mitigations of speculative store bypass
  // and of indirect branches for the process, which guard code run inside it (a script engine)
  // from reading its memory and which slow every run down: the programs run no such code.
  constexpr unsigned kSpeculationAllowed = 1u << 2;  // SECCOMP_FILTER_FLAG_SPEC_ALLOW, Linux 4.17
  if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, kSpeculationAllowed, &filter) == 0 ||
      syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter, 0, 0) == 0)
    filtered = true;
}
#else
void installFilter(const long*, std::size_t) {}
#endif

}  // namespace

void closeInheritedDescriptors() {
#ifdef SYS_close_range
  if (syscall(SYS_close_range, 3u, ~0u, 0u) == 0) return;
#endif
  // Kernels before 5.9: the descriptors /proc/self/fd lists, else every number below the limit.
  int listing = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing >= 0) {
    alignas(8) char entries[4096];
    bool again = true;
    while (again) {
      again = false;
      // Closing while listing may skip entries, so the listing starts over after every pass
      // that closed something.
      lseek(listing, 0, SEEK_SET);
      for (;;) {
        long got = syscall(SYS_getdents64, listing, entries, sizeof entries);
        if (got <= 0) break;
        for (long at = 0; at < got;) {
          unsigned short recordLength;
          std::memcpy(&recordLength, entries + at + 16, sizeof recordLength);
          const char* name = entries + at + 19;
          int fd = 0;
          bool number = *name != '\0';
          for (const char* c = name; *c != '\0'; ++c) {
            if (*c < '0' || *c > '9')
              number = false;
            else
              fd = fd * 10 + (*c - '0');
          }
          if (number && fd > 2 && fd != listing) {
            close(fd);
            again = true;
          }
          at += recordLength;
        }
      }
    }
    close(listing);
    return;
  }
  rlimit limit;
  long most = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                  ? static_cast<long>(limit.rlim_cur)
                  : 65536;
  for (long fd = 3; fd < most; ++fd) close(static_cast<int>(fd));
}

void wantConfinement() { wanted = true; }

void allowCallsAlso(const long* calls, std::size_t count) {
  extraCalls = calls;
  extraCount = count;
}

void Confinement::addRule(int fd, unsigned long long access) {
  if (fd < 0) return;
  if (abi_ == -2) {
    long abi = syscall(kLandlockCreateRuleset, nullptr, 0, kCreateRulesetVersion);
    abi_ = abi > 0 ? static_cast<int>(abi) : -1;
    if (abi_ > 0) {
      RulesetAttributes attributes = {
          .handledAccessFs = handledFs(abi_), .handledAccessNet = 0, .scoped = 0};
      std::size_t size = sizeof attributes.handledAccessFs;
      if (abi_ >= 4) {
        attributes.handledAccessNet = kNetBindTcp | kNetConnectTcp;
        size = offsetof(RulesetAttributes, scoped);
      }
      if (abi_ >= 6) {
        attributes.scoped = kScopeAbstractUnixSocket | kScopeSignal;
        size = sizeof attributes;
      }
      ruleset_ = static_cast<int>(syscall(kLandlockCreateRuleset, &attributes, size, 0u));
      if (ruleset_ < 0) abi_ = -1;
    }
  }
  if (ruleset_ >= 0) {
    struct stat status;
    bool directory = fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
    PathBeneathAttributes rule = {.allowedAccess = access & handledFs(abi_), .parentFd = fd};
    if (!directory) rule.allowedAccess &= fs::kOnFile;
    if (rule.allowedAccess != 0 &&
        syscall(kLandlockAddRule, ruleset_, kRulePathBeneath, &rule, 0u) != 0) {
      // A rule the kernel does not take would refuse what the run needs: no Landlock then.
      abandonLandlock();
    }
  }
  realSystemCalls.close(fd);
}

void Confinement::abandonLandlock() {
  if (ruleset_ >= 0) realSystemCalls.close(ruleset_);
  ruleset_ = -1;
  abi_ = -1;
}

void Confinement::allowReading(std::string_view dosName) {
  if (!wanted || !names(dosName)) return;
  settle(dosName, false);
  int fd = locate(dosName, OpenIntent::Locate);
  if (fd < 0) return;
  struct stat status;
  bool directory = fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
  noteAllowed(dosName, directory, false);
  addRule(fd, fs::kReadFile | fs::kReadDir);
}

void Confinement::allowReadingDatabase(std::string_view dosName) {
  if (!wanted || !names(dosName)) return;
  settle(dosName, false);
  int fd = locate(dosName, OpenIntent::Directory);
  if (fd < 0) return;
  int parent = openPath(fd, "..", O_DIRECTORY);
  realSystemCalls.close(fd);
  noteAllowed(dosName, true, true);
  addRule(parent, fs::kReadFile | fs::kReadDir);
}

void Confinement::allowAppending(std::string_view dosName) {
  if (!wanted || !names(dosName)) return;
  settle(dosName, true);
  int file = locate(dosName, OpenIntent::Locate);
  int directory = locateParent(dosName);
  if (file >= 0) {
    noteAllowed(dosName, false, false);
    addRule(file, fs::kReadFile | fs::kWriteFile | fs::kTruncate);
    addRule(directory, fs::kReadDir);
  } else {
    noteAllowed(dosName, true, true);
    addRule(directory,
            fs::kReadDir | fs::kMakeReg | fs::kWriteFile | fs::kTruncate | fs::kRemoveFile);
  }
}

void Confinement::allowWritingBeside(std::string_view dosName) {
  if (!wanted || !names(dosName)) return;
  settle(dosName, true);
  noteAllowed(dosName, true, true);
  addRule(locateParent(dosName), fs::kReadFile | fs::kReadDir | fs::kWriteFile | fs::kTruncate |
                                     fs::kMakeDir | fs::kMakeReg | fs::kRemoveDir |
                                     fs::kRemoveFile | fs::kRefer);
}

void Confinement::enter(const long* calls, std::size_t count) {
  if (!wanted) return;
#if KIVLO_SANITIZED
  // The sanitizers' run-time libraries read /proc/self (the maps, at a leak check) while the run
  // ends.
  {
    int self = openPath(AT_FDCWD, "/proc/self", O_DIRECTORY);
    addRule(self, fs::kReadFile | fs::kReadDir);
  }
#endif
  prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
  if (abi_ == -2) addRule(openPath(AT_FDCWD, "/", O_DIRECTORY), 0);  // a ruleset with no rule
  if (ruleset_ >= 0) {
    landlocked = syscall(kLandlockRestrictSelf, ruleset_, 0u) == 0;
    realSystemCalls.close(ruleset_);
    ruleset_ = -1;
  }
  installFilter(calls, count);
  if (kivloConfinementProbe != nullptr) kivloConfinementProbe();
}

bool mayBeConfinementRefusal(int errnoValue, const char* nativePath) {
  if (errnoValue == EPERM) return filtered;
  if (errnoValue != EACCES || !landlocked || nativePath == nullptr) return false;
  for (std::size_t i = 0; i < allowedCount; ++i) {
    if (isBelow(nativePath, allowed[i])) return false;
  }
  return true;
}
