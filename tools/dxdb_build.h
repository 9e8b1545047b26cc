// `dxdb build [--skip-bad] [--long-calls] SOURCE... DIR`: turns text sources into dx.dat and the
// idx tree.
//
// The sources hold one record a line (tools/source_lines.h), and are read in the order given, "-"
// standing for standard input. Records are grouped by prefix (in byte order of the prefix) and
// within a prefix sorted by call sign (byte order), each call sign's records kept together in the
// order of the sources and of their lines; every index file carries the sorted mark after its
// last number.
//
// The build holds no more of the sources in memory than a sort buffer of a fixed size (16 MiB):
// the records are sorted in runs written to scratch files without names in the new directory
// beside DIR, and the runs merged as dx.dat and the index files are written, so that its peak
// memory does not grow with the database.
//
// SOURCE and DIR are read by the DOS path rules of kivlo.cfg (common/dos_path.h); a native path
// passes unchanged. DIR must be missing or be a database: a directory that holds dx.dat and, at
// most, the idx tree (names in any letter case) and the name stamp idx.stamp, and nothing else;
// anything else is refused and left as it is. The new tree is written beside DIR, in
// DIR.build-PID, every file and directory of it synced, with the name stamp of its idx tree
// (database/name_stamp.h) written last; it is then put in DIR's place in one step (renameat2:
// RENAME_NOREPLACE for a new DIR, RENAME_EXCHANGE for an existing one), and the parent directory
// synced. So after a crash at any moment DIR is the complete old or the complete new database. The
// old tree is then removed, the parts of a database only, once no lookup holds it (see
// removeReplaced).
#pragma once

#include <cstdio>
#include <vector>

struct BuildOptions {
  bool skipBad = false;     // build from the good lines, leaving the bad ones out
  bool longCalls = false;   // store call signs longer than 7 characters under their first 7
  bool allowEmpty = false;  // build a database of no record when the sources give none
};

// Returns the exit status: 0 when the database was written, with one line on `out`:
// "db: 5 records of 4 call signs in 3 index files; 1 line left out", followed by
// "; 3 records have no text (b.txt holds call signs alone)" when some source gave records and
// none of its lines held a text. 1 when a source line is bad
// and bad lines are not to be left out, or when every line is bad (each bad line reported on
// `errors` with its source and line number, and one line more; nothing is written), and when the
// sources give no record at all and an empty database is not asked for (one line on `errors`;
// nothing is written: a database that finds nothing never replaces one). 2 when a
// source could not be read, DIR is not a database, or the database could not be written; each
// failure is one line on `errors`: "dxdb: cannot open SOURCE x.txt: No such file or directory".
int buildDatabase(const std::vector<const char*>& sources, const char* directoryArgument,
                  const BuildOptions& options, std::FILE* out, std::FILE* errors);
// One source, without options, its summary on standard output.
int buildDatabase(const char* sourceArgument, const char* directoryArgument, std::FILE* errors);
