/*
 * Writes the input files of the test run and composes the bytes its programs must then produce.
 * The table in `entries` ties the two together: its reports have to agree with the records in
 * `kDatabase`, and its order with the call signs in `request`. `reply` and `dxOutput` join those
 * reports in table order and differ in what they put around them.
 */
#include "tests/reliability/fixture.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <regex>

#include "tests/support/scratch.h"

namespace fixture {

namespace {

// Each `|` comes out as a line end in the reports. The second QQ1AA record and the QQ2BB one have
// none, so their reports stop in mid-line.
const char* const kDatabase =
    "QQ1AA First station|second line|\n"
    "QQ1AA Another record for QQ1AA\n"
    "QQ2BB Info on QQ2BB\n"
    "DL1QQ Berlin|\n";

const std::string kOldReplies =
    "SP QQ5EE  @ QQ0BBS < KIVLO\r\nTAVRO DX Search Results\r\nKIVLO 1.0\r\n \r\n\r\nQQ5EE - not "
    "found.\r\n\r\n/EX\r\n"
    "SP QQ6FF  @ QQ0BBS < KIVLO\r\nTAVRO DX Search Results\r\nKIVLO 1.0\r\n \r\n\r\nQQ6FF - not "
    "found.\r\n\r\n/EX\r\n";

// The request came by forwarding: the reply goes to the BBS of its R: line.
const std::string kOpeningLines =
    "SP QQ1AA  @ QQ8BBS.#X.EU < KIVLO\r\n"
    "TAVRO DX Search Results\r\n"
    "KIVLO 1.0 - DX information server for the F6FBB BBS\r\n"
    " \r\n";

const std::string kBanner = "DX 1.0 - DX information from the KIVLO database\r\n";

std::string join(const std::set<int>& notFoundEntries) {
  std::string text;
  for (std::size_t i = 0; i < entries().size(); ++i) {
    const Entry& entry = entries()[i];
    text +=
        notFoundEntries.count(static_cast<int>(i)) != 0 ? notFound(entry.callSign) : entry.report;
  }
  return text;
}

bool endsOpen(const std::string& text) {
  // Without the size test, `size() - 2` would wrap around on a shorter text and `compare` would
  // throw.
  return text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0;
}

}  // namespace

const char* const kConfigMissing =
    "\\KIVLO.CFG, \\FBB\\KIVLO.CFG AND KIVLO.CFG configuration file not found!\r\n";

std::string notFound(const std::string& callSign) {
  return "\r\n" + callSign + " - not found.\r\n\r\n";
}

const std::vector<Entry>& entries() {
  // An entry's position is its number in the not-found sets. QQ1AA stands twice in the request but
  // has one entry.
  static const std::vector<Entry> kEntries = {
      {"QQ1AA",
       "\r\nInfo on: QQ1AA\r\nFirst station\r\nsecond line\r\n"
       "\r\nInfo on: QQ1AA\r\nAnother record for QQ1AA"},
      {"QQ3CC", notFound("QQ3CC")},
      {"DL1QQ", "\r\nInfo on: DL1QQ\r\nBerlin\r\n"},
      {"ZZ9ZZ", notFound("ZZ9ZZ")},
      {"QR1XX", notFound("QR1XX")},
      {"QQ2BB", "\r\nInfo on: QQ2BB\r\nInfo on QQ2BB"},
  };
  return kEntries;
}

const std::string& request() {
  static const std::string kRequest =
      "SP KIVLO < QQ1AA\n"
      "QQ1AA QQ3CC\n"
      "R:261222/0400Z @:QQ8BBS.#X.EU $:12345_QQ8BBS\r\n"
      "\r\n"
      "dl1qq\r\n"
      "zz9zz\r\n"
      "qr1xx\r\n"
      "qq2bb\r\n"
      "\n"
      "/EX\n";
  return kRequest;
}

std::string oldOutbound(bool markAtEnd) { return kOldReplies + (markAtEnd ? "\x1a" : ""); }
// The flag changes nothing, as the mark is all that sets the two forms of the old file apart.
std::string cutOutbound(bool) { return kOldReplies; }

void build(const Scratch& scratch, const std::string& relative, bool markAtEnd) {
  scratch.buildDatabase(relative + "/db", kDatabase);
  std::filesystem::remove(scratch.path(relative + "/db.txt"));
  // `groupFor` in the fault model matches these file names exactly, so a new name has to be
  // changed there too.
  scratch.write(relative + "/kivlo.cfg", "db\r\nmail.in\r\nQQ0BBS\r\nKIVLO\r\n");
  scratch.write(relative + "/request.in", request());
  scratch.write(relative + "/mail.in", oldOutbound(markAtEnd), 0666);
  scratch.makeDirectory(relative + "/drive-c");
}

std::string reply(const std::set<int>& notFoundEntries) {
  std::string text = kOpeningLines + join(notFoundEntries);
  // A report's leading line end closes an open line before it, so only the last entry matters:
  // QQ2BB's report needs this, its not-found block does not.
  if (endsOpen(text)) text += "\r\n";
  return text + "/EX\r\n";
}

std::string failureReply() {
  return "SP QQ1AA  @ QQ8BBS.#X.EU < KIVLO\r\nTAVRO DX Search Results\r\n"
         "The DX service could not answer this request; the sysop has been told.\r\n/EX\r\n";
}

std::string dxOutput(const std::set<int>& notFoundEntries) {
  std::string text;
  for (std::size_t i = 0; i < entries().size(); ++i) {
    const Entry& entry = entries()[i];
    // No line end is added after the last report, so with an empty set the output stops in
    // mid-line.
    text += "\r\n" + kBanner;
    text +=
        notFoundEntries.count(static_cast<int>(i)) != 0 ? notFound(entry.callSign) : entry.report;
  }
  return text;
}

std::vector<std::string> dxArguments() {
  std::vector<std::string> arguments = {"-", "-", "-", "-"};
  for (const Entry& entry : entries()) arguments.push_back(entry.callSign);
  return arguments;
}

bool isReportLine(const std::string& text, int number) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%03d", number);
  static const std::regex kShape("Runtime error [0-9]{3} at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n");
  // The number starts at offset 14, after "Runtime error ", padded to three digits: 5 is compared
  // as "005".
  return text.size() == kReportLineLength && std::regex_match(text, kShape) &&
         text.compare(14, 3, digits) == 0;
}

}  // namespace fixture
