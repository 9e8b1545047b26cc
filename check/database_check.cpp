#include "check/database_check.h"

#include <sys/stat.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "common/break_signal.h"
#include "common/directory.h"
#include "common/dos_error.h"
#include "common/dos_path.h"
#include "common/pending_error.h"
#include "common/system_calls.h"
#include "database/dx_database.h"

namespace {

// "database directory /var/lib/kivlo/db" for a finding about a name.
void appendNamed(CheckLine& line, const char* what, std::string_view dosName) {
  line.append(what);
  line.append(' ');
  appendNativePath(line, dosName);
}

// dx.dat below the open database directory: it opens, its size is a whole number of records and
// its first record reads.
long long checkDataFile(ConfigCheck& check, const Directory& directory,
                        std::string_view directoryName) {
  CheckLine line;
  std::uint16_t error = 0;
  int fd = openDosNameBelow(directory.base(), kDataFileName, OpenIntent::Read, error);
  if (fd < 0) {
    line.clear();
    line.append("dx.dat in the database directory cannot be opened (");
    appendErrorText(line, error);
    line.append("); ");
    appendEndsInError(line, check.consequence, error);
    reportProblem(check, 1, line);
    return -1;
  }
  struct stat status;
  if (systemCalls.fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    line = "dx.dat in the database directory is not a regular file; ";
    line.append(check.consequence);
    line.append(" fails when it reads dx.dat");
    reportProblem(check, 1, line);
    closeQuietly(fd);
    return -1;
  }
  unsigned char record[kDxRecordSize];
  ssize_t got =
      status.st_size > 0
          ? retryInterrupted([&] { return systemCalls.pread(fd, record, sizeof record, 0); })
          : 0;
  int failure = errno;
  closeQuietly(fd);
  if (got < 0) {
    line = "dx.dat cannot be read (";
    appendErrorText(line, dosErrorFromErrno(failure, Operation::Read));
    line.append("); a lookup that reads it fails");
    reportProblem(check, 1, line);
    return -1;
  }
  auto size = static_cast<unsigned long long>(status.st_size);
  if (size == 0) {
    line = "dx.dat is empty: every call sign is reported as not found";
    reportProblem(check, 1, line);
  } else if (size % kDxRecordSize != 0) {
    line = "dx.dat is ";
    appendNumber(line, static_cast<unsigned long>(size));
    line.append(" bytes, not a multiple of ");
    appendNumber(line, kDxRecordSize);
    line.append(": a lookup that reaches its incomplete last record ends in error 100; ");
    line.append("see dxdb check ");
    appendNativePath(line, directoryName);
    reportProblem(check, 1, line);
  }
  return size > 0 && size % kDxRecordSize == 0 ? static_cast<long long>(size / kDxRecordSize) : -1;
}

// Only opens idx as a directory, so a plain file of that name is reported too. What the directory
// holds is not looked at.
void checkIndexTree(ConfigCheck& check, const Directory& directory) {
  std::uint16_t error = 0;
  int fd = openDosNameBelow(directory.base(), kIndexTreeName, OpenIntent::Directory, error);
  if (fd >= 0) {
    closeQuietly(fd);
    return;
  }
  CheckLine line("the database directory holds no idx directory (");
  appendErrorText(line, error);
  line.append("): every call sign is reported as not found");
  reportProblem(check, 1, line);
}

// Calls `onEntry` with the name of each entry of the directory open for reading at `fd`, but "."
// and "..". Entries are read through the system-call table, as every listing of the programs.
template <typename OnEntry>
void forEachEntry(int fd, OnEntry&& onEntry) {
  alignas(8) char entries[4096];
  for (;;) {
    ssize_t got =
        retryInterrupted([&] { return systemCalls.getdents(fd, entries, sizeof entries); });
    if (got <= 0) return;
    for (ssize_t at = 0; at < got;) {
      // struct linux_dirent64: u64 inode, s64 offset, u16 record length, u8 type, char name[].
      unsigned short recordLength;
      std::memcpy(&recordLength, entries + at + 16, sizeof recordLength);
      std::string_view name(entries + at + 19);
      if (name != "." && name != "..") onEntry(name);
      at += recordLength;
    }
  }
}

// Every index file's range against dx.dat's `records` whole records, read as the lookup reads it
// and reading no record: a range whose last record lies beyond them is a damaged database, whose
// lookups of those call signs say "not found". Index files that cannot be read are left to dxdb
// check.
void checkIndexRanges(ConfigCheck& check, const Directory& directory,
                      std::string_view directoryName, long long records) {
  std::uint16_t error = 0;
  int tree = openDosNameBelow(directory.base(), kIndexTreeName, OpenIntent::SyncDirectory, error);
  if (tree < 0) return;
  BoundedString<255> base(directoryName);
  if (!base.endsWith('\\')) base.append('\\');
  base.append("idx\\");
  BoundedString<255> first;  // the first index file found past the end, as a DOS name
  PrefixRange firstRange;
  int pastEnd = 0;
  forEachEntry(tree, [&](std::string_view sub) {
    int subFd = retryInterrupted([&] {
      return systemCalls.openat(tree, BoundedString<255>(sub).data(),
                                O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    });
    if (subFd < 0) return;
    forEachEntry(subFd, [&](std::string_view name) {
      if (name.size() <= 4 || !name.ends_with(".idx") || sub.find('\\') != std::string_view::npos ||
          name.find('\\') != std::string_view::npos)
        return;
      BoundedString<255> path(base);
      path.append(sub);
      path.append('\\');
      path.append(name);
      if (path.full()) return;
      TextFile index;
      openForReading(index, path);
      if (takeError() != 0) return;
      PrefixRange range;
      range.first = readInteger(index);
      range.last = readInteger(index);
      bool read = takeError() == 0;
      close(index);
      takeError();
      if (!read || !rangeRunsPastEnd(range, static_cast<std::uint64_t>(records))) return;
      if (pastEnd++ == 0) {
        first = path;
        firstRange = range;
      }
    });
    closeQuietly(subFd);
  });
  closeQuietly(tree);
  if (pastEnd == 0) return;
  CheckLine line("damaged database: index file ");
  appendNativePath(line, first);
  line.append("'s range, ");
  appendNumber(line, static_cast<unsigned long>(firstRange.first));
  line.append(" to ");
  appendNumber(line, static_cast<unsigned long>(firstRange.last));
  line.append(", runs past the end of dx.dat (");
  appendNumber(line, static_cast<unsigned long>(records));
  line.append(records == 1 ? " record)" : " records)");
  if (pastEnd > 1) {
    line.append(", and those of ");
    appendNumber(line, static_cast<unsigned long>(pastEnd - 1));
    line.append(pastEnd == 2 ? " more index file" : " more index files");
  }
  line.append(
      ": a lookup of those call signs says \"not found\"; rebuild it with dxdb build "
      "SOURCE ");
  appendNativePath(line, directoryName);
  line.append(", and see dxdb check ");
  appendNativePath(line, directoryName);
  reportProblem(check, 1, line);
}

// Whether the open database directory holds neither dx.dat nor idx, under any letter case.
bool holdsNoDatabase(const Directory& directory) {
  std::uint16_t error = 0;
  int data = openDosNameBelow(directory.base(), kDataFileName, OpenIntent::Locate, error);
  bool noData = data < 0 && error == dosError::kFileNotFound;
  closeQuietly(data);
  int tree = openDosNameBelow(directory.base(), kIndexTreeName, OpenIntent::Locate, error);
  bool noTree = tree < 0 && (error == dosError::kFileNotFound || error == dosError::kPathNotFound);
  closeQuietly(tree);
  return noData && noTree;
}

}  // namespace

void checkDatabaseLine(ConfigCheck& check, const CheckedLine& line, std::size_t capacity) {
  if (!line.present) {
    reportProblem(check, 1, "line 1, the database directory, is missing");
    return;
  }
  if (!checkLineLength(check, 1, "the database directory", line, capacity)) return;
  // The run's rule: the directory is made to end with "\".
  BoundedString<255> name(line.text);
  if (!name.endsWith('\\')) name.append('\\');
  CheckLine text;
  if (endsWithBlank(line)) {
    text = "the database directory ends in a blank, which is part of its name";
    reportNote(check, 1, text);
  }
  Directory directory;
  openDirectory(directory, name);
  std::uint16_t error = takeError();
  if (error != 0) {
    text.clear();
    appendNamed(text, "database directory", line.text);
    // The name without the "\" the run joins to it: a file of that name is no directory.
    struct stat status;
    std::string_view file = line.text;
    while (!file.empty() && (file.back() == '\\' || file.back() == '/')) file.remove_suffix(1);
    if (!file.empty() && locate(file, OpenIntent::Locate, status) == 0 &&
        !S_ISDIR(status.st_mode)) {
      text.append(" is a file, not a directory (");
      appendErrorText(text, error);
      text.append("): line 1 names the directory that holds dx.dat and idx, not a file in it; ");
      appendEndsInError(text, check.consequence, error);
    } else {
      text.append(" cannot be opened (");
      appendErrorText(text, error);
      text.append("); ");
      appendEndsInError(text, check.consequence, error);
      if (error == dosError::kPathNotFound && !endsWithBlank(line)) {
        text.append("; a new database is made with: dxdb build SOURCE ");
        appendNativePath(text, line.text);
      }
    }
    reportProblem(check, 1, text);
    return;
  }
  // A directory that may be opened but not searched: no file in it opens, dx.dat first.
  std::uint16_t searchError = 0;
  int searched = openDosNameBelow(directory.base(), ".", OpenIntent::Directory, searchError);
  closeQuietly(searched);
  if (searched < 0) {
    text.clear();
    appendNamed(text, "database directory", line.text);
    text.append(" cannot be searched (");
    appendErrorText(text, searchError);
    text.append("): no file in it opens; ");
    appendEndsInError(text, check.consequence, searchError);
    text.append(" at the opening of dx.dat");
    reportProblem(check, 1, text);
    closeDirectory(directory);
    takeError();
    return;
  }
  int before = check.problems;
  if (holdsNoDatabase(directory)) {
    // A fresh installation: neither dx.dat nor idx is there yet.
    text.clear();
    appendNamed(text, "database directory", line.text);
    text.append(" holds no database yet, neither dx.dat nor idx; ");
    appendEndsInError(text, check.consequence, dosError::kFileNotFound);
    text.append("; build it with: dxdb build SOURCE ");
    appendNativePath(text, line.text);
    reportProblem(check, 1, text);
    closeDirectory(directory);
    takeError();
    return;
  }
  long long records = checkDataFile(check, directory, line.text);
  checkIndexTree(check, directory);
  if (records > 0) checkIndexRanges(check, directory, line.text, records);
  closeDirectory(directory);
  takeError();
  if (check.problems == before) {
    text = "the records and index files are not checked here; run: dxdb check ";
    appendNativePath(text, line.text);
    reportNote(check, 1, text);
  }
}
