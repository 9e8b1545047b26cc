// The configuration file kivlo.cfg, looked for as "c:\fbb\kivlo.cfg", "kivlo.cfg" and
// "\kivlo.cfg", in that order; the first that opens for reading is used.
//
// Line 1 is the database directory, made to end with "\"; the server also reads line 2 (the
// outbound file), line 3 (the route field, padded with blanks to 6 characters) and line 4 (the
// from field). Lines are used as they stand and cut to their capacity; missing lines are empty.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/bounded_string.h"

class TextFile;

struct ServerConfig {
  BoundedString<90> databaseDirectory;
  BoundedString<90> outboundPath;
  BoundedString<90> routeField;
  BoundedString<90> fromField;
};

// The three names the configuration file is looked for under, in the order of the search.
inline constexpr const char* kConfigCandidates[] = {"c:\\fbb\\kivlo.cfg", "kivlo.cfg", "\\kivlo.cfg"};
// Opens the candidate `name` as the search does. Returns 0 when it is the configuration file, open
// for reading in `file`; otherwise the DOS error number that passed it over, which is then no
// longer pending, with `file` closed.
std::uint16_t openConfigCandidate(TextFile& file, std::string_view name);

// The server's reader. Ends the run with status 3, writing nothing, when no file is found.
void readServerConfig(ServerConfig& config);

// The lookup command's reader. When no file is found, writes its message and ends with status 3.
void readDatabaseDirectory(BoundedString<250>& databaseDirectory);
