// kivlo's configuration: the four lines of kivlo.cfg that the server reads, found and read as
// common/config.h says. Line 1 is the database directory, made to end with "\"; line 2 the
// outbound file; line 3 the route field, padded with blanks to 6 characters; line 4 the from
// field.
#pragma once

#include "common/bounded_string.h"
#include "common/config.h"

struct ServerConfig {
  BoundedString<kPathLineCapacity> databaseDirectory;
  BoundedString<kPathLineCapacity> outboundPath;
  BoundedString<kFieldLineCapacity> routeField;
  BoundedString<kFieldLineCapacity> fromField;
};

// Reads the configuration file into `config`. Ends the run with status 3 when no file is found,
// after the diagnostic line (standard output stays empty); a line too long is the fatal error 13.
void readServerConfig(ServerConfig& config);
