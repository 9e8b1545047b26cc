// `dxdb check DIR`: reads a database the way a lookup does and reports what would go wrong.
//
// DIR is taken as line 1 of kivlo.cfg is taken (DOS form, drive variables, letter case matched),
// and dx.dat and the index files are opened below it by the same code as the lookup's. Every
// problem is one line on `out`, naming the record number, the call sign and the index file where
// they apply, and saying what a lookup would do. A last line sums up.
//
// The reading part is shared with `dxdb dump`: a database is opened, and its records read, by
// openStoredDatabase and readStoredRecords.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "database/dx_database.h"

// One record of dx.dat as stored: the two length bytes as they are, and the fields as the lookup
// decodes them (a length above its field counts as the whole field).
struct StoredRecord {
  std::int32_t number = 0;
  unsigned callLength = 0;
  unsigned infoLength = 0;
  std::string callSign;
  std::string info;
};

// What dx.dat holds: its whole records and, when its size is not a multiple of 159, the bytes of
// the incomplete record at its end.
struct StoredData {
  std::vector<StoredRecord> records;
  std::uint32_t trailingBytes = 0;
};

// Opens the database directory `name` and dx.dat in it, as a lookup does, and holds the lookup's
// shared lock on dx.dat, so that a rebuild meanwhile leaves these files in place. Returns 0, or the DOS
// error number of the open that failed (the directory stays open when only dx.dat failed), with
// the system's errno for it in `systemError` (0 when the failing call left none).
std::uint16_t openStoredDatabase(DxDatabase& database, const char* name, int& systemError);
// Reads every record of the open dx.dat. On a read failure other than the incomplete last record
// returns its DOS error number, with the errno in `systemError`; 0 on success.
std::uint16_t readStoredRecords(DxDatabase& database, StoredData& data, int& systemError);

// The native paths of the database directory `name` (DOS form) and of its dx.dat, for messages.
std::string nativeDirectory(const char* name);
std::string nativeRecordFile(const char* name);

// The one diagnostic line on `errors` for a database that cannot be opened or read, in the Unix
// form: "dxdb: cannot open DIR /var/lib/kivlo/db: No such file or directory".
void reportUnreadable(std::FILE* errors, const char* name, bool directoryFailed, bool reading,
                      std::uint16_t error, int systemError);

// "QQ1AA" as a quoted call sign, with bytes that do not print as \xNN.
std::string quotedCallSign(const std::string& callSign);

// Returns 0 when the database is sound, 1 when problems were found, 2 when it cannot be read (its
// diagnostic line on `errors`, besides the report line on `out`).
int checkDatabase(const char* directory, std::FILE* out, std::FILE* errors);
