// The DX database: the record file dx.dat and the prefix index files idx\<c>\<prefix>.idx.
//
// dx.dat is a sequence of 159-byte records: a call-sign length (0 to 7), 7 call-sign bytes, an
// information length (0 to 150) and 150 information bytes; a length above its field's size counts
// as the whole field. A prefix index file holds two numbers, the first and the last record of its
// prefix, and the sorted mark when the range is in order of call signs. A lookup upper-cases the
// call sign, reads its prefix's range and writes a report for every record that matches exactly,
// stopping at the first non-match after a run of matches; in a sorted range it finds the first
// record of the call sign by binary search instead of reading the range from its start.
// The database is only read. Every failure other than a missing index file ends the run as a
// fatal I/O error (see run_end.h), with a diagnostic line that names the file.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/bounded_string.h"
#include "common/record_file.h"
#include "common/text_file.h"
#include "database/dx_record.h"
#include "database/name_stamp.h"

// The names of the database's files below its directory: the records and the index tree.
inline constexpr const char* kDataFileName = "dx.dat";
inline constexpr const char* kIndexTreeName = "idx";

// Wide enough for the longest database directory and the longest index path behind it, so that
// no path is ever cut.
using DatabasePath = BoundedString<512>;

struct PrefixRange {
  std::int32_t first = 0;
  std::int32_t last = 0;
  bool sorted = false;  // the index file carries the sorted mark
};

// The word after the last record number (on its line, after a blank) by which an index file says
// that its range is sorted: the records are in ascending byte order of their call signs, so
// those of one call sign stand together. Every reader of the format skips the rest of a number's
// line, so to a reader that knows nothing of the mark the file says what it always said.
inline constexpr std::string_view kSortedMark = "sorted";
// Whether `restOfLine`, the text after the last record number on its line as the index reader
// kept it, is the sorted mark: the word, after any blanks or control bytes, and nothing but such
// bytes after it. A line that the reader cut (the text fills its capacity) is no mark.
bool isSortedMark(const BoundedStringBase& restOfLine);

struct DxDatabase {
  DatabasePath directoryName;  // ends with "\"
  Directory directory;         // the database directory, opened once; every file is opened below it
  RecordFile data;
  FileLabel directoryLabel;  // for the diagnostic lines of failures: the directory from line 1
  FileLabel dataLabel;       // and dx.dat below it
  NameStamp nameStamp;       // what idx.stamp vouches for, read when first needed
  // The number of whole records in dx.dat, taken at the first range that needs it.
  std::uint64_t recordCount = 0;
  bool recordCountKnown = false;
};

// Whether `range` runs past the end of a dx.dat of `recordCount` whole records: it reads records,
// and its last lies beyond the data. The lookup still ends "not found" for a call sign whose
// records are cut off; the database is damaged (a broken copy, a full disk).
bool rangeRunsPastEnd(const PrefixRange& range, std::uint64_t recordCount);

// Tells that the index file `indexName` (below the database directory) has a range that runs
// past the end of dx.dat: one diagnostic line, "damaged database: index file PATH's range, FIRST
// to LAST, runs past the end of dx.dat (N records)", the first time in a run, and nothing after.
// The one place where a run reports a damaged database.
void reportDamagedIndex(const DxDatabase& database, std::string_view indexName,
                        const PrefixRange& range);
// The line reportDamagedIndex wrote in this run, or empty when it wrote none.
std::string_view damagedDatabaseLine();

// The label of a database directory whose name came from no file.
inline constexpr FileLabel kDatabaseDirectoryLabel = {.what = "database directory",
                                                      .name = {},
                                                      .directory = nullptr,
                                                      .origin = nullptr,
                                                      .originPath = {},
                                                      .originText = {}};

// Opens the database directory and dx.dat in it; error check. A missing directory is error 3,
// a missing dx.dat error 2, a dx.dat that is a directory error 5. `label` says what the directory
// is to the run and where its name came from, for the diagnostic lines; its name is `directory`.
void openDatabase(DxDatabase& database, std::string_view directory,
                  const FileLabel& label = kDatabaseDirectoryLabel);
// Writes the lookup report of `callSign` (any letter case) to `sink`: lookUpWord, which reports
// a call sign that is not found.
void lookUpCallSign(DxDatabase& database, const BoundedStringBase& callSign, TextFile& sink);

// Writes the lookup report of `word` (any letter case, any length) to `sink`, and tells whether
// it wrote one: the word is looked up by its first 7 characters, upper-cased. A word of more
// than 7 characters is asked for in full: where records of its first 7 open their text with the
// whole word and ": " (or hold the whole word alone), as dxdb build --long-calls stores a long
// call sign, only those are written, each under "Info on: " and the whole word, with the text
// after that opening. Otherwise every record of the first 7 is written, as for a short word.
// When there is none, the not-found block of the first 7 is written if `reportMissing`, and
// nothing otherwise.
bool lookUpWord(DxDatabase& database, std::string_view word, TextFile& sink, bool reportMissing);
// Whether lookUpWord would find a record of `word`; writes nothing.
bool holdsWord(DxDatabase& database, std::string_view word);
// Closes dx.dat; error check.
void closeDatabase(DxDatabase& database);
// Writes `callSign` as every report shows one: control bytes and DEL as "?".
void writeCallSign(TextFile& sink, std::string_view callSign);

// The parts of a lookup, each usable alone.

// 4 for VA, VE, VY; 3 for DL, EA, EL, HB, HL, UA, UB, VK, VP, Y2, Y3, Y4, Y6, ZF, ZK; else 2.
int prefixLength(std::string_view upperCallSign);
// The call sign's first prefixLength() characters, or all of it when it is shorter.
std::string_view callSignPrefix(std::string_view upperCallSign);
// False when the sub-directory character or the prefix could leave the index tree: a "\", "/"
// or NUL in either, or a sub-directory character ".".
bool indexPathIsLiteral(std::string_view upperCallSign);
// "idx\" + first character + "\" + prefix + ".idx", the index file's name below the database.
DatabasePath prefixIndexName(std::string_view upperCallSign);
// The range in the index file `name` below `directory`; false when there is no such file: it is
// missing, a directory of its path is missing, or it is a directory. Any other failure to open
// it is a fatal I/O error, as for every other file. Error checks follow each number and the close.
// `range.sorted` tells whether the last number carries the sorted mark.
bool readPrefixRange(const Directory& directory, std::string_view name, PrefixRange& range);
