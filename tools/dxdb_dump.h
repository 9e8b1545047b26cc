// `dxdb dump DIR`: writes a database as `dxdb build` source, one record a line, in record order.
//
// DIR is read as `dxdb check` reads it (stored_database.h). Each record becomes its call
// sign, one blank and its information text; an empty text gives the call sign alone. The index
// files are not read: `dxdb build` of the dump writes them afresh, so a dump and a build also mend
// a database whose index files are wrong. For a database that `dxdb build` wrote, the build of its
// dump gives the same dx.dat and index files, byte for byte. Records are written as dx.dat is
// read, in blocks, so nothing of it is held but the block being read.
#pragma once

#include <cstdio>

// Writes the source to `out`. A record that no source line can carry as it is (see the .cpp) is
// left out, with a line on `errors` that says why. Returns 0 when every record was written, 1
// when some were left out, 2 when the database cannot be read (when a read fails part-way, what
// was read before it has been written).
int dumpDatabase(const char* directory, std::FILE* out, std::FILE* errors);
