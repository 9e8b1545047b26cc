// A stored database read the way a lookup reads it, for `dxdb check` and `dxdb dump`.
//
// A database directory is named as line 1 of kivlo.cfg names it (DOS form, drive variables,
// letter case matched), and dx.dat and the index files are opened below it by the same code as
// the lookup's. Nothing here ends the run or judges what it reads: a failure comes back as its
// DOS error number, with the system's errno where there is one, and what was read is handed over
// as it is stored (a length byte above its field, a range that runs past dx.dat), for the caller
// to judge. The pieces of dxdb's messages are tools/dxdb_text.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "database/dx_database.h"

// One record of dx.dat as stored: the two length bytes as they are, and the fields as the lookup
// decodes them (a length above its field counts as the whole field), viewed where they were read.
struct StoredRecord {
  std::int32_t number = 0;
  unsigned callLength = 0;
  unsigned infoLength = 0;
  std::string_view callSign;
  std::string_view info;
};

// Opens the database directory `name` and dx.dat in it, as a lookup does, and holds the lookup's
// shared lock on dx.dat, so that a rebuild meanwhile leaves these files in place. Returns 0, or the
// DOS error number of the open that failed (the directory stays open when only dx.dat failed), with
// the system's errno for it in `systemError` (0 when the failing call left none).
std::uint16_t openStoredDatabase(DxDatabase& database, const char* name, int& systemError);
// The records that one read of dx.dat brings: 6,595 records, about 1 MiB.
inline constexpr std::uint32_t kStoredBlockRecords = 6595;

// What reading dx.dat through gave: its whole records and, when its size is not a multiple of
// 159, the bytes of the incomplete record at its end.
struct StoredData {
  std::int32_t records = 0;
  std::uint32_t trailingBytes = 0;
};

// Reads every record of the open dx.dat from its start, in blocks of kStoredBlockRecords through
// one buffer, and hands each to `visit` in record order (its views hold until `visit` returns;
// `visit` may read other records of the file meanwhile). `visit` returns false to stop there. On
// a read failure other than the incomplete last record returns its DOS error number, with the
// errno in `systemError`; 0 otherwise.
std::uint16_t readStoredRecords(DxDatabase& database, StoredData& data, int& systemError,
                                const std::function<bool(const StoredRecord&)>& visit);
// Reads the record `number` of the open dx.dat into `bytes`; false when it cannot be read whole.
bool readStoredRecord(DxDatabase& database, std::int32_t number,
                      unsigned char (&bytes)[kDxRecordSize]);
// Closes dx.dat and the directory, whichever of them is open; a failure to close is dropped, as
// nothing was written.
void closeStoredDatabase(DxDatabase& database);

// What reading one index file the lookup's way gave.
enum class IndexState {
  Read,        // both numbers read: `range` holds them, and whether they carry the sorted mark
  Missing,     // the file or its sub-directory is not there (2 or 3), or it is a directory: the
               // lookup says "not found"
  Refused,     // it exists but cannot be opened: the lookup ends the run with `error`
  Unreadable,  // it opened, but reading it fails: the lookup ends the run with `error`
};

struct IndexFile {
  IndexState state = IndexState::Read;
  std::uint16_t error = 0;
  PrefixRange range;
  std::string prefix;
};

// Reads the index file `name` below `directory` as readPrefixRange does, without ending the run on
// a failure; `prefix` is the prefix it serves, kept with it for messages.
IndexFile readIndexFile(const Directory& directory, const std::string& name, std::string prefix);
// The index file a lookup of `callSign` (any letter case) opens; empty when it opens none.
std::string indexNameOf(std::string_view callSign);
