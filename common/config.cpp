#include "common/config.h"

#include "common/pending_error.h"
#include "common/text_file.h"

std::uint16_t openConfigCandidate(TextFile& file, std::string_view name) {
  openForReading(file, name);
  return takeError();
}

namespace {

// Opens the first configuration file of the three that opens; false when none does.
bool findConfigFile(TextFile& file) {
  for (const char* name : kConfigCandidates) {
    if (openConfigCandidate(file, name) == 0) return true;
  }
  return false;
}

// Makes `directory` end with "\" when there is room for it.
void endWithBackslash(BoundedStringBase& directory) {
  if (!directory.endsWith('\\')) directory.append('\\');
}

}  // namespace

void readServerConfig(ServerConfig& config) {
  TextFile file;
  if (!findConfigFile(file)) endProgram(3);
  readLine(file, config.databaseDirectory);
  checkError();
  endWithBackslash(config.databaseDirectory);
  readLine(file, config.outboundPath);
  checkError();
  readLine(file, config.routeField);
  checkError();
  while (config.routeField.length() < 6) config.routeField.append(' ');
  readLine(file, config.fromField);
  checkError();
  close(file);
  checkError();
}

void readDatabaseDirectory(BoundedString<250>& databaseDirectory) {
  TextFile file;
  if (!findConfigFile(file)) {
    writeText(standardOutput(), "\\KIVLO.CFG, \\FBB\\KIVLO.CFG AND KIVLO.CFG configuration file not found!");
    endLine(standardOutput());
    checkError();
    endProgram(3);
  }
  readLine(file, databaseDirectory);
  checkError();
  endWithBackslash(databaseDirectory);
  close(file);
  checkError();
}
