#include "tools/dxdb_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/dos_error.h"
#include "database/name_stamp.h"
#include "tools/database_tree.h"
#include "tools/stored_database.h"

namespace {

// Why a stored call sign can never be asked for; empty when a request can match it.
std::string whyNeverAsked(const std::string& call) {
  if (call.empty()) return "the call sign is empty, and no request asks for an empty call sign";
  for (char c : call) {
    if (c >= 'a' && c <= 'z') {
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
// by record. A note is a finding that no lookup gets wrong; only problems are counted.
class Report {
 public:
  static constexpr long long kDataFile = -3;
  static constexpr long long kNameStamp = -2;
  static constexpr long long kIndexFile = -1;

  void line(long long key, const std::string& text) { lines_.push_back({key, text, true}); }
  void note(long long key, const std::string& text) { lines_.push_back({key, text, false}); }
  std::size_t problems() const {
    return static_cast<std::size_t>(
        std::count_if(lines_.begin(), lines_.end(), [](const Line& line) { return line.problem; }));
  }
  void print(std::FILE* out) {
    std::stable_sort(lines_.begin(), lines_.end(),
                     [](const Line& a, const Line& b) { return a.key < b.key; });
    for (const Line& line : lines_) std::fprintf(out, "%s\n", line.text.c_str());
  }

 private:
  struct Line {
    long long key;
    std::string text;
    bool problem;
  };
  std::vector<Line> lines_;
};

std::string number(long long value) { return std::to_string(value); }

// "1 record", "2 records".
std::string counted(std::size_t count, const char* thing) {
  return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

std::string recordPlace(const StoredRecord& record, const std::string& index) {
  return "record " + number(record.number) + ", call sign " + quotedCallSign(record.callSign) +
         ", " + (index.empty() ? std::string("no index file") : "index " + index) + ": ";
}

void checkRecordBytes(const StoredRecord& record, Report& report) {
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
  const long long count = static_cast<long long>(data.records.size());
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

// The first record of a range marked sorted that stands out of order, as a problem line: one
// whose call sign is below the one before it, in byte order; it says so more plainly when that
// call sign has records earlier in the range, apart from this one. False when the range is in
// order (or not marked, or empty).
bool checkSortedMark(const std::string& name, const IndexFile& index, const StoredData& data,
                     Report& report) {
  if (index.state != IndexState::Read || !index.range.sorted || index.range.first < 0) return false;
  const auto count = static_cast<std::int64_t>(data.records.size());
  const std::int64_t end = std::min<std::int64_t>(index.range.last, count - 1);
  std::set<std::string> before;
  for (std::int64_t n = index.range.first + 1; n <= end; ++n) {
    const StoredRecord& previous = data.records[static_cast<std::size_t>(n - 1)];
    const StoredRecord& record = data.records[static_cast<std::size_t>(n)];
    before.insert(previous.callSign);
    if (!(record.callSign < previous.callSign)) continue;
    const std::string place = "index " + name + ": the range " + number(index.range.first) +
                              " to " + number(index.range.last) + " is marked sorted, but record " +
                              number(n) + ", call sign " + quotedCallSign(record.callSign) + ", ";
    const std::string what = before.count(record.callSign) != 0
                                 ? "is apart from the earlier records of its call sign (record " +
                                       number(n - 1) + " holds " +
                                       quotedCallSign(previous.callSign) + ")"
                                 : "sorts before record " + number(n - 1) + ", call sign " +
                                       quotedCallSign(previous.callSign);
    report.line(record.number,
                place + what +
                    "; a lookup, which searches a sorted range by halves, may miss records of "
                    "prefix " +
                    index.prefix + " (dxdb dump, then dxdb build, writes the range sorted)");
    return true;
  }
  return false;
}

// The records that a lookup of `call` writes, found by scanning as the lookup does.
std::set<std::int32_t> recordsFound(const std::string& call, const PrefixRange& range,
                                    const StoredData& data) {
  std::set<std::int32_t> found;
  const auto count = static_cast<std::int64_t>(data.records.size());
  for (std::int64_t current = range.first; current >= 0 && current < count && current <= range.last;
       ++current) {
    if (data.records[static_cast<std::size_t>(current)].callSign == call) {
      found.insert(static_cast<std::int32_t>(current));
    } else if (!found.empty()) {
      break;
    }
  }
  return found;
}

// Reports each record of `call` that a lookup of `call` never reaches.
// A range marked sorted that is not is reported once, with the record out of order: which
// records its search then misses depends on where its probes fall, so the records inside it are
// not judged one by one.
void checkReached(const std::string& call, const std::vector<const StoredRecord*>& records,
                  const std::string& name, const IndexFile& index, const StoredData& data,
                  bool outOfOrder, Report& report) {
  if (index.state == IndexState::Missing) {
    for (const StoredRecord* record : records) {
      report.line(record->number,
                  recordPlace(*record, name) + "never found: there is no such index file");
    }
    return;
  }
  if (index.state == IndexState::Refused || index.state == IndexState::Unreadable)
    return;  // the lookup ends in an error: reported with the file
  std::set<std::int32_t> found = recordsFound(call, index.range, data);
  for (const StoredRecord* record : records) {
    if (found.count(record->number) != 0) continue;
    if (outOfOrder && record->number >= index.range.first && record->number <= index.range.last)
      continue;
    std::string place = recordPlace(*record, name);
    std::string range = "the range " + number(index.range.first) + " to " +
                        number(index.range.last) + " of its index file";
    if (index.range.first > index.range.last) {
      report.line(record->number, place + "never found: " + range + " is empty");
    } else if (index.range.first < 0) {
      report.line(record->number,
                  place + "never found: " + range + " starts at a negative record number");
    } else if (record->number < index.range.first || record->number > index.range.last) {
      report.line(record->number, place + "never found: it lies outside " + range);
    } else {
      std::int32_t from = *found.begin();
      std::int32_t to = *found.rbegin();
      std::string earlier =
          from == to ? "record " + number(from) : "records " + number(from) + " to " + number(to);
      report.line(record->number,
                  place + "never found: it is not next to the earlier records of this call sign (" +
                      earlier + "), and the lookup stops at record " + number(to + 1));
    }
  }
}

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
  StoredData data;
  error = readStoredRecords(database, data, systemError);
  if (error != 0) {
    reportUnreadable(errors, directory, false, true, error, systemError);
    std::fprintf(out, "%s: dx.dat cannot be read (%s); a lookup that reads it ends in error %u\n",
                 directory, errorText(error).c_str(), error);
    closeStoredDatabase(database);
    return 2;
  }
  Report report;
  if (data.trailingBytes > 0) {
    report.line(Report::kDataFile,
                "dx.dat: " +
                    number(static_cast<long long>(data.records.size()) * kDxRecordSize +
                           data.trailingBytes) +
                    " bytes, not a multiple of 159: the last record, record " +
                    number(static_cast<long long>(data.records.size())) + ", has only " +
                    number(data.trailingBytes) +
                    " bytes; a lookup whose scan reaches it ends in error 100 (disk read error)");
  }

  // The index files: those the stored call signs need, and those found in the idx tree.
  std::map<std::string, std::string> names;
  std::map<std::string, std::vector<const StoredRecord*>> byCall;
  for (const StoredRecord& record : data.records) {
    if (!whyNeverAsked(record.callSign).empty()) continue;
    byCall[record.callSign].push_back(&record);
    names.emplace(indexNameOf(record.callSign), std::string(callSignPrefix(record.callSign)));
  }
  listIndexNames(database.directory, names);
  std::map<std::string, IndexFile> indexes;
  for (const auto& [name, prefix] : names)
    indexes.emplace(name, readIndexFile(database.directory, name, prefix));

  std::set<std::string> outOfOrder;
  for (const auto& [name, index] : indexes) {
    checkIndexFile(name, index, data, report);
    if (checkSortedMark(name, index, data, report)) outOfOrder.insert(name);
  }
  checkNameStamp(database.directory.base(), report);
  for (const StoredRecord& record : data.records) checkRecordBytes(record, report);
  for (const auto& [call, records] : byCall) {
    std::string name = indexNameOf(records.front()->callSign);
    checkReached(call, records, name, indexes.at(name), data, outOfOrder.count(name) != 0, report);
  }
  closeStoredDatabase(database);
  report.print(out);
  std::fprintf(out, "%s: %s and %s checked; %s\n", directory,
               counted(data.records.size(), "record").c_str(),
               counted(indexes.size(), "index file").c_str(),
               report.problems() == 0 ? "no problems found"
                                      : (counted(report.problems(), "problem") + " found").c_str());
  return report.problems() == 0 ? 0 : 1;
}
