#include "tools/dxdb_build.h"

#include <fcntl.h>
#include <ftw.h>
#include <dirent.h>
#include <stdio.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "database/dx_database.h"

namespace {

struct SourceRecord {
  std::string callSign;
  std::string info;
};

// The records of one prefix: call signs in order of first appearance, each with its records.
struct PrefixGroup {
  std::vector<std::string> order;
  std::map<std::string, std::vector<std::string>> infos;
};

std::string upperCased(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = BoundedStringBase::upperCase(c);
  return out;
}

// Checks one source line; empty `problem` when it is sound.
std::string problemWith(const SourceRecord& record) {
  const std::string& call = record.callSign;
  if (call.empty()) return "the call sign is empty";
  if (call.size() > kCallSignCapacity) return "the call sign \"" + call + "\" is longer than 7 characters";
  for (char c : call) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) return "the call sign holds a control character";
  }
  if (!indexPathIsLiteral(call)) {
    return "the call sign \"" + call + "\" has a prefix that cannot name an index file (\"/\", \"\\\" or a leading \".\")";
  }
  if (record.info.size() > kInfoCapacity) {
    return "the information text has " + std::to_string(record.info.size()) + " bytes, more than 150";
  }
  for (char c : record.info) {
    if (c == 26 || c == '\r') return "the information text holds a Ctrl-Z or CR byte";
  }
  return {};
}

bool readSource(const char* path, std::vector<SourceRecord>& records, std::FILE* errors, bool& refused) {
  std::FILE* in = std::fopen(path, "rb");
  if (in == nullptr) {
    std::fprintf(errors, "dxdb: cannot read %s: %s\n", path, std::strerror(errno));
    return false;
  }
  std::string line;
  long lineNumber = 0;
  bool more = true;
  while (more) {
    line.clear();
    int c;
    while ((c = std::fgetc(in)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    more = c != EOF;
    if (!more && line.empty()) break;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::size_t blank = line.find(' ');
    SourceRecord record;
    record.callSign = upperCased(line.substr(0, blank));
    if (blank != std::string::npos) record.info = line.substr(blank + 1);
    std::string problem = problemWith(record);
    if (!problem.empty()) {
      std::fprintf(errors, "%s:%ld: %s\n", path, lineNumber, problem.c_str());
      refused = true;
      continue;
    }
    records.push_back(std::move(record));
  }
  bool failed = std::ferror(in) != 0;
  std::fclose(in);
  if (failed) std::fprintf(errors, "dxdb: error reading %s\n", path);
  return !failed;
}

void encodeRecord(const std::string& call, const std::string& info, unsigned char (&bytes)[kDxRecordSize]) {
  std::memset(bytes, 0, sizeof bytes);
  bytes[0] = static_cast<unsigned char>(call.size());
  std::memcpy(bytes + 1, call.data(), call.size());
  bytes[8] = static_cast<unsigned char>(info.size());
  std::memcpy(bytes + 9, info.data(), info.size());
}

bool writeFile(const std::string& path, const void* data, std::size_t size) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  bool ok = std::fwrite(data, 1, size, out) == size;
  return std::fclose(out) == 0 && ok;
}

bool makeDirectory(const std::string& path) { return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST; }

// Writes dx.dat and the idx tree into the empty directory `target`.
bool writeDatabase(const std::map<std::string, PrefixGroup>& groups, const std::string& target) {
  std::string data;
  std::int32_t next = 0;
  if (!makeDirectory(target + "/idx")) return false;
  for (const auto& [prefix, group] : groups) {
    std::int32_t first = next;
    for (const std::string& call : group.order) {
      for (const std::string& info : group.infos.at(call)) {
        unsigned char bytes[kDxRecordSize];
        encodeRecord(call, info, bytes);
        data.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
        ++next;
      }
    }
    std::string subdirectory = target + "/idx/" + prefix.substr(0, 1);
    std::string range = std::to_string(first) + "\r\n" + std::to_string(next - 1) + "\r\n";
    if (!makeDirectory(subdirectory) || !writeFile(subdirectory + "/" + prefix + ".idx", range.data(), range.size())) {
      return false;
    }
  }
  return writeFile(target + "/dx.dat", data.data(), data.size());
}

int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

void removeTree(const std::string& path) { ::nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS); }

// Opens the dx.dat of the database at `directory`, whatever its letter case, for reading.
int openRecordsOf(const std::string& directory, std::string& name) {
  DIR* entries = ::opendir(directory.c_str());
  if (entries == nullptr) return -1;
  int fd = -1;
  while (const dirent* entry = ::readdir(entries)) {
    if (::strcasecmp(entry->d_name, "dx.dat") != 0) continue;
    name = directory + "/" + entry->d_name;
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) break;
  }
  ::closedir(entries);
  return fd;
}

// Removes the replaced database at `old` once no lookup has it open. Every lookup holds a shared
// lock on dx.dat while it runs; the exclusive lock waits for them to end. dx.dat is unlinked first,
// under the lock, so that a lookup that opened the old directory but had not taken its lock yet
// sees it unlinked and opens the new database instead. A lookup that holds on for longer than a
// minute (a request stuck on a pipe) leaves the old tree in place, and says so.
void removeReplaced(const std::string& old, std::FILE* errors) {
  std::string records;
  int fd = openRecordsOf(old, records);
  if (fd >= 0) {
    using namespace std::chrono_literals;
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) break;  // no locks on this file system
      if (std::chrono::steady_clock::now() > giveUp) {
        std::fprintf(errors, "dxdb: the old database at %s is still in use; remove it when no lookup runs\n",
                     old.c_str());
        ::close(fd);
        return;
      }
      std::this_thread::sleep_for(5ms);
    }
    ::unlink(records.c_str());
    ::close(fd);
  }
  removeTree(old);
}

// Puts the finished database at `staging` in the place of `directory`. An existing directory is
// exchanged with the new one in a single step, so that a lookup opens either the old files or
// the new ones; the old database is removed afterwards, once no lookup uses it.
bool installDatabase(const std::string& staging, const std::string& directory, std::FILE* errors) {
  if (::rename(staging.c_str(), directory.c_str()) == 0) return true;
  if (errno != EEXIST && errno != ENOTEMPTY) return false;
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, directory.c_str(), RENAME_EXCHANGE) != 0) return false;
  removeReplaced(staging, errors);
  return true;
}

}  // namespace

int buildDatabase(const char* sourcePath, const char* directoryArgument, std::FILE* errors) {
  std::vector<SourceRecord> records;
  bool refused = false;
  if (!readSource(sourcePath, records, errors, refused)) return 2;
  if (refused) {
    std::fprintf(errors, "dxdb: %s refused; nothing was written\n", sourcePath);
    return 1;
  }
  std::map<std::string, PrefixGroup> groups;
  for (SourceRecord& record : records) {
    PrefixGroup& group = groups[std::string(callSignPrefix(record.callSign))];
    auto& infos = group.infos[record.callSign];
    if (infos.empty()) group.order.push_back(record.callSign);
    infos.push_back(std::move(record.info));
  }
  std::string directory(directoryArgument);
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  std::string staging = directory + ".build-" + std::to_string(::getpid());
  removeTree(staging);
  if (!makeDirectory(staging) || !writeDatabase(groups, staging) || !installDatabase(staging, directory, errors)) {
    std::fprintf(errors, "dxdb: cannot write the database into %s: %s\n", directory.c_str(), std::strerror(errno));
    removeTree(staging);
    return 2;
  }
  return 0;
}
