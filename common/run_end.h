// The start and the ends of a run: the error check, the fatal I/O error and its report line,
// endProgram, and the end of a user break.
//
// `checkError` is the error check: with a number pending (pending_error.h) it ends the run as a
// fatal I/O error, writing the report line "Runtime error NNN at XXXX:YYYY." to standard output
// and the diagnostic line of the failure (diagnostic.h) to standard error, and exiting with the
// number. The check site XXXX:YYYY is a number for the source file and the line of the check,
// both in hexadecimal. A user break writes one line to standard error that names the signal.
// Every end of a run writes out standard output first; a fatal error and a break then cut back a
// guarded append (text_file.h), and a fatal error may put the guard's stand-in in its place. A
// program may install a run-end handler, which has the last word on what the run writes and on the
// status it exits with. The process ends through the system-call table (system_calls.h).
#pragma once

#include <cstdint>
#include <source_location>
#include <string_view>

// Sets up a run: keeps the command line, installs the break handlers with the end of a break
// and notes what standard output is. Call once, first thing in main.
void startRun(int argc, char** argv);

// The error check: returns when no error is pending, else ends the run as a fatal I/O error.
void checkError(std::source_location site = std::source_location::current());

// Ends the run with `status` after writing out standard output. When that write-out fails, the
// run ends as a fatal I/O error with the failure's number instead, reported at `site`.
[[noreturn]] void endProgram(int status,
                             std::source_location site = std::source_location::current());

// How a run is ending, as told to the run-end handler.
struct RunEnd {
  enum class Kind : std::uint8_t { Normal, FatalError, Break };
  Kind kind = Kind::Normal;
  int status = 0;  // the status the run would exit with: endProgram's, the error number, or 255
  std::uint16_t error = 0;  // a fatal error's number, else 0
  std::uint32_t site = 0;   // a fatal error's check site (see checkSite), else 0
};

// Returns the status the run exits with. Called once, as the last thing before the exit, after
// standard output has been written out (and, after a fatal error, after its report line, so that
// standard output then ends with a line end). No error is pending while it runs, so it may write
// to standard output and standard error through their text files; it must write them out itself
// and must not end the run. A break that arrives while it runs ends the run with status 255.
using RunEndHandler = int (*)(const RunEnd& end);
// Installs `handler` for the rest of the run; nullptr removes it.
void setRunEndHandler(RunEndHandler handler);

// The check site printed for an error check at `site`: the high half numbers the source file,
// the low half is the line.
std::uint32_t checkSite(const std::source_location& site);
// The number of the source file `path` (ending in its path below the source tree, such as
// "server/server.cpp") in its check sites: one of its own for every file of the programs that
// holds an error check or an end of a run, 0 for any other file.
std::uint16_t checkSiteFile(std::string_view path);
