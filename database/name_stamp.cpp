#include "database/name_stamp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/ascii.h"
#include "common/bounded_string.h"
#include "common/diagnostic.h"

namespace {

constexpr std::string_view kIndexSuffix = ".idx";

// Reads the decimal number at the front of `text`, of at most `most` digits, and takes it off.
bool takeNumber(std::string_view& text, std::size_t most, std::uint64_t& value) {
  std::size_t digits = 0;
  value = 0;
  while (digits < text.size() && digits < most && text[digits] >= '0' && text[digits] <= '9') {
    value = value * 10 + static_cast<std::uint64_t>(text[digits] - '0');
    ++digits;
  }
  if (digits == 0 || (digits < text.size() && text[digits] >= '0' && text[digits] <= '9'))
    return false;
  text.remove_prefix(digits);
  return true;
}

bool takeChar(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

bool isLookupForm(std::string_view name) {
  // The form is one for each name in any letter case: a name that ends in ".idx" in any case
  // ends in ".idx" in lower case.
  if (name.size() >= kIndexSuffix.size() &&
      ascii::sameIgnoringCase(name.substr(name.size() - kIndexSuffix.size()), kIndexSuffix)) {
    if (!name.ends_with(kIndexSuffix)) return false;
    name.remove_suffix(kIndexSuffix.size());
  }
  for (char c : name) {
    if (ascii::isLower(c)) return false;
  }
  return true;
}

StampedDirectory stampedDirectoryOf(const struct stat& status) {
  return {.inode = static_cast<std::uint64_t>(status.st_ino),
          .seconds = static_cast<std::int64_t>(status.st_ctim.tv_sec),
          .nanoseconds = static_cast<std::int64_t>(status.st_ctim.tv_nsec)};
}

ssize_t readNameStampText(int fd, char* text) {
  std::size_t size = 0;
  while (size < NameStamp::kReadSize) {
    ssize_t got = ::read(fd, text + size, NameStamp::kReadSize - size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(size);
}

NameStampLine nameStampLine(std::string_view name, const StampedDirectory& directory) {
  NameStampLine line(name);
  line.append(' ');
  appendNumber(line, directory.inode);
  line.append(' ');
  if (directory.seconds < 0) line.append('-');
  appendNumber(line, directory.seconds < 0 ? 0 - static_cast<std::uint64_t>(directory.seconds)
                                           : static_cast<std::uint64_t>(directory.seconds));
  line.append('.');
  // Nine digits, with the zeros in front that the number lacks.
  BoundedString<20> nanoseconds;
  appendNumber(nanoseconds, static_cast<std::uint64_t>(directory.nanoseconds));
  for (std::size_t digits = nanoseconds.length(); digits < 9; ++digits) line.append('0');
  line.append(nanoseconds);
  line.append("\r\n");
  return line;
}

bool parseNameStampLine(std::string_view line, std::string_view& name,
                        StampedDirectory& directory) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  std::size_t blank = line.find(' ');
  if (blank == 0 || blank == std::string_view::npos) return false;
  name = std::string_view(line.data(), blank);
  line.remove_prefix(blank + 1);
  std::uint64_t inode = 0;
  std::uint64_t seconds = 0;
  std::uint64_t nanoseconds = 0;
  // 19 digits always fit in 63 bits.
  if (!takeNumber(line, 19, inode) || !takeChar(line, ' ') || !takeNumber(line, 19, seconds) ||
      !takeChar(line, '.') || line.size() != 9 || !takeNumber(line, 9, nanoseconds) ||
      !line.empty()) {
    return false;
  }
  directory.inode = inode;
  directory.seconds = static_cast<std::int64_t>(seconds);
  directory.nanoseconds = static_cast<std::int64_t>(nanoseconds);
  return true;
}

void NameStamp::reset(int databaseDirectory) {
  base_ = databaseDirectory;
  loaded_ = false;
  count_ = 0;
}

void NameStamp::load() {
  loaded_ = true;
  // Without blocking: a FIFO in its place reads as an empty stamp rather than holding the run.
  int fd = ::openat(base_, kNameStampFileName, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return;
  // A line as dxdb writes it takes about 30 bytes, so the buffer holds the lines that are taken.
  char text[kReadSize];
  ssize_t size = readNameStampText(fd, text);
  ::close(fd);
  if (size < 0) return;
  // Only whole lines count: a last line without its LF may be cut short.
  std::string_view rest(text, static_cast<std::size_t>(size));
  for (std::size_t end; count_ < kCapacity && (end = rest.find('\n')) != std::string_view::npos;
       rest.remove_prefix(end + 1)) {
    std::string_view name;
    Entry& entry = entries_[count_];
    if (parseNameStampLine(std::string_view(rest.data(), end), name, entry.directory) &&
        name.size() <= kNameCapacity) {
      std::memcpy(entry.name, name.data(), name.size());
      entry.nameLength = name.size();
      ++count_;
    }
  }
}

bool NameStamp::rulesOut(int base, const char* directory, const char* name) {
  if (base_ < 0 && base_ != kCurrentDirectory) return false;
  if (!isLookupForm(name)) return false;
  if (!loaded_) load();
  if (count_ == 0) return false;
  struct stat status;
  if (::fstatat(base, directory, &status, 0) != 0 || !S_ISDIR(status.st_mode)) return false;
  const StampedDirectory now = stampedDirectoryOf(status);
  std::string_view path(directory);
  std::size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  for (std::size_t i = 0; i < count_; ++i) {
    const Entry& entry = entries_[i];
    if (entry.directory == now && path == std::string_view(entry.name, entry.nameLength))
      return true;
  }
  return false;
}
