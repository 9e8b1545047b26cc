// The reference versions of fuzz/model.h in one file, in the order of the header: the text
// reader, the request, the route address, kivlo.cfg, the lookup, the arguments and fbb.conf. It is
// long because each model is written out plainly from the rules of its format rather than shared
// with the others, so that a fault of the real code is not repeated here; the fuzz targets alone
// use them.
#include "fuzz/model.h"

#include <algorithm>
#include <cctype>

namespace model {

// The first Ctrl-Z ends the text as the end of the bytes does; without one, find gives npos and
// the minimum is the size.
TextReader::TextReader(std::string_view bytes)
    : bytes_(bytes), end_(std::min(bytes.find('\x1a'), bytes.size())) {}

// CR, LF and CR LF each count as one line end, so LF CR makes two.
void TextReader::skipRestOfLine() {
  while (position_ < end_) {
    char c = bytes_[position_++];
    if (c == '\n') return;
    if (c == '\r') {
      if (position_ < end_ && bytes_[position_] == '\n') ++position_;
      return;
    }
  }
}

// Characters beyond the capacity are dropped with the rest of the line, so the next call starts on
// a new line. At the end of the text the result is an empty line, the same as for a blank one.
std::string TextReader::readLine(std::size_t capacity) {
  std::string line;
  while (line.size() < capacity && position_ < end_ && bytes_[position_] != '\r' &&
         bytes_[position_] != '\n') {
    line += bytes_[position_++];
  }
  skipRestOfLine();
  return line;
}

std::optional<std::int32_t> TextReader::readInteger() {
  std::string ignored;
  return readInteger(ignored, 0);  // nothing kept of the line, the rest of it skipped
}

// Blanks are all bytes up to 32, line ends included, so a number may stand several lines further
// on. When the number is malformed, the rest of its line stays unread.
std::optional<std::int32_t> TextReader::readInteger(std::string& restOfLine, std::size_t capacity) {
  restOfLine.clear();
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  while (position_ < end_ && blank(bytes_[position_])) ++position_;
  // Only blanks before the end count as the number 0, not as an error. An empty index file
  // therefore gives the range 0 to 0.
  if (position_ >= end_) return 0;
  std::string text;
  // A longer word is cut after 32 characters, and what follows the cut becomes the start of the
  // rest of the line.
  while (text.size() < 32 && position_ < end_ && !blank(bytes_[position_]))
    text += bytes_[position_++];
  std::optional<std::int32_t> value = parseNumber(text);
  if (value) restOfLine = readLine(capacity);
  return value;
}

// Accepts an optional sign, an optional "$" for hexadecimal, and then digits only; the sign must
// come before the "$".
std::optional<std::int32_t> parseNumber(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  bool hex = !text.empty() && text[0] == '$';
  if (hex) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::string_view digits = hex ? "0123456789ABCDEFabcdef" : "0123456789";
  if (text.find_first_not_of(digits) != std::string_view::npos) return std::nullopt;
  // Leading zeros do not count towards the length limit. With at most 8 hexadecimal or 10 decimal
  // digits left, the 64-bit magnitude cannot overflow.
  std::size_t firstSignificant = text.find_first_not_of('0');
  std::string_view significant =
      firstSignificant == std::string_view::npos ? "" : text.substr(firstSignificant);
  if (significant.size() > (hex ? 8u : 10u)) return std::nullopt;
  std::uint64_t magnitude = 0;
  for (char c : significant) {
    // Setting bit 32 folds "A" to "F" into lower case: "B" becomes "b", which gives 1 + 10 = 11.
    int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    magnitude = magnitude * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
  }
  // Hexadecimal fills the 32 bits without a range check: "$FFFFFFFF" is -1, and so is "-$1".
  if (hex) {
    auto bits = static_cast<std::uint32_t>(magnitude);
    return static_cast<std::int32_t>(negative ? 0u - bits : bits);
  }
  // The negative side reaches one further: "-2147483648" is accepted, "2147483648" is not.
  if (magnitude > (negative ? 2147483648u : 2147483647u)) return std::nullopt;
  return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(magnitude)
                                            : static_cast<std::int64_t>(magnitude));
}

// Changes ASCII letters only, whatever the locale; bytes from 128 up stay as they are.
std::string upperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

bool isControl(unsigned char c) { return c < 32 || c == 127; }

std::string shownCallSign(std::string_view call) {
  std::string out(call);
  for (char& c : out) {
    if (isControl(static_cast<unsigned char>(c))) c = '?';
  }
  return out;
}

namespace {

// A word as users write a call sign, without the characters . , ? ! ; : at its end and then
// without an SSID: "-" and one or two digits, with at least one character before the "-".
std::string askedWordOf(std::string word) {
  while (!word.empty() && std::string_view(".,?!;:").find(word.back()) != std::string_view::npos)
    word.pop_back();
  std::size_t dash = word.rfind('-');
  if (dash != std::string::npos && dash >= 1) {
    std::string ssid = word.substr(dash + 1);
    bool digits = ssid.size() == 1 || ssid.size() == 2;
    for (char c : ssid) digits = digits && c >= '0' && c <= '9';
    if (digits) word.resize(dash);
  }
  return word;
}

// Parts of letters and digits between single "/", at least one letter and one digit in all.
bool looksLikeCall(const std::string& word) {
  std::vector<std::string> parts{""};
  for (char c : word) {
    if (c == '/') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  bool letter = false, digit = false;
  for (const std::string& part : parts) {
    if (part.empty()) return false;
    for (char c : part) {
      bool isDigit = c >= '0' && c <= '9';
      bool isLetter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
      if (!isDigit && !isLetter) return false;
      letter = letter || isLetter;
      digit = digit || isDigit;
    }
  }
  return letter && digit;
}

void addWord(Request& request, const std::string& word) {
  std::string asked = askedWordOf(word);
  if (asked.empty()) return;
  request.entries.push_back(upperCase(asked).substr(0, 90));
  request.onlyIfFound.push_back(!looksLikeCall(asked));
}

std::vector<std::string> splitAt(const std::string& text, std::string_view separators) {
  std::vector<std::string> pieces{""};
  for (char c : text) {
    if (separators.find(c) != std::string_view::npos) {
      pieces.emplace_back();
    } else {
      pieces.back() += c;
    }
  }
  return pieces;
}

// The subject's pieces between blanks and commas. A subject of fewer than 2 characters gives
// nothing.
void addSubjectEntries(Request& request, const std::string& subject) {
  if (subject.size() < 2) return;
  for (const std::string& piece : splitAt(subject, " ,")) addWord(request, piece);
}

// A body line without the blanks and TABs at its ends.
std::string trimmed(const std::string& line) {
  std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return line.substr(first, line.find_last_not_of(" \t") - first + 1);
}

// A body line: all its words call signs (those that are left empty passed over), each of them;
// else a line of 1 to 6 characters as it stands.
void addBodyEntries(Request& request, const std::string& line) {
  std::string text = trimmed(line);
  if (text == "/EX") return;
  std::vector<std::string> words;
  for (const std::string& piece : splitAt(text, " \t,")) {
    std::string asked = askedWordOf(piece);
    if (!asked.empty()) words.push_back(asked);
  }
  bool allCalls = !words.empty();
  for (const std::string& word : words) allCalls = allCalls && looksLikeCall(word);
  if (allCalls) {
    for (const std::string& word : words) addWord(request, word);
  } else if (!text.empty() && text.size() <= 6) {
    addWord(request, text);
  }
}

}  // namespace

Request readRequest(std::string_view fileBytes) {
  Request request;
  TextReader reader(fileBytes);
  request.headerLine = reader.readLine(90);
  addSubjectEntries(request, reader.readLine(200));
  bool opening = true;
  while (!reader.atEnd()) {
    std::string line = reader.readLine(200);
    bool routeLine = line.size() >= 2 && (line[0] == 'R' || line[0] == 'r') && line[1] == ':';
    opening = opening && routeLine;
    if (opening) request.originLine = line;
    addBodyEntries(request, line);
  }
  request.senderField = "      ";
  std::size_t mark = request.headerLine.find('<');
  if (mark != std::string::npos) {
    for (std::size_t k = 0; k < 6; ++k) {
      std::size_t at = mark + 2 + k;
      if (at < request.headerLine.size() && request.headerLine[at] != '\0')
        request.senderField[k] = request.headerLine[at];
    }
  }
  return request;
}

namespace {

// A call sign as the BBS takes one: 3 to 6 letters and digits, one or two of them digits, not two
// digits first, a letter last.
bool callSign(std::string_view text) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (text.size() < 3 || text.size() > 6 || (digit(text[0]) && digit(text[1])) ||
      !letter(text.back()))
    return false;
  std::size_t digits = 0;
  for (char c : text) {
    if (!digit(c) && !letter(c)) return false;
    digits += digit(c) ? 1 : 0;
  }
  return digits == 1 || digits == 2;
}

}  // namespace

// Takes the address after the first "@", up to the first character that cannot belong to one:
// "@:db0abc.#hes.eu x" gives "DB0ABC.#HES.EU". An address that breaks a rule gives an empty string
// and is never shortened to fit.
std::string routeAddress(std::string_view line) {
  std::size_t at = line.find('@');
  if (at == std::string_view::npos) return "";
  std::string_view rest = line.substr(at + 1);
  if (!rest.empty() && rest[0] == ':') rest.remove_prefix(1);
  std::string address;
  for (char c : rest) {
    bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                   c == '#' || c == '-' || c == '.';
    if (!allowed) break;
    address += c;
  }
  if (address.empty() || address.size() > 31) return "";
  std::vector<std::string> parts{""};
  for (char c : address) {
    if (c == '.') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  for (const std::string& part : parts) {
    // A leading, trailing or doubled dot leaves an empty part and so refuses the address.
    if (part.empty() || part.size() > 6) return "";
  }
  if (!callSign(parts[0])) return "";
  return upperCase(address);
}

namespace {

// An empty line becomes "\"; a line that already fills the capacity stays without one.
std::string databaseDirectory(std::string line, std::size_t capacity) {
  if (line.empty() || line.back() != '\\') {
    if (line.size() < capacity) line += '\\';
  }
  return line;
}

}  // namespace

ServerConfig readServerConfig(std::string_view fileBytes) {
  TextReader reader(fileBytes);
  ServerConfig config;
  std::string* fields[] = {&config.databaseDirectory, &config.outboundPath, &config.routeField,
                           &config.fromField};
  // Each line is read with one character more than its capacity, because readLine cuts silently:
  // 251 characters back means that the line was too long for 250.
  const std::size_t capacities[] = {250, 250, 90, 90};
  for (int i = 0; i < 4; ++i) {
    *fields[i] = reader.readLine(capacities[i] + 1);
    if (fields[i]->size() > capacities[i]) {
      // Numbered from 1, since 0 stands for no over-long line. Fields after this one are not read.
      config.overlongLine = i + 1;
      return config;
    }
  }
  config.databaseDirectory = databaseDirectory(config.databaseDirectory, 250);
  if (config.routeField.size() < 6) config.routeField.resize(6, ' ');
  return config;
}

std::optional<std::string> readDatabaseDirectory(std::string_view fileBytes) {
  TextReader reader(fileBytes);
  std::string line = reader.readLine(251);
  if (line.size() > 250) return std::nullopt;
  return databaseDirectory(line, 250);
}

// Gives how many characters of an upper-case call sign name its index file: "VE3ABC" gives 4
// (VE3A), "DL5XYZ" 3 (DL5) and "G3XYZ" 2 (G3). The result can exceed the length of a very short
// call sign, so callers take it through substr, which stops at the end.
int prefixLength(std::string_view call) {
  if (call.size() < 2) return 2;
  std::string_view pair = call.substr(0, 2);
  for (std::string_view four : {"VA", "VE", "VY"}) {
    if (pair == four) return 4;
  }
  for (std::string_view three :
       {"DL", "EA", "EL", "HB", "HL", "UA", "UB", "VK", "VP", "Y2", "Y3", "Y4", "Y6", "ZF", "ZK"}) {
    if (pair == three) return 3;
  }
  return 2;
}

bool hasLiteralIndexName(std::string_view call) {
  if (call.empty() || call[0] == '.') return false;
  std::string_view prefix = call.substr(0, static_cast<std::size_t>(prefixLength(call)));
  // The explicit length 3 keeps the NUL in the set. Only the prefix matters: "DL1/P" passes
  // because its prefix is "DL1", while "G/3X" does not.
  return prefix.find_first_of(std::string_view("\\/\0", 3)) == std::string_view::npos;
}

namespace {

// One length byte and 7 bytes of call sign, then one length byte and 150 bytes of information
// text: 1 + 7 + 1 + 150.
constexpr std::size_t kRecordSize = 159;

bool startsWithEndMarker(std::string_view text) {
  return text.size() >= 3 && text[0] == '/' && (text[1] | 0x20) == 'e' && (text[2] | 0x20) == 'x';
}

void notFound(std::string& out, const std::string& call) {
  std::string shown = shownCallSign(call);
  // The call sign starts its line here, so "/EX1" is shown as "?EX1". In the found block it
  // follows "Info on: " and needs no such step.
  if (startsWithEndMarker(shown)) shown[0] = '?';
  out += "\r\n" + shown + " - not found.\r\n\r\n";
}

// The found block: "|" becomes a line end; then every byte 26 becomes "?", and so does a "/"
// that would start a line (after a CR or an LF, or at the start of the text) with "/EX".
void found(std::string& out, const std::string& call, std::string_view info) {
  out += "\r\nInfo on: " + shownCallSign(call) + "\r\n";
  std::string text;
  // Line ends are put in before the search below, so that a marker right after "|" is seen:
  // "a|/ex" ends as "a", CR LF, "?ex".
  for (char c : info) text += c == '|' ? std::string("\r\n") : std::string(1, c);
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool lineStart = i == 0 || text[i - 1] == '\r' || text[i - 1] == '\n';
    if (text[i] == '\x1a' || (lineStart && startsWithEndMarker(std::string_view(text).substr(i))))
      text[i] = '?';
  }
  out += text;
}

}  // namespace

bool isSortedMark(const std::string& restOfLine) {
  // lookUp keeps at most 255 characters of this line, so a rest of that length may have been cut
  // and does not count as marked.
  if (restOfLine.size() >= 255) return false;
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  std::size_t from = 0, to = restOfLine.size();
  while (from < to && blank(restOfLine[from])) ++from;
  while (to > from && blank(restOfLine[to - 1])) --to;
  return restOfLine.compare(from, to - from, "sorted") == 0;
}

Lookup lookUp(std::string_view requested, const std::optional<std::string>& indexFile,
              std::string_view data, bool reportMissing) {
  Lookup result;
  std::string word = upperCase(requested.substr(0, 255));
  std::string call = word.substr(0, 7);
  auto missing = [&] {
    if (reportMissing) notFound(result.report, call);
  };
  if (call.empty() || !hasLiteralIndexName(call) || !indexFile) {
    missing();
    return result;
  }
  TextReader index(*indexFile);
  std::optional<std::int32_t> first = index.readInteger();
  std::string rest;
  std::optional<std::int32_t> last = first ? index.readInteger(rest, 255) : std::nullopt;
  if (!first || !last) {
    result.fatal = 106;
    return result;
  }
  // The sorted mark: the word "sorted" after the last number, between blanks, on a line that the
  // reader did not cut. A marked range must hold its records in ascending byte order of their
  // call signs.
  if (isSortedMark(rest) && *first >= 0) {
    std::string_view previous;
    for (std::int64_t n = *first; n <= *last; ++n) {
      std::uint64_t position = static_cast<std::uint64_t>(n) * kRecordSize;
      if (position + kRecordSize > data.size()) break;
      std::string_view record = data.substr(position, kRecordSize);
      std::string_view recordCall =
          record.substr(1, std::min<std::size_t>(static_cast<unsigned char>(record[0]), 7));
      if (n > *first && recordCall < previous) result.outOfOrder = true;
      previous = recordCall;
    }
  }
  // One reading of the range, from its first record to the end of the first run of `call`:
  // each record of the run that counts is written; -1 when the incomplete last record is met.
  // With `longCall`, a record counts only when its text opens with it.
  auto scan = [&](const std::string* longCall) {
    int count = 0;
    bool any = false;
    for (std::int64_t current = *first; current <= *last; ++current) {
      std::uint32_t position =
          static_cast<std::uint32_t>(current) * static_cast<std::uint32_t>(kRecordSize);
      if (position >= data.size()) break;
      if (data.size() - position < kRecordSize) {
        result.fatal = 100;
        return -1;
      }
      std::string_view record = data.substr(position, kRecordSize);
      std::string_view recordCall =
          record.substr(1, std::min<std::size_t>(static_cast<unsigned char>(record[0]), 7));
      std::string_view info =
          record.substr(9, std::min<std::size_t>(static_cast<unsigned char>(record[8]), 150));
      if (recordCall == call) {
        any = true;
        if (longCall == nullptr) {
          found(result.report, call, info);
          ++count;
        } else if (info == *longCall) {
          found(result.report, *longCall, "");
          ++count;
        } else if (info.substr(0, longCall->size() + 2) == *longCall + ": ") {
          found(result.report, *longCall, info.substr(longCall->size() + 2));
          ++count;
        }
      } else if (any) {
        break;
      }
    }
    return count;
  };
  int count = word.size() > 7 ? scan(&word) : 0;
  if (count == 0) count = scan(nullptr);
  if (count == 0) missing();
  return result;
}

std::vector<std::string> splitArguments(const std::vector<std::string>& argv) {
  std::string text;
  // Joining with blanks and splitting again means that "a b" becomes two arguments and an empty
  // argument disappears.
  for (std::size_t i = 1; i < argv.size(); ++i) text += (i > 1 ? " " : "") + argv[i];
  std::vector<std::string> arguments;
  bool inside = false;
  for (unsigned char c : text) {
    if (c <= 32) {
      inside = false;
      continue;
    }
    if (!inside) arguments.emplace_back();
    inside = true;
    if (arguments.back().size() < 255) arguments.back() += static_cast<char>(c);
  }
  return arguments;
}

FbbConf readFbbConf(std::string_view bytes) {
  FbbConf conf;
  std::vector<std::string> lines;
  std::string line;
  for (char c : bytes) {
    if (c != '\n') line.push_back(c);
    // A line is also cut at 255 characters, and its remainder is then read as a line of its own. A
    // CR is kept as part of the line.
    if (c == '\n' || line.size() == 255) {
      lines.push_back(line);
      line.clear();
    }
  }
  if (!line.empty()) lines.push_back(line);
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  for (const std::string& text : lines) {
    std::size_t at = 0;
    while (at < text.size() && blank(text[at])) ++at;
    if (at == text.size() || text[at] == '#') continue;
    std::size_t keyEnd = at + 1;
    while (keyEnd < text.size() && !blank(text[keyEnd]) && text[keyEnd] != '=') ++keyEnd;
    std::string key;
    // Only the first four characters of the key count, in any case, so "Import" and "impo" are the
    // same key.
    for (std::size_t i = at; i < keyEnd && i < at + 4; ++i)
      key += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    std::size_t equals = text.find_first_not_of(" \t", keyEnd);
    std::string value;
    if (equals != std::string::npos && text[equals] == '=') {
      std::size_t start = text.find_first_not_of(" \t", equals + 1);
      if (start != std::string::npos) value = text.substr(start);
      // A quoted value ends before the next quote. Without a closing quote, npos - 1 as the count
      // takes all the rest.
      if (!value.empty() && value[0] == '"') value = value.substr(1, value.find('"', 1) - 1);
    }
    // A repeated import or sdir key replaces the earlier value, even with an empty one; each
    // server line is added in file order.
    if (key == "impo") conf.import = value;
    if (key == "sdir") conf.sdir = value;
    if (key == "serv") conf.servers.push_back(value);
  }
  return conf;
}

// Gives the second word of the line, up to a CR: "DX ./dx -v" gives "./dx". A line with fewer than
// two words gives an empty string.
std::string serverProgram(std::string_view line) {
  line = line.substr(0, line.find('\r'));
  std::size_t name = line.find_first_not_of(" \t");
  if (name == std::string_view::npos) return {};
  std::size_t gap = line.find_first_of(" \t", name);
  std::size_t start =
      line.find_first_not_of(" \t", gap == std::string_view::npos ? line.size() : gap);
  if (start == std::string_view::npos) return {};
  return std::string(line.substr(start, line.find_first_of(" \t", start) - start));
}

}  // namespace model
