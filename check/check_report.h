// The report of a configuration check: its state, its findings and its summary.
//
// A check writes its findings to standard output, one line each, with LF line ends, for a sysop
// at a shell: first the file it read, as a native path, then the BBS's fbb.conf that it read (or
// a note that there is none), then every finding, then a summary. A finding is a problem (a run
// would fail, or its reply would be lost) or a note (worth knowing; a run still works).
//
// Every function here that writes the report writes through standard output's text file, with an
// error check after each line (writeOutputLine, common/program_text.h), so a failure to write the
// report ends the run as a fatal I/O error. The lines are built with the text helpers of
// common/diagnostic.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check/fbb_conf.h"
#include "common/bounded_string.h"
#include "common/text_file.h"

// A line of the report: long enough for a finding around two paths.
using CheckLine = BoundedString<2048>;

// One line of the configuration file as a check reads it: whole up to 254 characters, so that a
// line longer than the run keeps shows as such.
struct CheckedLine {
  BoundedString<254> text;
  bool present = false;  // false when the file ended before this line
};

struct ConfigCheck {
  const char* program = "kivlo";              // for the messages: whose run is meant
  const char* consequence = "every request";  // "every request ends in error 3"
  TextFile file;                              // the configuration file while it is read
  BoundedString<1024> path;                   // its native path, absolute
  int problems = 0;
  int found =
      -1;  // the index in kConfigCandidates of the one the search found; -1 for a file named
  // The BBS's fbb.conf, when it could be read (see startCheck).
  FbbConf fbb;
  BoundedString<1024> fbbPath;  // its native path, as found
  bool fbbRead = false;
  int fbbError = 0;                 // the errno that kept it from being read
  const char* fbbOrigin = nullptr;  // where its path came from, when not from the command line
  // Where the run starts, the directory a relative name is taken from: sdir for kivlo, the pg
  // directory for dx, from fbb.conf; the check's own directory when fbb.conf names none.
  const char* runKey = "sdir";                    // the setting of fbb.conf that names it
  const char* runStart = "the BBS starts kivlo";  // what happens there
  BoundedString<1024> runDirectory;               // its native path, as entered
  BoundedString<1024> ownDirectory;               // the check's own current directory
  bool runAssumed = true;  // fbb.conf named no directory that could be entered
  // Which file was read (device and inode), to tell it from the candidates it shadows.
  unsigned long long readDevice = 0;
  unsigned long long readInode = 0;
  bool readKnown = false;
  // What goes unchecked without fbb.conf, for its note and the summary.
  const char* unchecked = "";
  bool started = false;  // the "reading" lines are written
};

// Whether the line ends in a blank or a TAB, which a run takes as part of the value.
bool endsWithBlank(const CheckedLine& line);

// Appends "WHO ends in error N" (WHO "every request", "kivlo", ...): what a run meets there.
void appendEndsInError(BoundedStringBase& out, std::string_view who, std::uint16_t error);
// A finding on line `lineNumber` of the configuration file (0: the file as a whole): a problem,
// or a note.
void reportProblem(ConfigCheck& check, int lineNumber, std::string_view text);
void reportNote(ConfigCheck& check, int lineNumber, std::string_view text);

// A line longer than the run keeps: a problem. Returns true when the line is within `capacity`.
bool checkLineLength(ConfigCheck& check, int lineNumber, const char* what, const CheckedLine& line,
                     std::size_t capacity);

// Writes the summary and ends the run: status 0 when no problem was found, 1 otherwise.
[[noreturn]] void finishCheck(ConfigCheck& check);
