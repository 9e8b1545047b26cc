// The lookup (dx_database.h) in one file, from a call sign to its report: the index file's range,
// the scan of dx.dat in blocks and the search by halves of a range marked sorted, the lines of
// the report, and the notes on a damaged database. They are the steps of the one path that a
// lookup takes, for dx and kivlo alike, and share its open database; it is long because that
// path is, not because it holds several things.
#include "database/dx_database.h"

#include "common/ascii.h"
#include "common/dos_error.h"
#include "common/pending_error.h"
#include "common/run_end.h"

namespace {

constexpr char kLineBreak = '|';

// The scan reads a prefix's range through this one buffer, a whole number of records at a time.
// A lookup starts with it empty and uses only what it read itself, so nothing passes from one
// lookup to the next.
constexpr std::uint32_t kBlockRecords = 65536 / kDxRecordSize;  // 412 records, 65,508 bytes
unsigned char scanBlock[kBlockRecords * kDxRecordSize];

// How many records the next block may hold from `current` on: no more than the buffer, no
// record after `last`, and none whose 32-bit byte position would wrap past that of `current`,
// so that every record is read from where seekRecord places it.
std::uint32_t blockLength(std::int32_t current, std::int32_t last) {
  std::int64_t count = static_cast<std::int64_t>(last) - current + 1;
  std::uint32_t position = static_cast<std::uint32_t>(current) * kDxRecordSize;
  std::int64_t beforeWrap = ((std::int64_t{1} << 32) - position) / kDxRecordSize;
  if (count > beforeWrap) count = beforeWrap;
  if (count > kBlockRecords) count = kBlockRecords;
  return count < 1 ? 1 : static_cast<std::uint32_t>(count);
}

// Every read of dx.dat in a lookup: up to `count` records from record `current` on into the
// buffer, with the error checks of placing and reading, and the number of whole records read (0
// at or beyond the end of the data). With `incompleteIsEnd` the incomplete last record reads as
// the end of the data instead of storing 100: the search may look at it where the scan would not
// get that far, and leaves it to the scan, which then meets it at these same checks.
std::uint32_t readBlock(RecordFile& data, std::int32_t current, std::uint32_t count,
                        bool incompleteIsEnd = false) {
  seekRecord(data, current);
  checkError();
  std::uint32_t records = readRecords(data, scanBlock, count);
  if (incompleteIsEnd && pendingError() == dosError::kDiskRead) {
    takeError();
    records = 0;
  }
  checkError();
  return records;
}

// Where the scan of a range goes on: the current record, and the records of the block read from
// it that are not yet taken, scanBlock[next, count).
struct ScanPlace {
  std::int32_t current = 0;
  std::uint32_t blockCount = 0;
  std::uint32_t blockNext = 0;
};

// The binary search covers a range only where every record number of it has its own 32-bit
// byte position, so that each record it reads is the one the scan reads by that number.
constexpr std::int32_t kRecordsBelowWrap =
    static_cast<std::int32_t>((std::int64_t{1} << 32) / kDxRecordSize);  // 27,012,015
// Once no more than this many records lie between the search's bounds, one read takes them, and
// kRunAhead records after them for the run of the call sign.
constexpr std::int32_t kSearchTail = 24;
constexpr std::int32_t kRunAhead = 8;

bool isSearchable(const PrefixRange& range) {
  return range.sorted && range.first >= 0 && range.first <= range.last &&
         range.last < kRecordsBelowWrap;
}

// Whether record `number` has a call sign below `call`; a record at or beyond the end of the
// data, the incomplete last record included, counts as above every call sign.
bool isBelow(RecordFile& data, std::int32_t number, std::string_view call) {
  return readBlock(data, number, 1, true) == 1 && storedCallSign(scanBlock) < call;
}

// In a sorted range, finds where the scan finds the first record of `call`, and sets `place`
// there with the block read around it, so that the scan reads from there what it reads from the
// range's first record on. False when the scan would write nothing and meet no error.
//
// The scan of a sorted range passes over the records below `call`, reports the run of `call`,
// and stops at the first record above it. When there is no run, it reads on to the end of the
// range or of the data, and meets the incomplete last record when the range reaches it: then the
// scan is set at that record. A read that fails at a record that the search passes over is not
// met, and one at a record that it reads but the scan would not is met.
bool findRun(RecordFile& data, std::string_view call, const PrefixRange& range, ScanPlace& place) {
  // The binary search. Records at or beyond the end of the data count as above every call sign,
  // which keeps the range in order. Invariants:
  //   first <= low <= high <= last + 1;
  //   every record from first to low - 1 has a call sign below `call`;
  //   the record at high, when high <= last, has a call sign at or above `call`.
  // So the first record of `call`, if there is one, lies between low and high, both included.
  // Each probe reads the record at middle, low <= middle < high, and moves one bound there, so
  // high - low shrinks by half each time.
  std::int32_t low = range.first;
  std::int32_t high = range.last + 1;
  while (high - low > kSearchTail) {
    std::int32_t middle = low + (high - low) / 2;
    if (isBelow(data, middle, call)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (low > range.last) return false;  // every record of the range is below `call`

  // One read takes the records from low to high and the run after them; the first at or above
  // `call` among them is where the scan would find its first match.
  const auto wanted = static_cast<std::uint32_t>(high - low + 1 + kRunAhead);
  const std::uint32_t most = blockLength(low, range.last);
  const std::uint32_t asked = wanted < most ? wanted : most;
  const std::uint32_t count = readBlock(data, low, asked, true);
  std::uint32_t k = 0;
  while (k < count &&
         storedCallSign(scanBlock + static_cast<std::size_t>(k) * kDxRecordSize) < call) {
    ++k;
  }
  if (k == count ||
      storedCallSign(scanBlock + static_cast<std::size_t>(k) * kDxRecordSize) == call) {
    // The run starts at low + k; or the block ended below `call` (at the end of the data, or at
    // a read that returned less), and the scan goes on from there as it would.
    place.current = low + static_cast<std::int32_t>(k);
    place.blockCount = count;
    place.blockNext = k;
    return true;
  }
  // No run. When the block ended at the end of the data (a short read), the scan goes on from
  // there and meets what lies at that place; beyond the block, only the incomplete last record
  // matters, when the range reaches it.
  const std::int32_t after = low + static_cast<std::int32_t>(count);
  if (count < asked) {
    place = {after, 0, 0};
    return true;
  }
  if (after > range.last) return false;
  const std::uint64_t size = recordFileSize(data);
  checkError();
  if (size % kDxRecordSize == 0) return false;
  const std::uint64_t incomplete = size / kDxRecordSize;
  if (incomplete < static_cast<std::uint64_t>(after) ||
      incomplete > static_cast<std::uint64_t>(range.last))
    return false;
  place = {static_cast<std::int32_t>(incomplete), 0, 0};
  return true;
}

// Bytes that must not reach a report as they stand: the control bytes and DEL.
bool isControl(unsigned char c) { return c < 32 || c == 127; }

bool startsWithEndMarker(std::string_view text) {
  return text.size() >= 3 && text[0] == '/' && ascii::upper(text[1]) == 'E' &&
         ascii::upper(text[2]) == 'X';
}

// The not-found block: an empty line (or the end of an open line), the call sign with
// " - not found.", and an empty line.
void writeNotFound(TextFile& sink, std::string_view callSign) {
  endLine(sink);
  checkError();
  if (startsWithEndMarker(callSign)) {
    writeChar(sink, '?');
    callSign.remove_prefix(1);
  }
  writeCallSign(sink, callSign);
  writeText(sink, " - not found.");
  endLine(sink);
  checkError();
  endLine(sink);
  checkError();
}

// The BBS reads its import file in pieces of 79 bytes (or up to a LF), and a piece that starts
// with "/EX" ends a message wherever it stands in its line (server/import_reader.h).
constexpr std::size_t kImportPiece = 79;

// The found block of one record: "Info on: " and `shownCall`, then the text. The text goes out
// byte by byte, "|" as a line end. An end-of-file mark is written as "?", and so is the "/" of
// "/EX" where a piece of the BBS's import file would begin with it (at the start of a line, after
// a CR, or 79, 158, ... bytes into a line), so that the reader of the reply sees neither the end
// of its file nor the end of a message. Every other byte stands as stored.
void writeFound(TextFile& sink, std::string_view shownCall, std::string_view info) {
  endLine(sink);
  checkError();
  writeText(sink, "Info on: ");
  writeCallSign(sink, shownCall);
  endLine(sink);
  checkError();
  bool lineStart = true;
  std::size_t column = 0;  // bytes of the text's line before info[i], as the BBS counts them
  std::size_t run = 0;     // info[run, i) goes out as it stands
  for (std::size_t i = 0; i < info.size(); ++i) {
    char c = info[i];
    bool pieceStart = lineStart || column % kImportPiece == 0;
    bool marker = c == 26 || (pieceStart && startsWithEndMarker(info.substr(i)));
    lineStart = c == '\r' || c == '\n';
    column = c == '\n' || c == kLineBreak ? 0 : column + 1;
    if (c != kLineBreak && !marker) continue;
    writeEach(sink, std::string_view(info.data() + run, i - run));
    checkError();
    if (c == kLineBreak) {
      endLine(sink);
      lineStart = true;
    } else {
      writeChar(sink, '?');
    }
    checkError();
    run = i + 1;
  }
  writeEach(sink, std::string_view(info.data() + run, info.size() - run));
  checkError();
}

// Whether `info` opens as dxdb build --long-calls opens the text of a long call sign: with the
// whole call and ": ", or as the whole call alone. `rest` is then the text after that opening.
bool opensWithLongCall(std::string_view info, std::string_view longCall, std::string_view& rest) {
  if (!info.starts_with(longCall)) return false;
  std::string_view after = info.substr(longCall.size());
  if (after.empty()) {
    rest = after;
    return true;
  }
  if (!after.starts_with(": ")) return false;
  rest = after.substr(2);
  return true;
}

// What one scan of a prefix's range looks for.
struct ScanRequest {
  std::string_view call;      // the call sign as stored: the word's first 7, upper-cased
  std::string_view longCall;  // when not empty, only records that open with it count
  TextFile* sink;             // where the found blocks go; none: stop at the first record found
};

// Scans `range` for the records of `request.call` and writes the found block of each that
// counts; returns how many counted (no more than 1 without a sink). The scan stops at the first
// record of another call sign after a run of `request.call`; in a sorted range it starts where
// the search finds the first record of the call sign.
int scanRange(DxDatabase& database, const PrefixRange& range, const ScanRequest& request) {
  ScanPlace place{range.first, 0, 0};
  if (isSearchable(range) && !findRun(database.data, request.call, range, place)) return 0;
  // The records are taken in order from the block; when it is used up, the next block is read
  // from the current record on. A block read is placed and checked as a single record read is;
  // finding no byte at its position is the end of the data (the position is at or beyond the end
  // of the file), and a block ends at its last whole record, so that the report and its errors
  // are those of reading one record at a time and testing the end before each.
  int counted = 0;
  bool inRun = false;
  DxRecord record;
  std::uint32_t blockCount = place.blockCount;
  std::uint32_t blockNext = place.blockNext;
  for (std::int32_t current = place.current; current <= range.last; ++current) {
    if (blockNext == blockCount) {
      blockCount = readBlock(database.data, current, blockLength(current, range.last));
      if (blockCount == 0) break;  // the current record starts at or beyond the end of the data
      blockNext = 0;
    }
    // Only a matching record is decoded; the others are passed over by their call sign.
    const unsigned char* bytes = scanBlock + static_cast<std::size_t>(blockNext++) * kDxRecordSize;
    if (storedCallSign(bytes) == request.call) {
      inRun = true;
      decodeDxRecord(bytes, record);
      std::string_view text = record.info;
      if (request.longCall.empty() || opensWithLongCall(record.info, request.longCall, text)) {
        ++counted;
        if (request.sink == nullptr) return counted;
        writeFound(*request.sink,
                   request.longCall.empty() ? record.callSign.view() : request.longCall, text);
      }
    } else if (inRun) {
      break;
    }
    if (current == INT32_MAX) break;
  }
  return counted;
}

// The word as it is looked up: upper-cased, and its first 7 characters, the call sign as stored.
struct LookupWord {
  explicit LookupWord(std::string_view word) : whole(word), call(word) {
    whole.upperCase();
    call.upperCase();
  }
  BoundedString<255> whole;
  CallSign call;
};

}  // namespace

int prefixLength(std::string_view call) {
  if (call.size() < 2) return 2;
  char a = call[0];
  char b = call[1];
  if (a == 'V' && (b == 'A' || b == 'E' || b == 'Y')) return 4;
  static constexpr std::string_view kThree[] = {"DL", "EA", "EL", "HB", "HL", "UA", "UB", "VK",
                                                "VP", "Y2", "Y3", "Y4", "Y6", "ZF", "ZK"};
  for (std::string_view pair : kThree) {
    if (pair[0] == a && pair[1] == b) return 3;
  }
  return 2;
}

std::string_view callSignPrefix(std::string_view call) {
  return call.substr(0, static_cast<std::size_t>(prefixLength(call)));
}

bool indexPathIsLiteral(std::string_view call) {
  if (call.empty() || call[0] == '.') return false;
  for (char c : callSignPrefix(call)) {
    if (c == '\\' || c == '/' || c == '\0') return false;
  }
  return true;
}

DatabasePath prefixIndexName(std::string_view call) {
  DatabasePath name("idx\\");
  name.append(call.substr(0, 1));
  name.append('\\');
  name.append(callSignPrefix(call));
  name.append(".idx");
  return name;
}

bool readPrefixRange(const Directory& directory, std::string_view name, PrefixRange& range) {
  // The prefix is the index file's name without its directory and ".idx".
  std::size_t slash = name.find_last_of("\\/");
  std::string_view prefix = name;
  if (slash != std::string_view::npos) prefix.remove_prefix(slash + 1);
  if (prefix.ends_with(".idx")) prefix.remove_suffix(4);
  const FileLabel label = {.what = "index file",
                           .name = name,
                           .directory = directory.label(),
                           .origin = "the index file of prefix",
                           .originPath = {},
                           .originText = prefix};
  TextFile index;
  index.label(label);
  openForReading(index, directory, name);
  const std::uint16_t error = takeError();
  if (error == dosError::kFileNotFound || error == dosError::kPathNotFound) return false;
  if (error != 0) {
    storeError(error);
    checkError();
  }
  range.first = readInteger(index);
  if (isDirectory(index)) {
    takeError();
    close(index);
    takeError();
    return false;
  }
  checkError();
  BoundedString<255> rest;
  range.last = readInteger(index, rest);
  checkError();
  range.sorted = isSortedMark(rest);
  close(index);
  checkError();
  return true;
}

bool isSortedMark(const BoundedStringBase& restOfLine) {
  if (restOfLine.full()) return false;
  std::string_view rest = restOfLine.view();
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!rest.empty() && blank(rest.front())) rest.remove_prefix(1);
  while (!rest.empty() && blank(rest.back())) rest.remove_suffix(1);
  return rest == kSortedMark;
}

void openDatabase(DxDatabase& database, std::string_view directory, const FileLabel& label) {
  database.directoryName = directory;
  database.recordCountKnown = false;
  database.directoryLabel = label;
  database.directoryLabel.name = database.directoryName;
  database.dataLabel = FileLabel{.what = "data file",
                                 .name = kDataFileName,
                                 .directory = &database.directoryLabel,
                                 .origin = nullptr,
                                 .originPath = {},
                                 .originText = {}};
  database.directory.label(database.directoryLabel);
  database.data.label(database.dataLabel);
  // A rebuild exchanges the database directory for a new one and then removes the old tree, but
  // only once it holds the exclusive lock on the old dx.dat: the shared lock taken here keeps the
  // tree this run opened in place until the run ends. A run that opened the old directory just
  // before the exchange finds its dx.dat gone or unlinked, and opens the directory again, which
  // then holds the new database. The attempts are bounded, so a database without dx.dat still
  // ends in error 2.
  constexpr int kAttempts = 3;
  const std::uint16_t leftPending = takeError();
  for (int attempt = 1;; ++attempt) {
    openDirectory(database.directory, directory);
    if (!database.directory.isOpen()) break;
    openRecordFile(database.data, database.directory, kDataFileName, kDxRecordSize);
    bool replacedMeanwhile;
    if (database.data.isOpen()) {
      replacedMeanwhile = !holdSharedLock(database.data);
    } else {
      const std::uint16_t error = takeError();
      storeError(error);
      replacedMeanwhile = error == dosError::kFileNotFound;
    }
    if (!replacedMeanwhile || attempt == kAttempts) break;
    if (database.data.isOpen()) closeRecordFile(database.data);
    closeDirectory(database.directory);
    takeError();
  }
  database.nameStamp.reset(database.directory.base());
  database.directory.knownNames(&database.nameStamp);
  // One error check for both opens: a failure to open dx.dat replaces an error that the caller
  // left pending, and a missing directory is that failure (3).
  if (!errorPending() && leftPending != 0) storeError(leftPending);
  checkError();
}

void closeDatabase(DxDatabase& database) {
  closeRecordFile(database.data);
  closeDirectory(database.directory);
  checkError();
}

bool rangeRunsPastEnd(const PrefixRange& range, std::uint64_t recordCount) {
  return range.first >= 0 && range.first <= range.last &&
         static_cast<std::uint64_t>(range.last) >= recordCount;
}

namespace {
DiagnosticLine damageLine;
bool damageReported = false;
}  // namespace

std::string_view damagedDatabaseLine() {
  return damageReported ? damageLine.view() : std::string_view();
}

void reportDamagedIndex(const DxDatabase& database, std::string_view indexName,
                        const PrefixRange& range) {
  if (damageReported) return;
  damageReported = true;
  damageLine = DiagnosticLine();  // begun now, when the program's name is known
  DiagnosticLine& line = damageLine;
  line.text("damaged database: index file ").path(indexName, &database.directoryLabel);
  line.text("'s range, ").number(range.first).text(" to ").number(range.last);
  line.text(", runs past the end of dx.dat (")
      .number(static_cast<long>(database.recordCount))
      .text(database.recordCount == 1 ? " record)" : " records)");
  line.write();
}

namespace {

// Notes a range past the end of dx.dat, as reportDamagedIndex tells it. The size is taken once a
// run; a failure to take it ends the run as any failure on dx.dat does. A dx.dat that
// ends in an incomplete record is no such case: a scan that runs past its whole records reaches
// that record and ends in error 100, with its own diagnostic line.
void noteRangePastEnd(DxDatabase& database, std::string_view indexName, const PrefixRange& range) {
  if (!database.recordCountKnown) {
    const std::uint64_t size = recordFileSize(database.data);
    checkError();
    database.recordCount = size % kDxRecordSize == 0 ? size / kDxRecordSize : UINT64_MAX;
    database.recordCountKnown = true;
  }
  if (rangeRunsPastEnd(range, database.recordCount)) reportDamagedIndex(database, indexName, range);
}

// The range of the word's prefix, or false when no index file can name it or there is none.
bool wordRange(DxDatabase& database, const LookupWord& word, PrefixRange& range) {
  if (word.call.empty() || !indexPathIsLiteral(word.call)) return false;
  const DatabasePath indexName = prefixIndexName(word.call);
  if (!readPrefixRange(database.directory, indexName, range)) return false;
  noteRangePastEnd(database, indexName, range);
  return true;
}

}  // namespace

void lookUpCallSign(DxDatabase& database, const BoundedStringBase& requested, TextFile& sink) {
  lookUpWord(database, requested, sink, true);
}

bool lookUpWord(DxDatabase& database, std::string_view requested, TextFile& sink,
                bool reportMissing) {
  const LookupWord word(requested);
  PrefixRange range;
  int found = 0;
  if (wordRange(database, word, range)) {
    // A long call asked for in full: its own records alone, when the database holds any.
    if (word.whole.length() > kCallSignCapacity)
      found = scanRange(database, range, {word.call.view(), word.whole.view(), &sink});
    if (found == 0) found = scanRange(database, range, {word.call.view(), {}, &sink});
  }
  if (found > 0) return true;
  if (reportMissing) writeNotFound(sink, word.call);
  return reportMissing;
}

bool holdsWord(DxDatabase& database, std::string_view requested) {
  const LookupWord word(requested);
  PrefixRange range;
  return wordRange(database, word, range) &&
         scanRange(database, range, {word.call.view(), {}, nullptr}) > 0;
}

void writeCallSign(TextFile& sink, std::string_view callSign) {
  for (char c : callSign) writeChar(sink, isControl(static_cast<unsigned char>(c)) ? '?' : c);
}
