// `dxdb check DIR`: reads a database the way a lookup does and reports what would go wrong.
//
// DIR is read by the stored-database reader (stored_database.h), as a lookup reads it. Every
// problem is one line on `out`, naming the record number, the call sign and the index file where
// they apply, and saying what a lookup would do. The name stamp idx.stamp, when there is one, is
// read as a lookup reads it: a sub-directory that it vouches for and that holds a name a lookup
// asks for in another letter case is a problem; its lines that no longer hold, or do not parse,
// are notes ("idx.stamp: note: ..."), which a lookup gets nothing wrong by and which are not
// counted. A last line sums up.
//
// dx.dat is read twice in blocks, first for the index files its call signs need, then record by
// record; memory holds the index files and fixed buffers, and the findings of records and the
// runs of call signs in ranges not marked sorted are sorted on the disk where they do not fit,
// in scratch files without names in TMPDIR (or /tmp). So memory does not grow with the
// database's records.
#pragma once

#include <cstdio>
#include <string>

// Returns 0 when the database is sound, 1 when problems were found, 2 when it cannot be read (its
// diagnostic line on `errors`, besides the report line on `out`). A failure to write `out` is the
// caller's to find: dxdb checks standard output after every command and then exits with 2.
int checkDatabase(const char* directory, std::FILE* out, std::FILE* errors);

// Where a check keeps its scratch files: TMPDIR, or /tmp.
std::string checkScratchDirectory();
