// A small database (dx.dat bytes and the one prefix index file of a call sign) and that call
// sign, through lookUpWord into a report written to a text file.
//
// Input: a flag byte, a length byte (0 to 15) and the call sign's bytes, a length byte and the
// index file's bytes, and dx.dat as the rest. Flags: 1 names the files in upper case, as a copy
// from DOS does (DX.DAT, IDX\D\DL5.IDX); 2 looks the call sign up twice; 4 leaves the index file
// out; 8 turns the control bytes of every information text into "." first; 16 writes the name
// stamp idx.stamp beside dx.dat, with a length byte and that many bytes after the index file's
// to stand before its line (lines that do not parse, or stamp other directories; an LF is added
// when they do not end with one); 32 makes the
// stamp's line of the call sign's sub-directory stale, its inode number or its time one off (the
// parity of those bytes' number picks which), as after a change to the directory; 64 names the
// index file in lower case, which a lookup finds only by listing the directory; 128 asks for no
// not-found block. A call sign of more than 7 bytes is asked for whole, as a long call sign.
//
// A stamp is true as dxdb build writes it: a line for the sub-directory (made also when the index
// file is left out) with its inode number and status-change time, only when every name in it is
// in the form a lookup asks for. True or stale, it never changes a report, so the reference,
// which knows nothing of the stamp, is the oracle. Where a true stamp vouches for the
// sub-directory of a missing index file, the lookup must take its word: no listing, one open a
// lookup. A stale one must be passed over: the directory is listed.
//
// The report must be the reference report exactly, and the run must end with fatal I/O error 100
// or 106, with its report line, exactly where the reference does; for an index file that marks
// its range sorted, the reference reads the range from its first record as well, and only a
// marked range whose records are out of order is exempt. Always: no Ctrl-Z and no line
// that starts with "/EX" in any case; with clean texts (flag 8) no byte below 32 at all other than
// CR LF line ends, whatever bytes the call sign holds; a second lookup gives the same report; no
// file outside the database directory is opened, and none is left open. Each record also decodes
// from a heap block of exactly 159 bytes, so that a read beyond the record is caught.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/pending_error.h"
#include "common/run_end.h"
#include "common/system_calls.h"
#include "common/text_file.h"
#include "database/dx_database.h"
#include "database/name_stamp.h"
#include "fuzz/model.h"
#include "fuzz/support.h"

namespace {

using fuzz::quoted;

enum Flags : std::uint8_t {
  kUpperCaseNames = 1,
  kTwice = 2,
  kNoIndex = 4,
  kCleanTexts = 8,
  kStamp = 16,
  kStaleStamp = 32,
  kLowerCaseIndex = 64,
  kNoNotFound = 128,
};

struct Input {
  std::uint8_t flags = 0;
  std::string call;
  std::string index;
  std::string stampText;  // before the stamp's own line
  std::string data;
};

Input split(std::string_view bytes) {
  Input input;
  auto take = [&](std::size_t count) {
    std::string_view part = bytes.substr(0, count);
    bytes.remove_prefix(part.size());
    return std::string(part);
  };
  auto takeByte = [&]() -> std::uint8_t {
    std::string byte = take(1);
    return byte.empty() ? 0 : static_cast<std::uint8_t>(byte[0]);
  };
  input.flags = takeByte();
  input.call = take(takeByte() % 16);
  input.index = take(takeByte());
  if ((input.flags & kStamp) != 0) input.stampText = take(takeByte());
  input.data = std::string(bytes);
  return input;
}

std::string databaseDirectory() { return fuzz::scratchPath("db"); }

// Every open of the lookup, checked to be inside the database directory.
std::string openedOutside;
int opens = 0;

int loggingOpenat(int directory, const char* path, int flags, mode_t mode) {
  int fd = realSystemCalls.openat(directory, path, flags, mode);
  ++opens;
  if (fd >= 0) {
    char link[64];
    char target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t length = ::readlink(link, target, sizeof target - 1);
    std::string where =
        length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string("?");
    const std::string& base = databaseDirectory();
    if (where != base && where.compare(0, base.size() + 1, base + "/") != 0) openedOutside = where;
  }
  return fd;
}

bool startsWithEndMarker(std::string_view text) {
  return text.size() >= 3 && text[0] == '/' && (text[1] | 0x20) == 'e' && (text[2] | 0x20) == 'x';
}

void checkReportForm(std::string_view report, bool cleanTexts) {
  for (std::size_t i = 0; i < report.size(); ++i) {
    auto c = static_cast<unsigned char>(report[i]);
    FUZZ_REQUIRE(c != 26, "Ctrl-Z in the report: " + quoted(report));
    bool lineStart = i == 0 || report[i - 1] == '\n' || report[i - 1] == '\r';
    FUZZ_REQUIRE(!lineStart || !startsWithEndMarker(report.substr(i)),
                 "a line of the report starts with /EX: " + quoted(report));
    if (cleanTexts) {
      bool lineEnd = (c == '\r' && i + 1 < report.size() && report[i + 1] == '\n') ||
                     (c == '\n' && i > 0 && report[i - 1] == '\r');
      FUZZ_REQUIRE(c >= 32 || lineEnd,
                   "control byte at " + std::to_string(i) + " of the report: " + quoted(report));
    }
  }
}

// Decodes each complete record from a block of exactly its 159 bytes.
void checkDecoding(std::string_view data) {
  for (std::size_t at = 0; at + kDxRecordSize <= data.size() && at < 64 * kDxRecordSize;
       at += kDxRecordSize) {
    auto* bytes = static_cast<unsigned char*>(std::malloc(kDxRecordSize));
    std::memcpy(bytes, data.data() + at, kDxRecordSize);
    static DxRecord record;
    decodeDxRecord(bytes, record);
    std::size_t callLength = std::min<std::size_t>(bytes[0], 7);
    std::size_t infoLength = std::min<std::size_t>(bytes[8], 150);
    FUZZ_REQUIRE(record.callSign.view() == data.substr(at + 1, callLength),
                 "decoded call sign " + quoted(record.callSign));
    FUZZ_REQUIRE(record.info.view() == data.substr(at + 9, infoLength),
                 "decoded information text " + quoted(record.info));
    std::free(bytes);
  }
}

struct Setup {
  Setup() {
    fuzz::captureStandardOutput();
    fuzz::makeDirectories(databaseDirectory());
    reportPath = fuzz::scratchPath("report");
  }
  std::string reportPath;
};

std::string lowerCased(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The world of one input: the index file's content, or nullopt when the lookup will find none;
// and whether a true line of the stamp vouches for the sub-directory of a missing index file,
// or a stale one stands for it.
struct World {
  std::optional<std::string> index;
  bool vouched = false;
  bool stale = false;
};

// Writes the database of `input` afresh.
World writeDatabase(const Input& input) {
  World world;
  const std::string& base = databaseDirectory();
  fuzz::removeTree(base + "/idx");
  fuzz::removeTree(base + "/IDX");
  ::unlink((base + "/dx.dat").c_str());
  ::unlink((base + "/DX.DAT").c_str());
  ::unlink((base + "/" + kNameStampFileName).c_str());
  bool upper = (input.flags & kUpperCaseNames) != 0;
  fuzz::writeFile(base + (upper ? "/DX.DAT" : "/dx.dat"), input.data);
  std::string call = model::upperCase(std::string_view(input.call).substr(0, 7));
  const bool stamp = (input.flags & kStamp) != 0;
  const bool literal = model::hasLiteralIndexName(call);
  const bool noIndex = (input.flags & kNoIndex) != 0 || !literal;
  if (literal && (!noIndex || stamp)) {
    const std::string subdirectory = call.substr(0, 1);
    std::string directory = base + (upper ? "/IDX/" : "/idx/") + subdirectory;
    fuzz::makeDirectories(directory);
    const bool lowerCase = (input.flags & kLowerCaseIndex) != 0;
    std::string prefix = call.substr(0, static_cast<std::size_t>(model::prefixLength(call)));
    std::string name = lowerCase ? lowerCased(prefix) : prefix;
    if (!noIndex) {
      fuzz::writeFile(directory + "/" + name + (upper ? ".IDX" : ".idx"), input.index);
      world.index = input.index;
    }
    if (stamp) {
      struct stat status;
      FUZZ_REQUIRE(::stat(directory.c_str(), &status) == 0, "cannot examine " + directory);
      StampedDirectory line = stampedDirectoryOf(status);
      // In the form a lookup asks for: what dxdb build checks before it stamps a directory.
      const bool lookupForm = noIndex || (!upper && isLookupForm(name + ".idx"));
      world.stale = (input.flags & kStaleStamp) != 0;
      if (world.stale) {
        if (input.stampText.size() % 2 == 0) {
          line.inode += 1;
        } else {
          line.nanoseconds = (line.nanoseconds + 1) % 1000000000;
        }
      }
      // The fuzzed lines end before the line of the sub-directory, which would not parse joined
      // to a last one without its line end.
      std::string text = input.stampText;
      if (!text.empty() && text.back() != '\n') text += "\n";
      if (world.stale || lookupForm) text += nameStampLine(subdirectory, line);
      fuzz::writeFile(base + "/" + kNameStampFileName, text);
      // A name that breaks the line (an LF, a blank) gives a line that does not parse, which a
      // lookup passes over: a stamp without a word for the sub-directory.
      const std::string written(nameStampLine(subdirectory, line).view());
      std::string_view parsedName;
      StampedDirectory parsed;
      const bool parses =
          written.find('\n') == written.size() - 1 &&
          parseNameStampLine(std::string_view(written).substr(0, written.size() - 1), parsedName,
                             parsed) &&
          parsedName == subdirectory && parsed == line;
      // The lookup reaches the sub-directory by its exact name only in a lower-case tree.
      world.vouched = !world.stale && lookupForm && noIndex && !upper && parses;
      world.stale = world.stale && !upper && parses;
    }
  } else if (stamp) {
    fuzz::writeFile(base + "/" + kNameStampFileName, input.stampText);
  }
  return world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  static Setup setup;
  Input input = split(std::string_view(reinterpret_cast<const char*>(bytes), size));
  if ((input.flags & kCleanTexts) != 0) {
    for (std::size_t at = 0; at + 9 < input.data.size(); at += kDxRecordSize) {
      for (std::size_t i = at + 9; i < std::min(at + kDxRecordSize, input.data.size()); ++i) {
        if (model::isControl(static_cast<unsigned char>(input.data[i]))) input.data[i] = '.';
      }
    }
  }
  const World world = writeDatabase(input);
  const std::optional<std::string>& index = world.index;
  checkDecoding(input.data);
  int lowest = fuzz::lowestFreeDescriptor();

  static DxDatabase database;
  static TextFile sink;
  auto open = [&] {
    openDatabase(database, databaseDirectory() + "\\");
    createForWriting(sink, setup.reportPath);
    checkError();
  };
  int end = fuzz::catchRunEnd(open);
  FUZZ_REQUIRE(end < 0, "opening the database ended the run with " + std::to_string(end));

  static BoundedString<255> call;
  call = input.call;
  const bool reportMissing = (input.flags & kNoNotFound) == 0;
  int lookups = (input.flags & kTwice) != 0 ? 2 : 1;
  openedOutside.clear();
  opens = 0;
  systemCalls.openat = loggingOpenat;
  auto look = [&] {
    for (int i = 0; i < lookups; ++i) lookUpWord(database, call, sink, reportMissing);
  };
  end = fuzz::catchRunEnd(look);
  systemCalls.openat = realSystemCalls.openat;
  int endNumber = end < 0 ? 0 : end;
  std::string stdoutBytes = fuzz::takeStandardOutput();

  // Take down what the run left, whether it ended or not.
  takeError();
  flush(sink);
  close(sink);
  auto shut = [&] { closeDatabase(database); };
  FUZZ_REQUIRE(fuzz::catchRunEnd(shut) < 0 && takeError() == 0, "closing the database failed");
  if (end >= 0) fuzz::closeDescriptorsFrom(lowest);  // an index file that the end left open
  FUZZ_REQUIRE(fuzz::lowestFreeDescriptor() == lowest, "the lookup left a file open");
  FUZZ_REQUIRE(openedOutside.empty(),
               "the lookup opened " + openedOutside + " outside the database directory");

  std::string report = fuzz::readFile(setup.reportPath);
  model::Lookup expected = model::lookUp(input.call, index, input.data, reportMissing);
  if (expected.outOfOrder) {
    // A marked range out of order: the lookup may miss records, but what it writes keeps its form.
    checkReportForm(report, (input.flags & kCleanTexts) != 0);
    return 0;
  }
  std::string expectedReport = expected.report;
  if (expected.fatal == 0 && lookups == 2) expectedReport += expected.report;
  FUZZ_REQUIRE(endNumber == expected.fatal, "the lookup ended with " + std::to_string(endNumber) +
                                                ", expected " + std::to_string(expected.fatal));
  if (expected.fatal != 0) {
    FUZZ_REQUIRE(fuzz::isReportLine(stdoutBytes, expected.fatal),
                 "report line " + quoted(stdoutBytes));
  } else {
    FUZZ_REQUIRE(stdoutBytes.empty(),
                 "the lookup wrote to standard output: " + quoted(stdoutBytes));
  }
  FUZZ_REQUIRE(report == expectedReport,
               "report " + quoted(report) + "\nexpected " + quoted(expectedReport));
  checkReportForm(report, (input.flags & kCleanTexts) != 0);
  std::string upper = model::upperCase(std::string_view(input.call).substr(0, 7));
  if (upper.empty() || !model::hasLiteralIndexName(upper))
    FUZZ_REQUIRE(opens == 0, "the lookup opened a file for " + quoted(upper));
  // The stamp's word taken where it is true, and passed over where it is stale: the miss of the
  // exact name is the one open of a lookup, or is followed by the listing of the directory.
  if (world.vouched)
    FUZZ_REQUIRE(opens == lookups, "with a true stamp the lookup made " + std::to_string(opens) +
                                       " opens for " + std::to_string(lookups) + " lookups");
  if (world.stale && !index)
    FUZZ_REQUIRE(opens > lookups, "with a stale stamp the lookup listed no directory");
  return 0;
}
