// The text sources of `dxdb build`: one record a line, the call sign, one blank, and the
// information text with "|" for line breaks.
//
// A line ends at LF; a CR before the LF (lists from DOS and Windows) belongs to the line end, and
// so does a CR that ends the last line. Empty lines and lines that start with "#" are skipped.
// Call signs are upper-cased. A call sign longer than 7 characters is a bad line, unless long
// calls are taken in: then it is stored under its first 7 characters, and the whole call sign
// and ": " open its text ("3B8/OK1 3B8/OK1BIL: QSL via OK1BIL"), so that a lookup of the whole
// call (which the lookup cuts to 7) finds it, and two long calls that share their first 7
// characters each name themselves.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// A record as it is stored: the call sign in upper case (at most 7 characters) and its text.
struct SourceRecord {
  std::string callSign;
  std::string info;
  bool callSignAlone = false;  // the line held no text (a long call sign's name may open `info`)
};

// What one source line gives.
enum class SourceLine {
  Skipped,  // empty, or a comment
  Record,   // `record` holds it
  Bad,      // `problem` says why, as the line's diagnostic ("the call sign ... is longer ...")
};

// Reads one source line, given without its line end.
SourceLine parseSourceLine(std::string_view line, bool longCalls, SourceRecord& record,
                           std::string& problem);

// SOURCE as messages name it: "(standard input)" for "-", else its native path.
std::string sourceName(const char* argument);

// The longest line a source is read with: longer ones are bad lines (no record is that long),
// named with their length.
inline constexpr std::size_t kSourceLineCapacity = 64 * 1024;

// Reads the source `argument` (a path by the DOS path rules, or "-" for standard input) through
// a buffer of a fixed size, and hands its records to `take` in line order. Each bad line is one
// line on `errors`, "x.txt:2: the call sign ...", and adds 1 to `badLines`. False when the source
// cannot be opened or read, with one line on `errors` saying so, or when `take` returns false.
bool readSource(const char* argument, bool longCalls,
                const std::function<bool(const SourceRecord&)>& take, long& badLines,
                std::FILE* errors);
