// `dxdb build SOURCE DIR`: turns a text source into dx.dat and the idx tree.
//
// The source holds one record a line: the call sign, one blank, and the information text with
// "|" for line breaks. Empty lines and lines that start with "#" are skipped; a CR before the
// line end is dropped. Call signs are upper-cased. Records are grouped by prefix (in byte order
// of the prefix) and within a prefix sorted by call sign (byte order), each call sign's records
// kept together in source order; every index file carries the sorted mark after its last number.
//
// SOURCE and DIR are read by the DOS path rules of kivlo.cfg (common/dos_path.h); a native path
// passes unchanged. DIR must be missing or be a database: a directory that holds dx.dat and, at
// most, the idx tree (names in any letter case), and nothing else; anything else is refused and
// left as it is. The new tree is written beside DIR, in DIR.build-PID, every file and directory
// of it synced; it is then put in DIR's place in one step (renameat2: RENAME_NOREPLACE for a
// new DIR, RENAME_EXCHANGE for an existing one), and the parent directory synced. So after a
// crash at any moment DIR is the complete old or the complete new database. The old tree is
// then removed, the parts of a database only, once no lookup holds it (see removeReplaced).
#pragma once

#include <cstdio>

// Returns the exit status: 0 when the database was written, 1 when the source was refused (each
// problem reported on `errors` with its line number; nothing is written), 2 when it could not be
// read, DIR is not a database, or the database could not be written; each failure is one line
// on `errors`: "dxdb: cannot open SOURCE x.txt: No such file or directory".
int buildDatabase(const char* sourceArgument, const char* directoryArgument, std::FILE* errors);
