// The configuration file kivlo.cfg, looked for as "c:\fbb\kivlo.cfg", "kivlo.cfg" and
// "\kivlo.cfg", in that order; the first that opens for reading is used.
//
// Line 1 is the database directory, made to end with "\"; the server also reads line 2 (the
// outbound file), line 3 (the route field, padded with blanks to 6 characters) and line 4 (the
// from field). Lines are used as they stand and cut to their capacity; missing lines are empty.
#pragma once

#include "common/bounded_string.h"

struct ServerConfig {
  BoundedString<90> databaseDirectory;
  BoundedString<90> outboundPath;
  BoundedString<90> routeField;
  BoundedString<90> fromField;
};

// The server's reader. Ends the run with status 3, writing nothing, when no file is found.
void readServerConfig(ServerConfig& config);

// The lookup command's reader. When no file is found, writes its message and ends with status 3.
void readDatabaseDirectory(BoundedString<250>& databaseDirectory);
