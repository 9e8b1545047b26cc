// Plain reference versions of the readers and the lookup, written straight from the rules of the
// file formats, to compare the real code against. They favour being obviously right over speed
// and allocate freely; nothing here is used by the programs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace model {

// Text file reading: CR, CR LF and a bare LF end a line; byte 26 ends the file.
class TextReader {
 public:
  explicit TextReader(std::string_view bytes);
  bool atEnd() const { return position_ >= end_; }
  // At most `capacity` bytes of the line; the rest of the line and its end are skipped.
  std::string readLine(std::size_t capacity);
  // The number at the reading position (blanks and control bytes before it skipped); nullopt when
  // its text is not a valid number, in which case nothing after the text is skipped.
  std::optional<std::int32_t> readInteger();
  // The same, with the rest of the number's line (up to `capacity` bytes) in `restOfLine` instead
  // of skipped.
  std::optional<std::int32_t> readInteger(std::string& restOfLine, std::size_t capacity);

 private:
  void skipRestOfLine();
  std::string_view bytes_;
  std::size_t position_ = 0;
  std::size_t end_;
};

// The number syntax: optional sign, then decimal digits, or "$" and hexadecimal digits.
std::optional<std::int32_t> parseNumber(std::string_view text);

std::string upperCase(std::string_view text);
bool isControl(unsigned char c);  // 0 to 31 and 127
// A call sign as a report shows it: control bytes as "?".
std::string shownCallSign(std::string_view call);

// The request file.
struct Request {
  std::string headerLine;
  std::string originLine;            // the last line of the R: lines that open the body, or empty
  std::vector<std::string> entries;  // every entry found, also those beyond the 50th; none empty
  std::vector<bool> onlyIfFound;     // for each entry: no call sign, reported only when found
  std::string senderField;
};
Request readRequest(std::string_view fileBytes);

// The reply's route from an R: line: the address after its first "@" (and a ":" after that), cut
// at the first byte other than a letter, digit, "#", "-" or ".", upper-cased; empty unless it has
// 1 to 31 characters, parts of 1 to 6 between its dots, and a call sign as its first part.
std::string routeAddress(std::string_view routeLine);

// The configuration file.
// Lines 1 and 2 hold up to 250 characters, lines 3 and 4 up to 90; a longer line is never cut
// but ends the run with error 13.
struct ServerConfig {
  std::string databaseDirectory, outboundPath, routeField, fromField;
  int overlongLine = 0;  // the first line longer than its capacity, 0 when none is
};
ServerConfig readServerConfig(std::string_view fileBytes);
// nullopt when line 1 is longer than 250 characters.
std::optional<std::string> readDatabaseDirectory(std::string_view fileBytes);

// The database: dx.dat bytes and, for the one call sign at hand, its index file (absent when
// nullopt).
int prefixLength(std::string_view upperCall);
// False when the call sign's index file name would not be a literal name below idx.
bool hasLiteralIndexName(std::string_view upperCall);

// Whether `restOfLine`, the rest of an index file's second line as readInteger(rest, 255) keeps
// it, is the sorted mark: "sorted" between blanks, on a line that was not cut.
bool isSortedMark(const std::string& restOfLine);

struct Lookup {
  std::string report;  // what the sink received, up to a fatal error
  int fatal = 0;       // the fatal I/O error that ended the run, or 0
  // The index file marks its range sorted but the records in it are not in order of call signs:
  // the lookup searches the range by halves and may miss records, so `report` and `fatal`, which
  // are those of reading the range from its first record, are not what it must give.
  bool outOfOrder = false;
};
// The lookup of `word` (of any length): by its first 7 characters, upper-cased; a word of more
// than 7 first by the records under those 7 whose text opens with the whole word and ": ", or is
// the whole word, each then shown under the whole word with the rest of its text. Without a
// record, the not-found block if `reportMissing`, else nothing.
Lookup lookUp(std::string_view word, const std::optional<std::string>& indexFile,
              std::string_view data, bool reportMissing = true);

// The BBS's fbb.conf, read as fbbgetconf reads it: lines of at most 255 bytes (the rest of a
// longer line is a line of its own), the LF dropped and a CR kept; blanks and TABs before the key
// passed over; a line whose first character is "#" holds nothing; the key, up to a blank, TAB or
// "=", known by its first four characters in any letter case; the value after "=" and blanks, up
// to a '"' when it starts with one, else the rest of the line. The last of a key counts; server
// lines are all kept, in order.
struct FbbConf {
  std::optional<std::string> import, sdir;
  std::vector<std::string> servers;
};
FbbConf readFbbConf(std::string_view fileBytes);
// The program a server line names: its second word, words being separated by blanks and TABs
// and a CR ending the line.
std::string serverProgram(std::string_view serverLine);

// The argument text: argv[1..] joined by blanks, split at bytes 0 to 32, each cut to 255.
std::vector<std::string> splitArguments(const std::vector<std::string>& argv);

}  // namespace model
