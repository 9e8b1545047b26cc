#include "tools/dxdb_dump.h"

#include <string>

#include "common/ascii.h"
#include "tools/dxdb_text.h"
#include "tools/stored_database.h"

namespace {

// Why `record` cannot be written as a source line that builds the record the lookup reads (a
// length byte above its field is written as the whole field, as the lookup takes it); empty when
// it can. A build upper-cases call signs, takes the call sign up to the first blank, skips lines
// that begin with "#", refuses control bytes, and ends a line at LF (dropping a CR before it).
std::string whyNotWritable(const StoredRecord& record) {
  const std::string_view call = record.callSign;
  if (call.empty()) return "its call sign is empty";
  if (call[0] == '#') return "its call sign begins with \"#\", which would make the line a comment";
  for (char c : call) {
    auto byte = static_cast<unsigned char>(c);
    if (byte <= 32 || byte == 127) return "its call sign holds a blank or a control byte";
    if (ascii::isLower(c))
      return "its call sign holds a lower-case letter, which a build would upper-case";
  }
  if (!indexPathIsLiteral(call)) return "its call sign cannot name an index file";
  for (char c : record.info) {
    if (c == '\r' || c == '\n' || c == 26)
      return "its information text holds a CR, LF or Ctrl-Z byte";
  }
  return {};
}

}  // namespace

int dumpDatabase(const char* directory, std::FILE* out, std::FILE* errors) {
  DxDatabase database;
  int systemError = 0;
  std::uint16_t error = openStoredDatabase(database, directory, systemError);
  bool opened = error == 0;
  bool noDirectory = !database.directory.isOpen();
  StoredData data;
  int status = 0;
  // Record by record as dx.dat is read, so that nothing of it is held but the block being read.
  if (opened) {
    error = readStoredRecords(database, data, systemError, [&](const StoredRecord& record) {
      std::string why = whyNotWritable(record);
      if (!why.empty()) {
        std::fprintf(errors, "dxdb: record %d, call sign %s, left out: %s\n", record.number,
                     quotedCallSign(record.callSign).c_str(), why.c_str());
        status = 1;
        return true;
      }
      std::fwrite(record.callSign.data(), 1, record.callSign.size(), out);
      if (!record.info.empty()) {
        std::fputc(' ', out);
        std::fwrite(record.info.data(), 1, record.info.size(), out);
      }
      std::fputc('\n', out);
      return true;
    });
  }
  closeStoredDatabase(database);
  if (error != 0) {
    // What was written before the failure stays written; the status says it is not the whole.
    reportUnreadable(errors, directory, noDirectory, opened, error, systemError);
    return 2;
  }
  if (data.trailingBytes > 0) {
    std::fprintf(errors,
                 "dxdb: record %d, the incomplete last record of dx.dat (%u bytes), left out\n",
                 data.records, data.trailingBytes);
    status = 1;
  }
  return status;  // a failure to write `out` is the caller's to find (dxdb checks standard output)
}
