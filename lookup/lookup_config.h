// dx's configuration: line 1 of kivlo.cfg, the database directory, made to end with "\"; found
// and read as common/config.h says.
#pragma once

#include "common/bounded_string.h"
#include "common/config.h"

// Reads the database directory from the configuration file. When no file is found, writes its
// message to standard output and the diagnostic line, and ends with status 3; a line too long is
// the fatal error 13.
void readDatabaseDirectory(BoundedString<kPathLineCapacity>& databaseDirectory);
