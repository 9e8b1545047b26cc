// dx as a PG program of the BBS: the program a user runs from the BBS prompt with `PG DX CALL...`.
//
// The BBS runs it through /bin/sh as `./dx CALL-N LEVEL FLAGS RECORD WORDS...` in its pg
// directory, with standard output going to a file that it sends to the user once the program has
// ended, and standard error going to its log. It reads the exit status as a command: 1 and 4 hand
// the user's next lines to the program, 2 disconnects the user, 3 and 4 run the output as BBS
// commands, 5 swallows the user's next line. So a PG run always exits with status 0, writes its
// output so that the user sees it as written and ending with a line end, and tells the real
// outcome in one line on standard error.
#pragma once

#include <string_view>

// True when the command line is the one the BBS gives a PG program: at least four arguments,
// argument 1 a call sign with an SSID (one to six letters and digits, "-", and a number from 0
// to 15, such as QQ1AA-0) and arguments 2, 3 and 4 decimal numbers (level, flags, record).
// The arguments are taken as passed, each whole: the shell that the BBS starts splits the
// command at blanks, so none of the four ever holds a blank or is empty. A command line typed
// at a shell that only becomes this form when it is joined and split again, such as
// `dx QQ1AA-0 ' 0' 3584 0 CALL`, is a shell run. The call signs are still the words of the
// argument text (arguments.h).
bool calledAsPgProgram();

// Makes the rest of the run a PG run: standard output is escaped for the BBS (see escapeForBbs)
// and the run-end handler is installed that writes the outcome line and exits with 0. Call once,
// before anything is written.
void startPgRun();

// Notes the database directory that the configuration file gave, for the outcome line.
void notePgDatabaseDirectory(std::string_view directory);

// Writes the usage line "Usage: PG DX CALL [CALL ...]" and ends the run. For a PG run without
// call signs.
[[noreturn]] void endPgRunWithUsage();
