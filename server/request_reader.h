// Reading one request message: the header line, the subject line and the body lines.
//
// Call signs come from the subject line and from the body lines, in the order found, each word
// as askedWord (database/call_sign_word.h) gives it: without the punctuation after it and its
// SSID, upper-cased, at most 90 characters. The subject line is split at blanks and commas; a
// subject of one character asks for nothing. A body line whose words (split at blanks, TABs and
// commas) all look like call signs gives each of them; any other body line of 1 to 6 characters
// once blanks and TABs at both ends are taken off is one entry as it stands (blanks inside stay),
// and longer lines, greetings and prose, give nothing. An entry that does not look like a call
// sign is looked up all the same, but reported only when the database holds it, so that a key
// the sysop stored (HELP, IOTA) is found and "Please", "DX" or "73" get no "not found". Empty
// words add nothing. The table has 50 slots; further entries are counted and dropped. The
// sender field is the six characters that follow the character after the header line's first
// "<".
#pragma once

#include <cstdint>
#include <string_view>

#include "common/bounded_string.h"

inline constexpr int kRequestSlots = 50;

struct RequestTable {
  BoundedString<90> entries[kRequestSlots];  // entries[0, count) in the order found
  // Whether entries[i] is no call sign to look at (looksLikeCallSign): reported only when found.
  bool onlyIfFound[kRequestSlots] = {};
  std::int16_t count = 0;
  std::int32_t dropped = 0;  // entries found beyond the 50th; never stored
};

struct RequestState {
  BoundedString<90> headerLine;
  // The last line of the block of R: lines that opens the body (the BBS where the request was
  // written, server/reply_route.h), or empty; the block is open until a body line is not one.
  BoundedString<200> originLine;
  bool originBlockOpen = true;
  RequestTable table;
  BoundedString<90> senderField;  // always six characters
};

// Reads the request file `path` into `state`. Every failure ends the run as a fatal I/O error.
void readRequestFile(RequestState& state, std::string_view path);

// The pieces of the reader, usable alone. addEntry adds the word as askedWord gives it, and
// ignores it when that is empty.
void addEntry(RequestTable& table, std::string_view word);
void processSubjectLine(RequestTable& table, const BoundedStringBase& subject);
void processBodyLine(RequestState& state, const BoundedStringBase& line);

// Whether `line` is an R: line, one that a BBS adds for each hop: it starts with "R:" or "r:".
bool isRouteLine(std::string_view line);
// Keeps `line`, the next body line of a request, as the request's origin line while the block of
// R: lines that opens the body goes on; the first body line that is not an R: line ends it.
// processBodyLine calls it; the route of the reply is made from it (server/reply_route.h).
void noteOriginLine(RequestState& state, const BoundedStringBase& line);

// Fills the sender field (which holds six blanks) from the header line.
void extractSender(RequestState& state);
