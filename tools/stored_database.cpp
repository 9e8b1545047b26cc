#include "tools/stored_database.h"

#include <limits.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "common/dos_error.h"
#include "common/dos_path.h"
#include "common/pending_error.h"
#include "tools/dxdb_text.h"

// Failures become a state in the result, not a diagnostic: Missing, Refused when the open fails
// otherwise, or Unreadable when reading or closing does.
IndexFile readIndexFile(const Directory& directory, const std::string& name, std::string prefix) {
  IndexFile index;
  index.prefix = std::move(prefix);
  TextFile file;
  openForReading(file, directory, name);
  std::uint16_t error = takeError();
  if (error != 0) {
    index.state = error == dosError::kFileNotFound || error == dosError::kPathNotFound
                      ? IndexState::Missing
                      : IndexState::Refused;
    index.error = error;
    return index;
  }
  index.range.first = readInteger(file);
  error = takeError();
  // The second number is read only if the first was good, so the error kept is that of the first
  // failure.
  if (error == 0) {
    BoundedString<255> rest;
    index.range.last = readInteger(file, rest);
    error = takeError();
    // The mark counts only when both numbers were read without an error.
    index.range.sorted = error == 0 && isSortedMark(rest);
  }
  // A directory in the place of an index file shows at its first read; the lookup takes it as no
  // index file.
  const bool isADirectory = isDirectory(file);
  close(file);
  std::uint16_t closing = takeError();
  if (error == 0) error = closing;
  if (isADirectory) {
    index.state = IndexState::Missing;
  } else if (error != 0) {
    index.state = IndexState::Unreadable;
    index.error = error;
  }
  return index;
}

std::string indexNameOf(std::string_view callSign) {
  std::string upper = upperCased(callSign);
  if (upper.empty() || !indexPathIsLiteral(upper)) return {};
  return std::string(prefixIndexName(upper).view());
}

std::uint16_t openStoredDatabase(DxDatabase& database, const char* name, int& systemError) {
  database.directoryName = name;
  // File names are put straight after this name, so "db" becomes "db\" while "c:\kivlo\db\" stays
  // as it is.
  if (!database.directoryName.endsWith('\\')) database.directoryName.append('\\');
  errno = 0;
  openDirectory(database.directory, database.directoryName);
  systemError = errno;
  std::uint16_t error = takeError();
  // The directory is then not open, which is how dumpDatabase() tells this failure from one of the
  // data file.
  if (error != 0) return error;
  errno = 0;
  openRecordFile(database.data, database.directory, kDataFileName, kDxRecordSize);
  systemError = errno;
  error = takeError();
  if (error == 0) {
    systemError = 0;
    // The lock is asked for before any record is read.
    holdSharedLock(database.data);
    error = takeError();  // a dx.dat that is a directory: 5, as its open would give on DOS
    if (error != 0) systemError = EISDIR;
  }
  return error;
}

std::uint16_t readStoredRecords(DxDatabase& database, StoredData& data, int& systemError,
                                const std::function<bool(const StoredRecord&)>& visit) {
  systemError = 0;
  // Blocks of whole records, read from the start of dx.dat to its end: the end is where a read
  // finds no byte, so the file's size is never asked for per record.
  static unsigned char block[kStoredBlockRecords * kDxRecordSize];
  data = StoredData{};
  for (std::int32_t number = 0;;) {
    errno = 0;
    seekRecord(database.data, number);  // `visit` may have read elsewhere
    const std::uint32_t start = database.data.position();
    const std::uint32_t got = readRecords(database.data, block, kStoredBlockRecords);
    systemError = errno;
    std::uint16_t error = takeError();
    if (error == dosError::kDiskRead) {
      // Fewer bytes than a record at the end: the read moved past the bytes it found.
      data.trailingBytes = database.data.position() - start;
      systemError = 0;
      return 0;
    }
    if (error != 0) return error;
    systemError = 0;
    if (got == 0) return 0;
    for (std::uint32_t i = 0; i < got; ++i, ++number) {
      const unsigned char* bytes = block + static_cast<std::size_t>(i) * kDxRecordSize;
      StoredRecord record;
      record.number = number;
      record.callLength = bytes[dxRecordField::kCallLength];
      record.infoLength = bytes[dxRecordField::kInfoLength];
      record.callSign = storedCallSign(bytes);
      record.info = std::string_view(reinterpret_cast<const char*>(bytes + dxRecordField::kInfo),
                                     std::min<std::size_t>(record.infoLength, kInfoCapacity));
      data.records = number + 1;
      if (!visit(record)) return 0;
    }
  }
}

bool readStoredRecord(DxDatabase& database, std::int32_t number,
                      unsigned char (&bytes)[kDxRecordSize]) {
  seekRecord(database.data, number);
  readRecord(database.data, bytes);
  return takeError() == 0;
}

void closeStoredDatabase(DxDatabase& database) {
  closeRecordFile(database.data);
  closeDirectory(database.directory);
  // Drops an error from closing, so that it is not taken for the failure of a later step.
  takeError();
}
