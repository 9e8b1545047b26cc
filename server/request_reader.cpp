#include "server/request_reader.h"

#include <algorithm>
#include <cstdint>

#include "common/run_end.h"
#include "common/text_file.h"
#include "database/call_sign_word.h"

namespace {
// A body line of up to this many characters, once trimmed, is one entry when its words are not
// all call signs.
constexpr std::size_t kShortLineLength = 6;
constexpr std::size_t kSenderLength = 6;

// The bytes of `text` from `start` on, at most `length` of them; `start` is never past the end.
// (std::string_view::substr would check that again, and take in the C++ library's exceptions
// with it.)
std::string_view slice(std::string_view text, std::size_t start,
                       std::size_t length = std::string_view::npos) {
  return std::string_view(text.data() + start, std::min(length, text.size() - start));
}

// `text` without the blanks and TABs at its start and at its end.
std::string_view trimBlanks(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t start = 0;
  std::size_t end = text.size();
  while (start < end && blank(text[start])) ++start;
  while (end > start && blank(text[end - 1])) --end;
  return std::string_view(text.data() + start, end - start);
}
}  // namespace

void addEntry(RequestTable& table, std::string_view word) {
  std::string_view entry = askedWord(word);
  if (entry.empty()) return;  // an empty entry asks for nothing: no slot, and not counted
  if (table.count < kRequestSlots) {
    table.onlyIfFound[table.count] = !looksLikeCallSign(entry);
    BoundedString<90>& slot = table.entries[table.count++];
    slot = entry;
    slot.upperCase();
  } else if (table.dropped < INT32_MAX) {
    ++table.dropped;
  }
}

void processSubjectLine(RequestTable& table, const BoundedStringBase& subject) {
  if (subject.length() < 2) return;
  // Every piece between blanks and commas is one entry; empty pieces add nothing, and a subject
  // without a blank or comma is one piece.
  std::string_view text = subject;
  std::size_t pieceStart = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ' ' || text[i] == ',') {
      addEntry(table, slice(text, pieceStart, i - pieceStart));
      pieceStart = i + 1;
    }
  }
}

namespace {

bool separatesBodyWords(char c) { return c == ' ' || c == '\t' || c == ','; }

// Whether `text` holds a word and every word of it, as askedWord gives it, looks like a call
// sign; words that askedWord leaves empty ("?", "-") are passed over.
bool holdsOnlyCallSigns(std::string_view text) {
  bool any = false;
  std::size_t wordStart = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && !separatesBodyWords(text[i])) continue;
    std::string_view word = askedWord(slice(text, wordStart, i - wordStart));
    wordStart = i + 1;
    if (word.empty()) continue;
    if (!looksLikeCallSign(word)) return false;
    any = true;
  }
  return any;
}

}  // namespace

bool isRouteLine(std::string_view line) {
  return line.size() >= 2 && (line[0] == 'R' || line[0] == 'r') && line[1] == ':';
}

void noteOriginLine(RequestState& state, const BoundedStringBase& line) {
  if (!state.originBlockOpen) return;
  if (isRouteLine(line)) {
    state.originLine = line;
  } else {
    state.originBlockOpen = false;
  }
}

void processBodyLine(RequestState& state, const BoundedStringBase& line) {
  std::string_view text = line;
  noteOriginLine(state, line);
  text = trimBlanks(text);
  if (text == "/EX") return;
  if (holdsOnlyCallSigns(text)) {
    std::size_t wordStart = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
      if (i < text.size() && !separatesBodyWords(text[i])) continue;
      addEntry(state.table, slice(text, wordStart, i - wordStart));
      wordStart = i + 1;
    }
    return;
  }
  // A short line, as "HELP" or "73": looked up as it stands, and reported only when found.
  if (text.empty() || text.size() > kShortLineLength) return;
  addEntry(state.table, text);
}

void readRequestFile(RequestState& state, std::string_view path) {
  state.originLine.clear();
  state.originBlockOpen = true;
  state.table.count = 0;
  state.table.dropped = 0;
  const FileLabel label = {.what = "request file",
                           .name = path,
                           .directory = nullptr,
                           .origin = "the request file argument",
                           .originPath = {},
                           .originText = {}};
  TextFile request;
  request.label(label);
  openForReading(request, path);
  checkError();
  readLine(request, state.headerLine);
  checkError();
  BoundedString<200> line;
  readLine(request, line);
  checkError();
  processSubjectLine(state.table, line);
  for (;;) {
    bool end = atEnd(request);
    checkError();
    if (end) break;
    readLine(request, line);
    checkError();
    processBodyLine(state, line);
  }
  close(request);
  checkError();
}

void extractSender(RequestState& state) {
  std::string_view header = state.headerLine;
  std::size_t mark = header.find('<');
  if (mark == std::string_view::npos) return;
  for (std::size_t k = 0; k < kSenderLength; ++k) {
    std::size_t at = mark + 2 + k;
    if (at < header.size() && header[at] != '\0') state.senderField.set(k, header[at]);
  }
}
