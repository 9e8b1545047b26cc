// Reading one request message: the header line, the subject line and the body lines.
//
// Call signs come from the subject line (split at blanks and commas, each piece cut to 7
// characters; a subject of 2 or more characters without either is one piece) and from body lines
// of 1 to 6 characters once blanks and TABs at both ends are trimmed, all upper-cased, in the
// order found. Empty pieces and empty lines add nothing. The table has 50 slots; further entries
// are counted and dropped. The sender field is the six characters that follow the character after
// the header line's first "<".
#pragma once

#include <cstdint>
#include <string_view>

#include "common/bounded_string.h"

inline constexpr int kRequestSlots = 50;

struct RequestTable {
  BoundedString<90> entries[kRequestSlots];  // entries[0, count) in the order found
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

// The pieces of the reader, usable alone. addEntry ignores an empty entry.
void addEntry(RequestTable& table, std::string_view entry);
void processSubjectLine(RequestTable& table, const BoundedStringBase& subject);
void processBodyLine(RequestState& state, const BoundedStringBase& line);

// Fills the sender field (which holds six blanks) from the header line.
void extractSender(RequestState& state);
