// The check of kivlo.cfg's line 1, the database directory, that `kivlo --check` and `dx --check`
// share: the line as a run uses it, then the directory itself, with dx.dat and the idx tree in it,
// looked at as the database opens them (database/dx_database.h). The records and index files are
// left to `dxdb check`, which the report points at.
#pragma once

#include <cstddef>

#include "check/config_check.h"

// Line 1 as a run uses it: over `capacity` characters, blanks at its end, missing; then the
// database directory itself: it opens, dx.dat opens and reads with a size that is a whole number
// of records, the idx tree is there. Points at `dxdb check` for the records and index files.
void checkDatabaseLine(ConfigCheck& check, const CheckedLine& line, std::size_t capacity);
