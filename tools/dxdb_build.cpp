// dxdb build (dxdb_build.h) in one file, in the order of a build: the sources read into the
// sorter, DIR resolved and opened, the new tree written beside it (dx.dat, the idx tree, the
// name stamp), put in place in one step, and the database it replaced removed; the staging tree
// goes on a signal. It is long because the steps share the target and the staging tree, and the
// order of their system calls (every file synced before the rename that puts it in place) is
// what keeps a database whole; each step is a function of its own, and buildDatabase reads as
// the list of them.
#include "tools/dxdb_build.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/ascii.h"
#include "common/dos_path.h"
#include "common/system_calls.h"
#include "database/dx_database.h"
#include "database/name_stamp.h"
#include "tools/database_tree.h"
#include "tools/dxdb_text.h"
#include "tools/external_sort.h"
#include "tools/source_lines.h"
#include "tools/tree_writer.h"

namespace {

// The idx tree of the database directory `directory`, a native path.
std::string indexTreeOf(const std::string& directory) { return directory + "/" + kIndexTreeName; }

// "a.txt", "a.txt and b.txt", "a.txt, b.txt and c.txt".
std::string listed(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

// "1 record", "2 records".
std::string counted(std::size_t count, const char* thing) {
  return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

// What the sources gave besides their records, for the summary line.
struct SourceTally {
  long badLines = 0;
  std::size_t withoutText = 0;             // records of lines that held no text
  std::vector<std::string> callSignsOnly;  // sources that gave records, none of them with a text
};

// "b.txt", or "standard input" for "-", as the summary names a source.
std::string summaryName(const char* source) {
  return std::strcmp(source, "-") == 0 ? std::string("standard input") : sourceName(source);
}

// The memory in which a build sorts its records before they go to disk as sorted runs.
constexpr std::size_t kSortMemory = 16 * 1024 * 1024;
// The sort key of a record: its prefix and call sign, each padded with NUL bytes (which no
// call sign holds, so byte order is kept), and its place in the sources, 8 bytes high first.
constexpr std::size_t kPrefixField = 4;
constexpr std::size_t kKeySize = kPrefixField + kCallSignCapacity + 8;

void makeSortKey(const SourceRecord& record, std::uint64_t place, unsigned char (&key)[kKeySize]) {
  std::memset(key, 0, kPrefixField + kCallSignCapacity);
  const std::string_view prefix = callSignPrefix(record.callSign);
  std::memcpy(key, prefix.data(), std::min(prefix.size(), kPrefixField));
  std::memcpy(key + kPrefixField, record.callSign.data(),
              std::min(record.callSign.size(), kCallSignCapacity));
  for (std::size_t i = 0; i < 8; ++i)
    key[kPrefixField + kCallSignCapacity + i] = static_cast<unsigned char>(place >> (56 - 8 * i));
}

// Reads the sources in order into `sorter`. False when one cannot be read or the sorter cannot
// write (status 2), when a line is bad and the bad lines are not to be left out (status 1), or
// when the sources give no record and no empty database is asked for (status 1); nothing is to
// be written then.
bool readSources(const std::vector<const char*>& sources, const BuildOptions& options,
                 ExternalSorter& sorter, const std::string& scratchNative, SourceTally& tally,
                 std::FILE* errors, int& status) {
  std::vector<std::string> withBadLines;
  std::uint64_t records = 0;
  for (const char* source : sources) {
    long before = tally.badLines;
    std::uint64_t given = 0;
    std::size_t empty = 0;
    auto take = [&](const SourceRecord& record) {
      unsigned char key[kKeySize];
      makeSortKey(record, records, key);
      ++records;
      ++given;
      if (record.callSignAlone) ++empty;
      return sorter.add(key, record.info);
    };
    if (!readSource(source, options.longCalls, take, tally.badLines, errors)) {
      if (sorter.failedError() != 0) {
        std::fprintf(errors, "dxdb: cannot write a scratch file of the build in %s: %s\n",
                     scratchNative.c_str(), std::strerror(sorter.failedError()));
      }
      status = 2;
      return false;
    }
    if (tally.badLines > before) withBadLines.push_back(sourceName(source));
    tally.withoutText += empty;
    if (empty > 0 && empty == given) tally.callSignsOnly.push_back(summaryName(source));
  }
  const std::string bad = counted(static_cast<std::size_t>(tally.badLines), "bad line");
  if (tally.badLines > 0 && !options.skipBad) {
    std::fprintf(errors,
                 "dxdb: %s in %s; nothing was written (--skip-bad builds from the good lines)\n",
                 bad.c_str(), listed(withBadLines).c_str());
    status = 1;
    return false;
  }
  if (records > 0 || options.allowEmpty) return true;
  // Rather than a database that finds nothing in place of the old one: a list converted the
  // wrong way gives only bad lines, and a missing or empty input (a pipe whose first command
  // failed, /dev/null) gives no line at all.
  if (tally.badLines > 0) {
    std::fprintf(errors, "dxdb: no good line in %s (%s); nothing was written\n",
                 listed(withBadLines).c_str(), bad.c_str());
  } else {
    std::vector<std::string> names;
    for (const char* source : sources) names.push_back(sourceName(source));
    std::fprintf(errors,
                 "dxdb: no record in %s; nothing was written (--allow-empty builds a database "
                 "of no record)\n",
                 listed(names).c_str());
  }
  status = 1;
  return false;
}

// "; 3 records have no text (b.txt holds call signs alone)" when the lines of some source held no
// text at all, as a list of call signs alone does: the records of every line that held none (a
// long call sign's record then opens with its name alone); empty otherwise.
std::string withoutTextNote(const SourceTally& tally) {
  if (tally.callSignsOnly.empty()) return {};
  const bool one = tally.withoutText == 1;
  const bool oneSource = tally.callSignsOnly.size() == 1;
  return "; " + counted(tally.withoutText, "record") + (one ? " has" : " have") + " no text (" +
         listed(tally.callSignsOnly) + (oneSource ? " holds" : " hold") + " call signs alone)";
}

// What writeTree wrote, for the summary line and the syncs.
struct WrittenTree {
  std::size_t records = 0;
  std::size_t callSigns = 0;
  std::size_t indexFiles = 0;
  std::set<std::string> subdirectories;  // of idx, as paths below the parent
};

// Where the database goes: DIR's parent directory, open while this lives, and DIR's name in it.
struct Target {
  Target() = default;
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;
  ~Target() {
    if (parent >= 0) ::close(parent);
  }

  std::string native;        // DIR as a native path, for messages
  std::string parentNative;  // its parent directory, likewise
  int parent = -1;           // the parent directory, open for reading
  std::string name;          // DIR's name in it: an existing entry's own letter case
  bool exists = false;
};

// Finds in `parent` the entry `name` exactly, or else the smallest in byte order that differs
// only in letter case, as the DOS path rules do. False when there is none.
bool findEntry(int parent, std::string& name) {
  struct stat status;
  if (::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) return true;
  std::vector<std::string> names;
  if (errno != ENOENT || !listNames(parent, ".", names)) return false;
  for (const std::string& candidate : names) {  // sorted, so the first is the smallest
    if (ascii::sameIgnoringCase(candidate, name)) {
      name = candidate;
      return true;
    }
  }
  return false;
}

// Reads DIR's path and opens its parent directory. False, with one line on `errors`, when DIR
// names no entry in a directory or its parent cannot be opened.
bool resolveTarget(const char* argument, Target& target, std::FILE* errors) {
  target.native = nativePathOf(argument);
  std::string path = target.native;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::size_t slash = path.rfind('/');
  target.name = slash == std::string::npos ? path : path.substr(slash + 1);
  target.parentNative = slash == std::string::npos ? std::string(".")
                        : slash == 0               ? std::string("/")
                                                   : path.substr(0, slash);
  if (target.name.empty() || target.name == "." || target.name == ".." || path == "/") {
    std::fprintf(
        errors,
        "dxdb: cannot build into DIR %s: it must end in the name of the database directory\n",
        target.native.c_str());
    return false;
  }
  int place = kCurrentDirectory;
  if (target.parentNative != ".") {
    std::uint16_t dosError = 0;
    errno = 0;
    place = openDosName(target.parentNative, OpenIntent::Directory, dosError);
    if (place < 0) {
      int error = errno;
      std::fprintf(errors, "dxdb: cannot open %s, the directory that is to hold DIR %s: %s\n",
                   target.parentNative.c_str(), target.native.c_str(),
                   reasonFor(error, dosError).c_str());
      return false;
    }
  }
  target.parent = ::openat(place, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int error = errno;
  if (place != kCurrentDirectory) ::close(place);
  if (target.parent < 0) {
    std::fprintf(errors, "dxdb: cannot open %s, the directory that is to hold DIR %s: %s\n",
                 target.parentNative.c_str(), target.native.c_str(), std::strerror(error));
    return false;
  }
  errno = 0;
  target.exists = findEntry(target.parent, target.name);
  if (!target.exists && errno != ENOENT && errno != 0) {
    std::fprintf(errors, "dxdb: cannot open DIR %s: %s\n", target.native.c_str(),
                 std::strerror(errno));
    return false;
  }
  return true;
}

// Finds where the database goes and whether a build may replace what is there. False, with one
// line on `errors`, when it may not: nothing has been changed then.
bool openTarget(const char* argument, Target& target, std::FILE* errors) {
  if (!resolveTarget(argument, target, errors)) return false;
  if (!target.exists) return true;
  std::string why = whyNotADatabase(target.parent, target.name);
  if (why.empty()) return true;
  std::fprintf(
      errors,
      "dxdb: DIR %s is not a database: %s; nothing was changed (DIR must be new, or hold a "
      "database, which is replaced whole)\n",
      target.native.c_str(), why.c_str());
  return false;
}

// Makes the new directory beside DIR: DIR.build-PID, or DIR.build-PID.N when that name is
// taken (by what a build cut short by a crash left, say), which is never touched.
bool makeStaging(const Target& target, TreeWriter& writer, std::string& staging) {
  std::string base = target.name + ".build-" + std::to_string(::getpid());
  for (int attempt = 0; attempt < 1000; ++attempt) {
    staging = attempt == 0 ? base : base + "." + std::to_string(attempt);
    if (writer.makeDirectory(staging)) return true;
    if (writer.failedError() != EEXIST) return false;
  }
  return false;
}

// Writes dx.dat and the idx tree into the new, empty directory `staging` from the sorted
// records of `sorter`, each file synced as it is written. Every index file holds its prefix's
// range in dx.dat, in order of call signs, and says so after its last number. dx.dat goes out
// through a buffer of a fixed size. False when the writer failed (its failure) or the sorter
// could not read its runs back (`sortError`).
bool writeTree(ExternalSorter& sorter, const std::string& staging, TreeWriter& writer,
               WrittenTree& tree, int& sortError) {
  if (!writer.makeDirectory(indexTreeOf(staging))) return false;
  const std::string dataPath = staging + "/dx.dat";
  int data = -1;
  if (!writer.createFile(dataPath, data)) return false;
  constexpr std::size_t kBlockRecords = 6595;  // about 1 MiB
  static unsigned char block[kBlockRecords * kDxRecordSize];
  std::size_t inBlock = 0;
  std::string prefix;
  std::string lastCall;
  std::int32_t first = 0;
  std::int32_t next = 0;
  bool written = true;
  auto endPrefix = [&]() {
    std::string subdirectory = indexTreeOf(staging) + "/" + prefix.substr(0, 1);
    if (tree.subdirectories.insert(subdirectory).second && !writer.makeDirectory(subdirectory))
      return false;
    std::string range = std::to_string(first) + "\r\n" + std::to_string(next - 1) + " " +
                        std::string(kSortedMark) + "\r\n";
    ++tree.indexFiles;
    return writer.writeFileSyncedLater(subdirectory + "/" + prefix + ".idx", range.data(),
                                       range.size());
  };
  const bool sorted = sorter.finish([&](const unsigned char* key, std::string_view info) {
    const char* text = reinterpret_cast<const char*>(key);
    const std::string_view keyPrefix(text, ::strnlen(text, kPrefixField));
    const std::string_view call(text + kPrefixField,
                                ::strnlen(text + kPrefixField, kCallSignCapacity));
    if (keyPrefix != prefix) {
      if (!prefix.empty() && !endPrefix()) return written = false;
      prefix = keyPrefix;
      first = next;
    }
    if (call != lastCall) {
      ++tree.callSigns;
      lastCall = call;
    }
    unsigned char bytes[kDxRecordSize];
    encodeDxRecord(call, info, bytes);
    std::memcpy(block + inBlock * kDxRecordSize, bytes, kDxRecordSize);
    if (++inBlock == kBlockRecords) {
      if (!writer.writeToFile(data, dataPath, reinterpret_cast<const char*>(block),
                              inBlock * kDxRecordSize))
        return written = false;
      // The block on its way to the disk while the next ones are made, so that the sync at the
      // end has little left to wait for (a hint only).
      ::sync_file_range(data, static_cast<off_t>(tree.records + 1 - inBlock) * kDxRecordSize,
                        static_cast<off_t>(inBlock) * kDxRecordSize, SYNC_FILE_RANGE_WRITE);
      inBlock = 0;
    }
    ++next;
    ++tree.records;
    return true;
  });
  if (!sorted) {
    if (written) {
      sortError = sorter.failedError();
      ::close(data);
    }
    return false;
  }
  if (!prefix.empty() && !endPrefix()) {
    ::close(data);
    return false;
  }
  return writer.writeToFile(data, dataPath, reinterpret_cast<const char*>(block),
                            inBlock * kDxRecordSize) &&
         writer.closeFile(data, dataPath) && writer.syncPending();
}

// Syncs the directories of the idx tree that writeTree wrote, so that their entries last: the
// sub-directories of idx, then idx. `staging` itself is synced once the name stamp is in it.
bool syncIndexTree(const WrittenTree& tree, const std::string& staging, TreeWriter& writer) {
  for (const std::string& subdirectory : tree.subdirectories) {
    if (!writer.syncDirectory(subdirectory)) return false;
  }
  return writer.syncDirectory(indexTreeOf(staging));
}

bool isLater(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// Whether the file system's clock has passed `time`. The status-change time of the file `path`
// below `parent`, set to now by setting its times, shows where that clock stands; a change to any
// file after that gets a later time. False when it has not passed within about 3 seconds, or the
// file cannot be examined or touched.
bool clockHasPassed(int parent, const std::string& path, const timespec& time) {
  using namespace std::chrono_literals;
  const auto giveUp = std::chrono::steady_clock::now() + 3s;
  for (;;) {
    struct stat status;
    if (::fstatat(parent, path.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (isLater(status.st_ctim, time)) return true;
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(1ms);
    if (::utimensat(parent, path.c_str(), nullptr, AT_SYMLINK_NOFOLLOW) != 0) return false;
  }
}

// Writes the name stamp of the new tree, `staging`/idx.stamp (database/name_stamp.h), once the
// idx tree is complete and synced: a line for each sub-directory of idx whose names are all in
// lookup form, with its inode number and status-change time as they were before its names were
// listed and checked; at most as many lines as a lookup takes. Then waits until the file system's
// clock has passed every stamped time, so that any later change to a sub-directory leaves it with
// another time than its line; when the clock does not get there, the stamp is removed again, as a
// database without one is sound, only slower. False only when the stamp cannot be written.
bool writeNameStamp(int parent, const std::string& staging, TreeWriter& writer) {
  std::string text;
  timespec newest{};
  std::size_t lines = 0;
  bool lookupForm = true;  // every name of the sub-directory met so far
  // The walk visits a sub-directory after its names, with its status taken before they were
  // listed: a name added after it gives the directory a later time than its line.
  const bool walked = walkIndexTree(
      parent, indexTreeOf(staging), IndexTreeView::Stored, [&](const IndexTreeEntry& met) {
        if (lines == NameStamp::kCapacity) return false;
        if (!met.isSubdirectory()) {
          lookupForm = lookupForm && isLookupForm(met.file);
          return true;
        }
        const bool stamped =
            met.isPart && met.examined && S_ISDIR(met.status.st_mode) && lookupForm;
        lookupForm = true;
        if (!stamped) return true;
        text += nameStampLine(met.subdirectory, stampedDirectoryOf(met.status));
        if (isLater(met.status.st_ctim, newest)) newest = met.status.st_ctim;
        ++lines;
        return true;
      });
  if (!walked) return true;
  const std::string stamp = staging + "/" + kNameStampFileName;
  if (!writer.writeFile(stamp, text.data(), text.size())) return false;
  if (!clockHasPassed(parent, stamp, newest)) writer.removeFile(stamp);
  return true;
}

// Puts the new tree `staging` in DIR's place in one step: a new DIR by a rename that never
// replaces what appeared meanwhile, an existing one by exchanging the two directories; then
// syncs the parent directory. False, with one line on `errors`, when either fails; when the
// rename failed, the new tree is removed.
bool putInPlace(const Target& target, const std::string& staging, TreeWriter& writer,
                std::FILE* errors) {
  unsigned flags = target.exists ? RENAME_EXCHANGE : RENAME_NOREPLACE;
  int installed = systemCalls.renameat2(target.parent, staging.c_str(), target.parent,
                                        target.name.c_str(), flags);
  if (installed != 0 && !target.exists && errno == EINVAL) {
    installed = systemCalls.renameat2(target.parent, staging.c_str(), target.parent,
                                      target.name.c_str(), 0);
  }
  if (installed != 0) {
    int error = errno;
    std::fprintf(
        errors, "dxdb: cannot put the new database in place of DIR %s: %s%s\n",
        target.native.c_str(), std::strerror(error),
        error == EINVAL ? " (the file system cannot exchange two directories in one step)" : "");
    writer.removeWritten();
    return false;
  }
  if (systemCalls.fsync(target.parent) != 0) {
    int error = errno;
    std::fprintf(errors, "dxdb: cannot sync %s after putting the new database in place: %s%s%s\n",
                 target.parentNative.c_str(), std::strerror(error),
                 target.exists ? "; the old database stays in " : "",
                 target.exists ? writer.native(staging).c_str() : "");
    return false;
  }
  return true;
}

// Removes the replaced database, now at `old` below `parent`, once no lookup has it open: the
// parts of a database only (dx.dat, idx.stamp, idx and the index files in it), so that whatever
// else may have been put there meanwhile stays. Every lookup holds a shared lock on dx.dat while it
// runs; the exclusive lock waits for them to end. dx.dat is unlinked first, under the lock, so that
// a lookup that opened the old directory but had not taken its lock yet sees it unlinked and opens
// the new database instead. A lookup that holds on for longer than a minute (a request stuck on
// a pipe) leaves the old tree in place, and says so.
void removeReplaced(int parent, const std::string& old, const std::string& oldNative,
                    std::FILE* errors) {
  std::vector<std::string> names;
  if (!listNames(parent, old, names)) return;
  std::vector<std::string> records;
  std::vector<std::string> stamps;
  std::vector<std::string> trees;
  for (const std::string& name : names) {
    switch (databasePartOf(parent, old, name)) {
      case DatabasePart::RecordFile:
        records.push_back(old + "/" + name);
        break;
      case DatabasePart::NameStamp:
        stamps.push_back(old + "/" + name);
        break;
      case DatabasePart::IndexTree:
        trees.push_back(old + "/" + name);
        break;
      case DatabasePart::None:
        break;
    }
  }
  if (!records.empty()) {
    int fd = ::openat(parent, records.front().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      using namespace std::chrono_literals;
      const auto giveUp = std::chrono::steady_clock::now() + 60s;
      while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) break;  // no locks on this file system
        if (std::chrono::steady_clock::now() > giveUp) {
          std::fprintf(
              errors,
              "dxdb: the old database at %s is still in use; remove it when no lookup runs\n",
              oldNative.c_str());
          ::close(fd);
          return;
        }
        std::this_thread::sleep_for(5ms);
      }
    }
    for (const std::string& record : records) systemCalls.unlinkat(parent, record.c_str(), 0);
    if (fd >= 0) ::close(fd);
  }
  for (const std::string& stamp : stamps) systemCalls.unlinkat(parent, stamp.c_str(), 0);
  for (const std::string& tree : trees) removeIndexTree(parent, tree);
  if (systemCalls.unlinkat(parent, old.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
    std::string why = whyNotADatabase(parent, old);
    std::fprintf(errors,
                 "dxdb: the new database is in place, but %s, which held the old one, stays: %s\n",
                 oldNative.c_str(), why.empty() ? std::strerror(errno) : why.c_str());
  }
}

// While the sources are read, the new directory holds nothing but scratch files without names, and
// a build ended by a signal there (Ctrl-C at a terminal that feeds standard input, say) removes
// it, as a build that fails does, before it ends as the signal says. What the handler needs, set
// before it is installed.
int interruptedParent = -1;
char interruptedStaging[256];

extern "C" void removeStagingAndEnd(int signal) {
  ::unlinkat(interruptedParent, interruptedStaging, AT_REMOVEDIR);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Installs the handler for the signals that end a run and are not ignored; `previous` keeps what
// was there, for restoreSignals.
void removeStagingOnSignals(int parent, const std::string& staging,
                            struct sigaction (&previous)[std::size(kEndingSignals)]) {
  if (staging.size() >= sizeof interruptedStaging) return;
  interruptedParent = parent;
  std::memcpy(interruptedStaging, staging.c_str(), staging.size() + 1);
  struct sigaction action {};
  action.sa_handler = removeStagingAndEnd;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    ::sigaction(kEndingSignals[i], nullptr, &previous[i]);
    if (previous[i].sa_handler == SIG_IGN) continue;  // ignored, as by nohup: it stays so
    ::sigaction(kEndingSignals[i], &action, nullptr);
  }
}

void restoreSignals(const struct sigaction (&previous)[std::size(kEndingSignals)]) {
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
    ::sigaction(kEndingSignals[i], &previous[i], nullptr);
}

}  // namespace

int buildDatabase(const char* sourceArgument, const char* directoryArgument, std::FILE* errors) {
  return buildDatabase({sourceArgument}, directoryArgument, BuildOptions{}, stdout, errors);
}

int buildDatabase(const std::vector<const char*>& sources, const char* directoryArgument,
                  const BuildOptions& options, std::FILE* out, std::FILE* errors) {
  Target target;
  if (!openTarget(directoryArgument, target, errors)) return 2;
  TreeWriter writer(target.parent, target.parentNative);
  std::string staging;
  if (!makeStaging(target, writer, staging)) {
    std::fprintf(errors, "dxdb: cannot write %s: %s\n", writer.failedPath().c_str(),
                 std::strerror(writer.failedError()));
    return 2;
  }
  // The records are sorted in the new directory, in scratch files without names, so that what
  // does not fit the sort's memory needs no room but beside the database, and nothing of it
  // stays when the build ends, however it ends.
  const int scratch =
      ::openat(target.parent, staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (scratch < 0) {
    std::fprintf(errors, "dxdb: cannot open %s: %s\n", writer.native(staging).c_str(),
                 std::strerror(errno));
    writer.removeWritten();
    return 2;
  }
  SourceTally tally;
  WrittenTree tree;
  int status = 0;
  int sortError = 0;
  bool built = false;
  {
    ExternalSorter sorter(kKeySize, kSortMemory, scratch);
    struct sigaction previous[std::size(kEndingSignals)];
    removeStagingOnSignals(target.parent, staging, previous);
    const bool read =
        readSources(sources, options, sorter, writer.native(staging), tally, errors, status);
    restoreSignals(previous);
    if (read) {
      built = writeTree(sorter, staging, writer, tree, sortError) &&
              syncIndexTree(tree, staging, writer) &&
              writeNameStamp(target.parent, staging, writer) && writer.syncDirectory(staging);
      if (!built && sortError != 0) {
        std::fprintf(errors, "dxdb: cannot read back a scratch file of the build in %s: %s\n",
                     writer.native(staging).c_str(), std::strerror(sortError));
      } else if (!built) {
        std::fprintf(errors, "dxdb: cannot write %s: %s\n", writer.failedPath().c_str(),
                     std::strerror(writer.failedError()));
      }
      if (!built) status = 2;
    }
  }
  ::close(scratch);
  if (!built) {
    writer.removeWritten();
    return status;
  }
  if (!putInPlace(target, staging, writer, errors)) return 2;
  // The exchange left the old database where the new one was written.
  if (target.exists) removeReplaced(target.parent, staging, writer.native(staging), errors);

  std::fprintf(out, "%s: %s of %s in %s; %s left out%s\n", target.native.c_str(),
               counted(tree.records, "record").c_str(),
               counted(tree.callSigns, "call sign").c_str(),
               counted(tree.indexFiles, "index file").c_str(),
               counted(static_cast<std::size_t>(tally.badLines), "line").c_str(),
               withoutTextNote(tally).c_str());
  return 0;
}
