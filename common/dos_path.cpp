#include "common/dos_path.h"

#include <fcntl.h>
#include <limits.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/ascii.h"
#include "common/break_signal.h"
#include "common/dos_error.h"
#include "common/system_calls.h"

static_assert(kCurrentDirectory == AT_FDCWD);

namespace {

constexpr std::size_t kNativeSize = PATH_MAX;

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// Appends `text` to the native path `out` at `length`; false when it would not fit with its NUL.
bool appendToNative(char* out, std::size_t size, std::size_t& length, std::string_view text) {
  if (text.size() >= size - length) return false;
  std::memcpy(out + length, text.data(), text.size());
  length += text.size();
  out[length] = '\0';
  return true;
}

// The directory a drive letter stands for: KIVLO_DRIVE_X, or when that is unset or empty, the
// built-in default: kDriveCDefault for drive C (where c:\fbb\kivlo.cfg is looked for), "/" for
// every other drive.
std::string_view driveRoot(char letter) {
  char variable[] = "KIVLO_DRIVE_X";
  variable[sizeof variable - 2] = ascii::upper(letter);
  const char* root = std::getenv(variable);
  if (root != nullptr && *root != '\0') return std::string_view(root);
  return ascii::lower(letter) == 'c' ? std::string_view(kDriveCDefault) : std::string_view("/");
}

int openAt(int directory, const char* name, int flags, const SystemCalls& calls = systemCalls) {
  return retryInterrupted(
      [&] { return calls.openat(directory, name, flags | O_CLOEXEC | O_NOCTTY, 0666); });
}

// A listing that fails for want of resources or by a device fault leaves it open whether the file
// is there; one that the directory's mode refuses only hides names that differ in letter case.
bool listingFailed(int error) { return error != EACCES && error != EPERM; }

// Finds in `directory` an entry named like `name` apart from ASCII letter case, and copies it to
// `found`. Takes the smallest such name in byte order. Returns 1 when found, 0 when there is none
// or the directory may not be listed, and -1 with errno set when listing it failed otherwise.
// `directory` is listed as it stands when it was opened for reading, and through a descriptor of
// its own when it was opened only as a place in the tree (O_PATH).
int findCaseVariant(int directory, const char* name, char (&found)[NAME_MAX + 1],
                    bool readable = false, const SystemCalls& calls = systemCalls) {
  int listing = readable ? directory : openAt(directory, ".", O_RDONLY | O_DIRECTORY, calls);
  if (listing < 0) return listingFailed(errno) ? -1 : 0;
  alignas(8) char entries[4096];
  bool any = false;
  int failure = 0;
  for (;;) {
    ssize_t got =
        retryInterrupted([&] { return calls.getdents(listing, entries, sizeof entries); });
    if (got < 0 && listingFailed(errno)) failure = errno;
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      // struct linux_dirent64: u64 inode, s64 offset, u16 record length, u8 type, char name[].
      unsigned short recordLength;
      std::memcpy(&recordLength, entries + at + 16, sizeof recordLength);
      const char* entryName = entries + at + 19;
      if (ascii::sameIgnoringCase(entryName, name) && (!any || std::strcmp(entryName, found) < 0)) {
        std::strncpy(found, entryName, NAME_MAX);
        found[NAME_MAX] = '\0';
        any = true;
      }
      at += recordLength;
    }
  }
  if (listing != directory) calls.close(listing);
  if (failure != 0) {
    errno = failure;
    return -1;
  }
  return any ? 1 : 0;
}

// Opens `name` in `directory` exactly, or else under a name that differs only in letter case.
int openPart(int directory, const char* name, int flags) {
  int fd = openAt(directory, name, flags);
  if (fd >= 0 || errno != ENOENT) return fd;
  char variant[NAME_MAX + 1];
  int found = findCaseVariant(directory, name, variant);
  if (found <= 0) {
    if (found == 0) errno = ENOENT;
    return -1;
  }
  return openAt(directory, variant, flags);
}

int flagsFor(OpenIntent intent) {
  switch (intent) {
    case OpenIntent::Read:
      return O_RDONLY;
    case OpenIntent::ReadWrite:
      return O_RDWR;
    case OpenIntent::Append:
      return O_RDWR | O_APPEND;
    case OpenIntent::Directory:
      return O_PATH | O_DIRECTORY;
    case OpenIntent::Locate:
      return O_PATH;
    case OpenIntent::SyncDirectory:
      return O_RDONLY | O_DIRECTORY;
    case OpenIntent::CreateNew:
      // Write access alone: a created file holds nothing to read back, and a confined run may
      // only create and write there.
      return O_WRONLY | O_APPEND | O_CREAT | O_EXCL;
    case OpenIntent::CreateOrEmpty:
      break;
  }
  return O_WRONLY | O_TRUNC;
}

// The DOS error number of a failed open of the last part of a path, from errno.
std::uint16_t openError(OpenIntent intent) {
  bool missingDirectory =
      errno == ENOENT && (intent == OpenIntent::Directory || intent == OpenIntent::SyncDirectory);
  return missingDirectory ? dosError::kPathNotFound : dosErrorFromErrno(errno, Operation::Open);
}

// Opens the last part of a path in `directory`, which holds it, after the whole path failed to
// open as it stands with ENOENT. `opened` says `directory` was opened for reading under the
// path's own names, so the exact name is known to be missing and the directory can be listed as
// it stands.
int openLastPart(int directory, const char* part, OpenIntent intent, bool opened,
                 std::uint16_t& error) {
  int fd;
  if (opened) {
    char variant[NAME_MAX + 1];
    int found = findCaseVariant(directory, part, variant, true);
    if (found > 0) {
      fd = openAt(directory, variant, flagsFor(intent));
    } else {
      fd = -1;
      if (found == 0) errno = ENOENT;
    }
  } else {
    fd = openPart(directory, *part != '\0' ? part : ".", flagsFor(intent));
  }
  if (fd < 0 && errno == ENOENT && intent == OpenIntent::CreateOrEmpty && *part != '\0') {
    fd = openAt(directory, part, O_WRONLY | O_CREAT | O_TRUNC);
  }
  if (fd < 0) error = openError(intent);
  return fd;
}

// Opens `native` part by part with letter-case matching, after the whole path failed to open
// as it stands with ENOENT. Relative paths start at `base`, which stays open. Tells a missing
// directory (3) from a missing file (2).
// The paths whose letter case is settled (settleLetterCase).
struct SettledPath {
  char written[kNativeSize];
  char found[kNativeSize];
  std::size_t length;
};
constexpr std::size_t kMostSettled = 8;
SettledPath settled[kMostSettled];
std::size_t settledCount = 0;

// Rewrites `native` in place where it begins with a settled path.
void applySettledLetterCase(char* native) {
  for (std::size_t i = 0; i < settledCount; ++i) {
    const SettledPath& path = settled[i];
    if (std::strncmp(native, path.written, path.length) == 0 &&
        (native[path.length] == '\0' || native[path.length] == '/')) {
      std::memcpy(native, path.found, path.length);
      return;
    }
  }
}

int walkAndOpen(int base, char* native, OpenIntent intent, std::uint16_t& error,
                NameKnowledge* known) {
  // Most of these are a file missing from a directory that exists as named (the index file of a
  // prefix that has none): open that directory in one step and look only at the last part.
  char* last = std::strrchr(native, '/');
  if (last != nullptr && last != native && last[1] != '\0') {
    *last = '\0';
    bool ruledOut = known != nullptr && known->rulesOutCaseVariants != nullptr &&
                    intent != OpenIntent::CreateOrEmpty && intent != OpenIntent::CreateNew &&
                    known->rulesOutCaseVariants(*known, base, native, last + 1);
    int parent = ruledOut ? -1 : openAt(base, native, O_RDONLY | O_DIRECTORY);
    *last = '/';
    if (ruledOut) {
      errno = ENOENT;
      error = openError(intent);
      return -1;
    }
    if (parent >= 0) {
      int fd = openLastPart(parent, last + 1, intent, true, error);
      int failure = errno;
      closeQuietly(parent);
      errno = failure;
      return fd;
    }
  }

  char* part = native;
  int directory = base;
  auto release = [&](int fd) {
    if (fd != base) closeQuietly(fd);
  };
  // The walk starts from the deepest directory of the path that opens as named: the walk from
  // the top would open each of its parts under its own name and reach that same directory. An
  // open that fails otherwise than for a missing part fails where the walk would fail, at the
  // first part that exists as named and cannot be opened, and for the same reason.
  for (char* cut = last; cut != nullptr && cut > native;) {
    char* previous = cut - 1;
    while (previous > native && *previous != '/') --previous;
    cut = *previous == '/' && previous > native ? previous : nullptr;
    if (cut == nullptr) break;
    *cut = '\0';
    int ancestor = openAt(base, native, O_PATH | O_DIRECTORY);
    *cut = '/';
    if (ancestor >= 0) {
      directory = ancestor;
      part = cut + 1;
      break;
    }
    if (errno != ENOENT) {
      error = dosErrorFromErrno(errno, Operation::Open);
      return -1;
    }
  }
  if (directory == base && *part == '/') {
    directory = openAt(AT_FDCWD, "/", O_PATH | O_DIRECTORY);
    if (directory < 0) {
      error = dosErrorFromErrno(errno, Operation::Open);
      return -1;
    }
  }
  for (;;) {
    while (*part == '/') ++part;
    char* end = std::strchr(part, '/');
    if (end == nullptr) break;
    *end = '\0';
    int next = openPart(directory, part, O_PATH | O_DIRECTORY);
    int failure = errno;
    *end = '/';
    release(directory);
    if (next < 0) {
      error =
          failure == ENOENT ? dosError::kPathNotFound : dosErrorFromErrno(failure, Operation::Open);
      errno = failure;
      return -1;
    }
    directory = next;
    part = end + 1;
  }
  int fd = openLastPart(directory, part, intent, false, error);
  int failure = errno;
  release(directory);
  errno = failure;
  return fd;
}

}  // namespace

void matchFoundLetterCase(char* native) {
  if (native[0] != '/') return;
  // Naming a path is no file operation of the run: these looks bypass the table, so that a test
  // that counts, logs or fails the run's calls never meets them.
  const SystemCalls& calls = realSystemCalls;
  auto release = [&](int fd) {
    if (fd >= 0) calls.close(fd);
  };
  int directory = openAt(AT_FDCWD, "/", O_PATH | O_DIRECTORY, calls);
  char* part = native;
  while (directory >= 0) {
    while (*part == '/') ++part;
    if (*part == '\0') break;
    char* end = std::strchr(part, '/');
    if (end != nullptr) *end = '\0';
    // The part itself, a symbolic link included, without following it.
    int exact = openAt(directory, part, O_PATH | O_NOFOLLOW, calls);
    bool found = exact >= 0 || errno != ENOENT;
    release(exact);
    if (!found) {
      char variant[NAME_MAX + 1];
      found = findCaseVariant(directory, part, variant, false, calls) > 0;
      if (found) std::memcpy(part, variant, std::strlen(part));
    }
    int next = found && end != nullptr ? openAt(directory, part, O_PATH | O_DIRECTORY, calls) : -1;
    if (end != nullptr) *end = '/';
    release(directory);
    directory = next;
    if (end == nullptr) break;
    part = end + 1;
  }
  release(directory);
}

void settleLetterCase(const char* written, const char* found) {
  std::size_t length = std::strlen(written);
  if (settledCount == kMostSettled || length >= kNativeSize || std::strlen(found) != length ||
      std::strcmp(written, found) == 0)
    return;
  SettledPath& path = settled[settledCount++];
  std::memcpy(path.written, written, length + 1);
  std::memcpy(path.found, found, length + 1);
  path.length = length;
}

bool nativePath(std::string_view dosName, char* native, std::size_t size) {
  std::size_t nul = dosName.find('\0');
  if (nul != std::string_view::npos) dosName = dosName.substr(0, nul);
  std::size_t length = 0;
  native[0] = '\0';
  if (!dosName.empty() && dosName[0] == '\\') {
    if (!appendToNative(native, size, length, driveRoot('C'))) return false;
  } else if (dosName.size() >= 2 && ascii::isLetter(dosName[0]) && dosName[1] == ':') {
    char letter = dosName[0];
    dosName.remove_prefix(2);
    if (!dosName.empty() && isSeparator(dosName[0]) &&
        !appendToNative(native, size, length, driveRoot(letter))) {
      return false;
    }
  }
  for (char c : dosName) {
    char out = isSeparator(c) ? '/' : c;
    // A drive root of "/" followed by "\fbb" must not give "//fbb".
    if (out == '/' && length > 0 && native[length - 1] == '/') continue;
    if (!appendToNative(native, size, length, std::string_view(&out, 1))) return false;
  }
  return true;
}

int openDosNameBelow(int base, std::string_view dosName, OpenIntent intent, std::uint16_t& error,
                     NameKnowledge* known) {
  char native[kNativeSize];
  if (!nativePath(dosName, native, sizeof native)) {
    error = dosError::kPathNotFound;
    errno = ENAMETOOLONG;
    return -1;
  }
  if (settledCount > 0 && (base == AT_FDCWD || native[0] == '/')) applySettledLetterCase(native);
  int fd = openAt(base, native, flagsFor(intent));
  if (fd >= 0) return fd;
  if (errno != ENOENT) {
    error = dosErrorFromErrno(errno, Operation::Open);
    return -1;
  }
  return walkAndOpen(base, native, intent, error, known);
}

void splitDosName(std::string_view name, std::string_view& directory, std::string_view& last) {
  std::size_t length = name.find('\0');
  if (length == std::string_view::npos) length = name.size();
  std::size_t start = 0;  // of the last part
  for (std::size_t i = 0; i < length; ++i) {
    if (name[i] == '\\' || name[i] == '/') start = i + 1;
  }
  // "c:mail.in" lies in the current directory, as every name without a separator. Only a letter
  // makes a drive, as nativePath takes it: "1:mail.in" is a file of that name.
  if (start == 0 && length >= 2 && ascii::isLetter(name[0]) && name[1] == ':') {
    directory = {};
    last = std::string_view(name.data() + 2, length - 2);
    return;
  }
  directory = std::string_view(name.data(), start);
  last = std::string_view(name.data() + start, length - start);
}

int openDosName(std::string_view dosName, OpenIntent intent, std::uint16_t& error) {
  return openDosNameBelow(AT_FDCWD, dosName, intent, error);
}

void closeQuietly(int fd) {
  if (fd >= 0 && fd != AT_FDCWD) systemCalls.close(fd);
}
