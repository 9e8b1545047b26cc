// The command line as one argument text: the program's arguments joined by single blanks.
//
// An argument is a longest run of bytes above 32; every byte from 0 to 32 separates, and
// separators in runs, at the start and at the end count as one. Quotes mean nothing. The text is
// never cut; an argument longer than 255 bytes keeps its first 255.
#pragma once

#include <string_view>

#include "common/bounded_string.h"

// Keeps argv[1..argc-1] as the argument text. `startRun` calls it.
void keepArguments(int argc, char** argv);

int argumentCount();
// Argument `position` (from 1), or an empty string beyond the count.
BoundedString<255> argument(int position);

// The arguments as the program was given them, argv[1..argc-1], each whole and uncut: they tell
// how the program was started (a command line that the BBS made has a form of its own, which
// joining and splitting again would blur), never which words it works on.
int passedArgumentCount();
// Passed argument `position` (from 1), or an empty string beyond the count.
std::string_view passedArgument(int position);
