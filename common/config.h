// The configuration file kivlo.cfg, looked for as "c:\fbb\kivlo.cfg", "kivlo.cfg" and
// "\kivlo.cfg", in that order; the first that opens for reading and is no directory is used.
//
// Here are the search and the reader of its lines, which the server's and the lookup command's
// readers share (server/server_config.h, lookup/lookup_config.h): line 1 is the database
// directory, made to end with "\"; the server also reads line 2 (the outbound file), line 3 (the
// route field) and line 4 (the from field). Lines are used as they stand; missing lines are
// empty. A line longer than its capacity (250 characters for lines 1 and 2, 90 for lines 3 and 4)
// is never cut: it is the fatal error 13 (invalid data), with a diagnostic line that names the
// line and the file. Without any configuration file a diagnostic line names the three places
// searched, as native paths, and why each could not be used.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/bounded_string.h"
#include "common/diagnostic.h"

inline constexpr std::size_t kPathLineCapacity = 250;
inline constexpr std::size_t kFieldLineCapacity = 90;

class TextFile;

// The three names the configuration file is looked for under, in the order of the search.
inline constexpr const char* kConfigCandidates[] = {"c:\\fbb\\kivlo.cfg", "kivlo.cfg",
                                                    "\\kivlo.cfg"};
// Opens the candidate `name` as the search does. Returns 0 when it is the configuration file, open
// for reading in `file`; otherwise the DOS error number that passed it over, which is then no
// longer pending, with `file` closed. A candidate that is a directory is passed over, as a
// missing file is, with error 5.
std::uint16_t openConfigCandidate(TextFile& file, std::string_view name);

// Opens the first of the three candidates that opens and is no directory, for reading in `file`,
// whose label names it; false, after the diagnostic line, when none does.
bool findConfigFile(TextFile& file);
// Reads the next line of `file`, line `lineNumber` of the configuration file, into `target`. A
// line longer than the target's capacity (at most kPathLineCapacity) stores error 13 with its
// diagnostic line and leaves `target` as it was.
void readConfigLine(TextFile& file, BoundedStringBase& target, int lineNumber);
// Makes `directory` end with "\" when there is room for it.
void endWithBackslash(BoundedStringBase& directory);

// The DOS name of the configuration file that the reader read ("kivlo.cfg", ...); empty before.
std::string_view configFileName();

// The label of a file named by line `line` (1 or 2) of the configuration file that was read:
// "(from line N of <the file's native path>)".
FileLabel configuredFile(const char* what, std::string_view name, int line);
