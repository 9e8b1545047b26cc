// dxdb check (dxdb_check.h) in one file, in the order of its passes: why a stored call sign is
// never asked for, the report and its counts, each index file and its range, the pass over the
// records (RecordPass: their bytes, the index files their call signs need, the order within
// ranges not marked sorted, with the findings sorted on the disk), the name stamp, and
// checkDatabase, which runs them. It is long because every finding is a message of its own that
// names its record and index file; the passes share the report and the open database, and no
// other file calls any of them.
#include "tools/dxdb_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/ascii.h"
#include "common/dos_error.h"
#include "database/name_stamp.h"
#include "tools/database_tree.h"
#include "tools/dxdb_text.h"
#include "tools/external_sort.h"
#include "tools/stored_database.h"

namespace {

// Why a stored call sign can never be asked for; empty when a request can match it.
std::string whyNeverAsked(std::string_view call) {
  if (call.empty()) return "the call sign is empty, and no request asks for an empty call sign";
  for (char c : call) {
    if (ascii::isLower(c)) {
      return std::string("the call sign holds the lower-case letter \"") + c +
             "\"; every request is looked up in upper case";
    }
  }
  for (char c : call) {
    if (c == '\r' || c == '\n' || c == 26) {
      char byte[8];
      std::snprintf(byte, sizeof byte, "%d", c);
      return std::string("the call sign holds byte ") + byte +
             ", which ends a line or the file in every request, so no request holds it";
    }
  }
  if (!indexPathIsLiteral(call)) {
    return "the call sign begins with \".\", or its prefix holds \"\\\", \"/\" or a NUL byte; the "
           "lookup "
           "opens no index file for such a call sign";
  }
  return {};
}

// The findings, printed in order: dx.dat first, then idx.stamp, then the index files, then record
// by record, each record's in the order they were found. A note is a finding that no lookup gets
// wrong; only problems are counted. The findings of records, of which a database may hold any
// number, are sorted in bounded memory (tools/external_sort.h), in scratch files in `scratch`
// where they do not fit; the others are few, one an index file at most.
class Report {
 public:
  static constexpr long long kDataFile = -3;
  static constexpr long long kNameStamp = -2;
  static constexpr long long kIndexFile = -1;
  static constexpr std::size_t kKeySize = 4 + 8;  // the record number, then the order found

  explicit Report(int scratch) : records_(kKeySize, 4 * 1024 * 1024, scratch) {}

  void line(long long key, const std::string& text) { add(key, text, true); }
  void note(long long key, const std::string& text) { add(key, text, false); }
  std::size_t problems() const { return problems_; }
  // False, with the errno, when the findings could not be sorted.
  bool print(std::FILE* out, int& error) {
    if (failed_ != 0) {
      error = failed_;
      return false;
    }
    std::stable_sort(lines_.begin(), lines_.end(),
                     [](const Line& a, const Line& b) { return a.key < b.key; });
    for (const Line& line : lines_) std::fprintf(out, "%s\n", line.text.c_str());
    const bool sorted = records_.finish([out](const unsigned char*, std::string_view text) {
      std::fwrite(text.data(), 1, text.size(), out);
      std::fputc('\n', out);
      return true;
    });
    error = records_.failedError();
    return sorted;
  }

 private:
  struct Line {
    long long key;
    std::string text;
  };
  void add(long long key, const std::string& text, bool problem) {
    if (problem) ++problems_;
    if (key < 0) {
      lines_.push_back({key, text});
      return;
    }
    unsigned char bytes[kKeySize];
    for (std::size_t i = 0; i < 4; ++i)
      bytes[i] = static_cast<unsigned char>(static_cast<std::uint64_t>(key) >> (24 - 8 * i));
    for (std::size_t i = 0; i < 8; ++i)
      bytes[4 + i] = static_cast<unsigned char>(found_ >> (56 - 8 * i));
    ++found_;
    if (failed_ == 0 && !records_.add(bytes, text)) failed_ = records_.failedError();
  }

  std::vector<Line> lines_;
  ExternalSorter records_;
  std::uint64_t found_ = 0;
  std::size_t problems_ = 0;
  int failed_ = 0;
};

std::string number(long long value) { return std::to_string(value); }

// "1 record", "2 records".
std::string counted(std::size_t count, const char* thing) {
  return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

std::string recordPlace(std::int32_t record, std::string_view callSign, const std::string& index) {
  return "record " + number(record) + ", call sign " + quotedCallSign(callSign) + ", " +
         (index.empty() ? std::string("no index file") : "index " + index) + ": ";
}

std::string recordPlace(const StoredRecord& record, const std::string& index) {
  return recordPlace(record.number, record.callSign, index);
}

void checkRecordBytes(const StoredRecord& record, Report& report) {
  // Most records are sound: the place is made only for a finding.
  const bool sound =
      record.callLength <= kCallSignCapacity && record.infoLength <= kInfoCapacity &&
      whyNeverAsked(record.callSign).empty() &&
      record.info.find_first_of(std::string_view("\x1a\r\n", 3)) == std::string_view::npos;
  if (sound) return;
  std::string place = recordPlace(record, indexNameOf(record.callSign));
  if (record.callLength > kCallSignCapacity) {
    report.line(record.number,
                place + "the call-sign length byte is " + number(record.callLength) +
                    ", above 7; the lookup takes all 7 call-sign bytes as the call sign");
  }
  if (record.infoLength > kInfoCapacity) {
    report.line(record.number,
                place + "the information length byte is " + number(record.infoLength) +
                    ", above 150; the lookup takes all 150 information bytes as the text");
  }
  std::string never = whyNeverAsked(record.callSign);
  if (!never.empty()) report.line(record.number, place + "never found: " + never);
  for (std::size_t i = 0; i < record.info.size(); ++i) {
    char c = record.info[i];
    std::string at =
        " at position " + number(static_cast<long long>(i) + 1) + " of the information text";
    if (c == 26) {
      report.line(record.number, place + "byte 26 (Ctrl-Z, the end-of-file mark)" + at +
                                     "; the lookup writes it as \"?\"");
    } else if (c == '\r' || c == '\n') {
      report.line(
          record.number,
          place + (c == '\r' ? "a CR byte" : "an LF byte") + at +
              "; the lookup writes it as it stands, and it breaks the line there (a line break "
              "is written \"|\")");
    }
  }
}

// Checks one index file's range against dx.dat.
void checkRange(const std::string& name, const IndexFile& index, const StoredData& data,
                Report& report) {
  const std::int32_t first = index.range.first;
  const std::int32_t last = index.range.last;
  const long long count = data.records;
  const std::string place = "index " + name + ": ";
  const std::string range = "the range " + number(first) + " to " + number(last);
  const std::string ofPrefix = " of prefix " + index.prefix;
  if (first > last) {
    report.line(
        Report::kIndexFile,
        place + range +
            " is empty, its first number being greater than its last; the lookup reads no record" +
            ofPrefix);
    return;
  }
  if (first < 0) {
    report.line(Report::kIndexFile,
                place + range +
                    " starts at a negative record number; the lookup places it beyond the end of "
                    "dx.dat and reads no record" +
                    ofPrefix);
    return;
  }
  if (last < count) return;
  std::string end = count > 0 ? "the last record of dx.dat (record " + number(count - 1) + ")"
                              : std::string("the end of dx.dat, which holds no record");
  bool incomplete = data.trailingBytes > 0;
  std::string error100 =
      "ends in error 100 (disk read error) at the incomplete record " + number(count);
  if (first >= count) {
    report.line(Report::kIndexFile,
                place + range + " starts past " + end + "; " +
                    (incomplete && first == count ? "a lookup" + ofPrefix + " " + error100
                                                  : "the lookup reads no record" + ofPrefix));
  } else {
    report.line(Report::kIndexFile,
                place + range + " runs past " + end + "; " +
                    (incomplete ? "a lookup" + ofPrefix + " that scans that far " + error100
                                : "the lookup stops at the end of dx.dat"));
  }
}

void checkIndexFile(const std::string& name, const IndexFile& index, const StoredData& data,
                    Report& report) {
  const std::string place = "index " + name + ": ";
  switch (index.state) {
    case IndexState::Missing:
      break;  // reported with each record that needs it
    case IndexState::Refused:
      report.line(Report::kIndexFile, place + "cannot be opened (" + errorText(index.error) +
                                          "); a lookup of any call sign of prefix " + index.prefix +
                                          " ends in error " + number(index.error));
      break;
    case IndexState::Unreadable:
      if (index.error == dosError::kInvalidNumber) {
        report.line(Report::kIndexFile,
                    place +
                        "holds text that is not a number; a lookup of any call sign of prefix " +
                        index.prefix + " ends in error 106 (invalid numeric format)");
      } else {
        report.line(Report::kIndexFile, place + "cannot be read (" + errorText(index.error) +
                                            "); a lookup of any call sign of prefix " +
                                            index.prefix + " ends in error " + number(index.error));
      }
      break;
    case IndexState::Read:
      checkRange(name, index, data, report);
      break;
  }
}

// The line for a range marked sorted whose first record out of order is `n`: one whose call sign
// is below the one before it, in byte order; it says so more plainly when that call sign has
// records earlier in the range (`apart`), apart from this one.
std::string outOfOrderLine(const std::string& name, const IndexFile& index, std::int32_t n,
                           std::string_view call, std::string_view previous, bool apart) {
  const std::string place = "index " + name + ": the range " + number(index.range.first) + " to " +
                            number(index.range.last) + " is marked sorted, but record " +
                            number(n) + ", call sign " + quotedCallSign(call) + ", ";
  const std::string what =
      apart ? "is apart from the earlier records of its call sign (record " + number(n - 1) +
                  " holds " + quotedCallSign(previous) + ")"
            : "sorts before record " + number(n - 1) + ", call sign " + quotedCallSign(previous);
  return place + what +
         "; a lookup, which searches a sorted range by halves, may miss records of prefix " +
         index.prefix + " (dxdb dump, then dxdb build, writes the range sorted)";
}

// Whether a record from `first` to `last`, which are in order of call signs, has the call sign
// `call`: a binary search, one record a read.
bool holdsCallSign(DxDatabase& database, std::int32_t first, std::int32_t last,
                   std::string_view call) {
  std::int64_t low = first;
  std::int64_t high = static_cast<std::int64_t>(last) + 1;
  unsigned char bytes[kDxRecordSize];
  while (low < high) {
    const std::int64_t middle = low + (high - low) / 2;
    if (!readStoredRecord(database, static_cast<std::int32_t>(middle), bytes)) return false;
    if (storedCallSign(bytes) < call) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low <= last && readStoredRecord(database, static_cast<std::int32_t>(low), bytes) &&
         storedCallSign(bytes) == call;
}

// What a lookup makes of each record, judged record by record as dx.dat is read in order, with
// no more held than the index files and one run of records:
// - a range marked sorted is out of order at the first record whose call sign is below the one
//   before it, while the range has begun and not ended; which records its search then misses
//   depends on where its probes fall, so the records inside it are not judged one by one, and in
//   a range that is in order every record of a call sign stands with the others and is found;
// - a record outside its range, or whose range is empty or negative, or that has no index file,
//   is never found, which the record itself shows;
// - in a range not marked, a lookup reports the first run of records of the call sign from the
//   range's start; the runs of each call sign are sorted on the disk (tools/external_sort.h) and
//   the records of every run after the first are never found.
class RecordPass {
 public:
  RecordPass(DxDatabase& database, const std::map<std::string, IndexFile>& indexes,
             const StoredData& data, Report& report, int scratch)
      : database_(database), report_(report), runs_(kRunKey, 8 * 1024 * 1024, scratch) {
    for (const auto& [name, index] : indexes) {
      ordered_.push_back({&name, &index});
      if (index.state != IndexState::Read || !index.range.sorted || index.range.first < 0) continue;
      const std::int64_t end = std::min<std::int64_t>(index.range.last, data.records - 1);
      if (end > index.range.first) sorted_.push_back({&name, &index, end});
    }
    std::stable_sort(sorted_.begin(), sorted_.end(), [](const Sorted& a, const Sorted& b) {
      return a.index->range.first < b.index->range.first;
    });
  }

  bool visit(const StoredRecord& record) {
    checkSortedMarks(record);
    previous_ = record.callSign;
    checkRecordBytes(record, report_);
    if (whyNeverAsked(record.callSign).empty()) checkReached(record);
    return runError_ == 0;
  }

  // Judges the runs of the ranges not marked. False, with the errno, when they could not be
  // sorted.
  bool finish(int& error) {
    flushRun();
    if (runError_ != 0) {
      error = runError_;
      return false;
    }
    unsigned char group[kRunGroup] = {};
    bool inGroup = false;
    std::int32_t from = 0;
    std::int32_t to = 0;
    const bool sorted = runs_.finish([&](const unsigned char* key, std::string_view payload) {
      const std::int32_t start = static_cast<std::int32_t>(readNumber(key + kRunGroup));
      const std::int32_t end = static_cast<std::int32_t>(
          readNumber(reinterpret_cast<const unsigned char*>(payload.data())));
      if (!inGroup || std::memcmp(group, key, kRunGroup) != 0) {
        std::memcpy(group, key, kRunGroup);
        inGroup = true;
        from = start;
        to = end;
        return true;
      }
      const std::string& name = *ordered_[readNumber(key)].first;
      const std::string_view call(reinterpret_cast<const char*>(key + 4),
                                  key[4 + kCallSignCapacity]);
      const std::string earlier =
          from == to ? "record " + number(from) : "records " + number(from) + " to " + number(to);
      for (std::int32_t n = start; n <= end; ++n) {
        report_.line(n, recordPlace(n, call, name) +
                            "never found: it is not next to the earlier records of this call "
                            "sign (" +
                            earlier + "), and the lookup stops at record " + number(to + 1));
      }
      return true;
    });
    error = runs_.failedError();
    return sorted;
  }

 private:
  struct Sorted {
    const std::string* name;
    const IndexFile* index;
    std::int64_t end;  // the last record of the range that dx.dat holds
  };
  // A run of records of one call sign in a range not marked: its index file (by its place among
  // the index files), the call sign and the first and last record.
  struct Run {
    bool open = false;
    std::uint32_t index = 0;
    std::string call;
    std::int32_t start = 0;
    std::int32_t end = 0;
  };
  // The key of a run: the index file's place, the call sign padded and its length, which group
  // the runs of one call sign; then the first record. The last record is its payload.
  static constexpr std::size_t kRunGroup = 4 + kCallSignCapacity + 1;
  static constexpr std::size_t kRunKey = kRunGroup + 4;

  static void writeNumber(std::uint32_t value, unsigned char* bytes) {
    for (std::size_t i = 0; i < 4; ++i)
      bytes[i] = static_cast<unsigned char>(value >> (24 - 8 * i));
  }
  static std::uint32_t readNumber(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
  }

  void checkSortedMarks(const StoredRecord& record) {
    const std::int32_t n = record.number;
    while (nextSorted_ < sorted_.size() && sorted_[nextSorted_].index->range.first < n)
      active_.push_back(sorted_[nextSorted_++]);
    if (n == 0 || !(record.callSign < std::string_view(previous_))) return;
    // Every range that has begun ends its order here, or has ended already.
    std::vector<Sorted> broken;
    for (const Sorted& range : active_) {
      if (n <= range.end) broken.push_back(range);
    }
    active_.clear();
    std::sort(broken.begin(), broken.end(),
              [](const Sorted& a, const Sorted& b) { return *a.name < *b.name; });
    for (const Sorted& range : broken) {
      const bool apart = holdsCallSign(database_, range.index->range.first, n - 1, record.callSign);
      report_.line(n,
                   outOfOrderLine(*range.name, *range.index, n, record.callSign, previous_, apart));
    }
  }

  void checkReached(const StoredRecord& record) {
    const std::string_view prefix = callSignPrefix(record.callSign);
    if (!haveIndex_ || prefix != indexPrefix_) {
      indexPrefix_ = prefix;
      haveIndex_ = true;
      const std::string name = indexNameOf(record.callSign);
      auto at = std::lower_bound(
          ordered_.begin(), ordered_.end(), name,
          [](const auto& entry, const std::string& wanted) { return *entry.first < wanted; });
      indexOrdinal_ = static_cast<std::uint32_t>(at - ordered_.begin());
      // Only a dx.dat changed since the first reading holds a call sign whose index file that
      // reading did not name; its records are not judged.
      known_ = at != ordered_.end() && *at->first == name;
    }
    if (!known_) return;
    const std::string& name = *ordered_[indexOrdinal_].first;
    const IndexFile& index = *ordered_[indexOrdinal_].second;
    const std::int32_t n = record.number;
    if (index.state == IndexState::Missing) {
      report_.line(n, recordPlace(record, name) + "never found: there is no such index file");
      return;
    }
    if (index.state != IndexState::Read)
      return;  // the lookup ends in an error: reported with the file
    const std::int32_t first = index.range.first;
    const std::int32_t last = index.range.last;
    const std::string range =
        "the range " + number(first) + " to " + number(last) + " of its index file";
    if (first > last) {
      report_.line(n, recordPlace(record, name) + "never found: " + range + " is empty");
    } else if (first < 0) {
      report_.line(n, recordPlace(record, name) + "never found: " + range +
                          " starts at a negative record number");
    } else if (n < first || n > last) {
      report_.line(n, recordPlace(record, name) + "never found: it lies outside " + range);
    } else if (!index.range.sorted) {
      if (run_.open && run_.index == indexOrdinal_ && run_.end == n - 1 &&
          run_.call == record.callSign) {
        run_.end = n;
        return;
      }
      flushRun();
      run_.open = true;
      run_.index = indexOrdinal_;
      run_.call = record.callSign;
      run_.start = n;
      run_.end = n;
    }
  }

  void flushRun() {
    if (!run_.open || runError_ != 0) return;
    run_.open = false;
    unsigned char key[kRunKey] = {};
    writeNumber(run_.index, key);
    std::memcpy(key + 4, run_.call.data(), run_.call.size());
    key[4 + kCallSignCapacity] = static_cast<unsigned char>(run_.call.size());
    writeNumber(static_cast<std::uint32_t>(run_.start), key + kRunGroup);
    unsigned char end[4];
    writeNumber(static_cast<std::uint32_t>(run_.end), end);
    if (!runs_.add(key, std::string_view(reinterpret_cast<const char*>(end), sizeof end)))
      runError_ = runs_.failedError();
  }

  DxDatabase& database_;
  Report& report_;
  std::vector<std::pair<const std::string*, const IndexFile*>> ordered_;  // in order of names
  std::vector<Sorted> sorted_;  // the ranges marked sorted, by first record
  std::size_t nextSorted_ = 0;
  std::vector<Sorted> active_;  // begun, and not yet found out of order
  std::string previous_;        // the call sign of the record before
  bool haveIndex_ = false;
  std::string indexPrefix_;  // the prefix whose index file is at indexOrdinal_
  std::uint32_t indexOrdinal_ = 0;
  bool known_ = false;  // the index file at indexOrdinal_ is the one of indexPrefix_
  Run run_;
  ExternalSorter runs_;
  int runError_ = 0;
};
// Whether `name` names an entry of a directory: no "/", and neither "." nor "..".
bool isEntryName(std::string_view name) {
  return name.find('/') == std::string_view::npos && name != "." && name != "..";
}

// The stamped sub-directory `name` of idx below `base` against its line: false when it is not
// the directory stamped (it changed since, or is gone). When it is, each name in it that a lookup
// asks for in another letter case, while the name it asks for is missing there, is a problem: the
// lookup takes the stamp's word that there is no such name, and lists nothing.
bool checkStampedDirectory(int base, std::string_view name, const StampedDirectory& line,
                           Report& report) {
  if (!isEntryName(name)) return false;
  const std::string path = std::string(kIndexTreeName) + "/" + std::string(name);
  int fd = ::openat(base, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat status;
  std::vector<std::string> names;
  bool stamped = ::fstat(fd, &status) == 0 && stampedDirectoryOf(status) == line;
  if (stamped) listNames(fd, ".", names);
  ::close(fd);
  if (!stamped) return false;
  // A sub-directory named in another letter case is reached only through a listing of idx, and
  // a lookup that reaches it so takes nothing from the stamp.
  if (!isLookupForm(name)) return true;
  const std::string directory = std::string(kIndexTreeName) + "\\" + std::string(name);
  for (const std::string& file : names) {
    if (isLookupForm(file)) continue;
    std::string prefix = prefixOpening(std::string(name), file);
    if (prefix.empty()) continue;  // no lookup asks for it
    const std::string asked = prefix + ".idx";
    if (std::binary_search(names.begin(), names.end(), asked)) continue;
    report.line(Report::kNameStamp, std::string(kNameStampFileName) + ": vouches for " + directory +
                                        ", which holds " + file +
                                        ", not in the letter case a lookup asks for (" + asked +
                                        "); a lookup of a call sign of prefix " + prefix +
                                        " answers \"not found\" without looking for " + file +
                                        " (dxdb dump, then dxdb build, mends it)");
  }
  return true;
}

// Reads the name stamp of the database open at `base`, when there is one, as a lookup reads it:
// whole lines of its first NameStamp::kReadSize bytes, up to the number of lines that parse that a
// lookup takes. Each line that does not parse is a note; so, once for the stamp, are the stamped
// sub-directories that changed since the build, which a lookup lists as without a stamp. No stamp:
// nothing to say.
void checkNameStamp(int base, Report& report) {
  const std::string place = std::string(kNameStampFileName) + ": note: ";
  int fd = ::openat(base, kNameStampFileName, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0 && errno == ENOENT) return;
  struct stat status;
  if (fd >= 0 && ::fstat(fd, &status) == 0 && !S_ISREG(status.st_mode)) {
    ::close(fd);
    report.note(Report::kNameStamp,
                place + "it is not a regular file; a lookup takes nothing from it");
    return;
  }
  // As much as a lookup reads of it.
  char text[NameStamp::kReadSize];
  ssize_t got = fd < 0 ? -1 : readNameStampText(fd, text);
  int error = got < 0 ? errno : 0;
  if (fd >= 0) ::close(fd);
  std::size_t size = got < 0 ? 0 : static_cast<std::size_t>(got);
  if (error != 0) {
    report.note(Report::kNameStamp, place + "it cannot be read (" + std::strerror(error) +
                                        "); a lookup lists the sub-directories of idx as "
                                        "without it");
    return;
  }
  std::size_t taken = 0;
  std::vector<std::string> changed;
  long long lineNumber = 0;
  for (std::string_view rest(text, size); !rest.empty() && taken < NameStamp::kCapacity;) {
    ++lineNumber;
    std::size_t end = rest.find('\n');
    std::string_view name;
    StampedDirectory line;
    if (end == std::string_view::npos || !parseNameStampLine(rest.substr(0, end), name, line)) {
      report.note(Report::kNameStamp,
                  place + "line " + number(lineNumber) +
                      " is not a line of the stamp (\"NAME INODE SECONDS.NANOSECONDS\" and a "
                      "line end); a lookup passes it over");
    } else {
      ++taken;
      if (!checkStampedDirectory(base, name, line, report))
        changed.push_back(std::string(kIndexTreeName) + "\\" + std::string(name));
    }
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  if (changed.empty()) return;
  std::string names;
  for (const std::string& name : changed) names += (names.empty() ? "" : ", ") + name;
  const bool one = changed.size() == 1;
  report.note(Report::kNameStamp,
              place + "of the sub-directories of idx that it stamps, " +
                  number(static_cast<long long>(changed.size())) + " of " +
                  number(static_cast<long long>(taken)) + (one ? " has" : " have") +
                  " changed since the build (names, owner or mode) or" + (one ? " is" : " are") +
                  " gone (" + names +
                  "); a lookup of an index file missing there lists the directory, which is "
                  "slower (dxdb dump, then dxdb build, stamps them anew)");
}

}  // namespace

std::string checkScratchDirectory() {
  const char* directory = std::getenv("TMPDIR");
  return directory != nullptr && directory[0] != '\0' ? directory : "/tmp";
}

int checkDatabase(const char* directory, std::FILE* out, std::FILE* errors) {
  DxDatabase database;
  int systemError = 0;
  std::uint16_t error = openStoredDatabase(database, directory, systemError);
  if (error != 0) {
    bool noDirectory = !database.directory.isOpen();
    closeStoredDatabase(database);
    reportUnreadable(errors, directory, noDirectory, false, error, systemError);
    std::fprintf(out, "%s: %s cannot be opened (%s); every run of dx or kivlo ends in error %u\n",
                 directory, noDirectory ? "the database directory" : "dx.dat",
                 errorText(error).c_str(), error);
    return 2;
  }
  auto unreadable = [&]() {
    reportUnreadable(errors, directory, false, true, error, systemError);
    std::fprintf(out, "%s: dx.dat cannot be read (%s); a lookup that reads it ends in error %u\n",
                 directory, errorText(error).c_str(), error);
    closeStoredDatabase(database);
    return 2;
  };

  // The index files: those the stored call signs need, found in a first reading of dx.dat, and
  // those found in the idx tree.
  std::map<std::string, std::string> names;
  StoredData data;
  std::string lastPrefix;
  bool anyPrefix = false;
  error = readStoredRecords(database, data, systemError, [&](const StoredRecord& record) {
    if (!whyNeverAsked(record.callSign).empty()) return true;
    const std::string_view prefix = callSignPrefix(record.callSign);
    if (anyPrefix && prefix == lastPrefix) return true;
    anyPrefix = true;
    lastPrefix = prefix;
    names.emplace(indexNameOf(record.callSign), std::string(prefix));
    return true;
  });
  if (error != 0) return unreadable();
  listIndexNames(database.directory, names);
  std::map<std::string, IndexFile> indexes;
  for (const auto& [name, prefix] : names)
    indexes.emplace(name, readIndexFile(database.directory, name, prefix));

  const std::string scratchName = checkScratchDirectory();
  const int scratch = ::open(scratchName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int scratchError = errno;
  auto sortFailed = [&](int why) {
    std::fprintf(errors, "dxdb: cannot write a scratch file of the check in %s: %s\n",
                 scratchName.c_str(), std::strerror(scratch < 0 ? scratchError : why));
    closeStoredDatabase(database);
    if (scratch >= 0) ::close(scratch);
    return 2;
  };
  Report report(scratch);
  if (data.trailingBytes > 0) {
    report.line(
        Report::kDataFile,
        "dx.dat: " +
            number(static_cast<long long>(data.records) * kDxRecordSize + data.trailingBytes) +
            " bytes, not a multiple of 159: the last record, record " + number(data.records) +
            ", has only " + number(data.trailingBytes) +
            " bytes; a lookup whose scan reaches it ends in error 100 (disk read error)");
  }
  for (const auto& [name, index] : indexes) checkIndexFile(name, index, data, report);
  checkNameStamp(database.directory.base(), report);

  // The records, in a second reading.
  int sortError = 0;
  {
    RecordPass pass(database, indexes, data, report, scratch);
    StoredData again;
    error = readStoredRecords(database, again, systemError,
                              [&pass](const StoredRecord& record) { return pass.visit(record); });
    if (error != 0) {
      if (scratch >= 0) ::close(scratch);
      return unreadable();
    }
    if (!pass.finish(sortError)) return sortFailed(sortError);
  }
  closeStoredDatabase(database);
  if (!report.print(out, sortError)) return sortFailed(sortError);
  if (scratch >= 0) ::close(scratch);
  std::fprintf(out, "%s: %s and %s checked; %s\n", directory,
               counted(static_cast<std::size_t>(data.records), "record").c_str(),
               counted(indexes.size(), "index file").c_str(),
               report.problems() == 0 ? "no problems found"
                                      : (counted(report.problems(), "problem") + " found").c_str());
  return report.problems() == 0 ? 0 : 1;
}
