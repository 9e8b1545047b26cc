// `dxdb build SOURCE DIR`: turns a text source into dx.dat and the idx tree.
//
// The source holds one record a line: the call sign, one blank, and the information text with
// "|" for line breaks. Empty lines and lines that start with "#" are skipped; a CR before the
// line end is dropped. Call signs are upper-cased. Records are grouped by prefix (in byte order
// of the prefix), each call sign's records kept together in source order.
#pragma once

#include <cstdio>

// Returns the exit status: 0 when the database was written, 1 when the source was refused (each
// problem reported on `errors` with its line number; nothing is written), 2 when it could not be
// read or the database could not be written.
int buildDatabase(const char* sourcePath, const char* directory, std::FILE* errors);
