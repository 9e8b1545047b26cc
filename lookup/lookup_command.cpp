#include "lookup/lookup_command.h"

#include "common/arguments.h"
#include "common/run_end.h"
#include "common/text_file.h"
#include "database/dx_database.h"
#include "lookup/lookup_config.h"
#include "lookup/lookup_confinement.h"
#include "lookup/lookup_options.h"
#include "lookup/pg_program.h"

namespace {
constexpr int kFirstCallSignArgument = 5;
constexpr const char* kBanner = "DX 1.0 - DX information from the KIVLO database";
}  // namespace

void runLookupCommand() {
  bool pgRun = calledAsPgProgram();
  if (pgRun) {
    startPgRun();
    if (argumentCount() < kFirstCallSignArgument) endPgRunWithUsage();
  } else if (argumentCount() < kFirstCallSignArgument) {
    hintAtUsageOnTerminal();
  }
  BoundedString<kPathLineCapacity> directory;
  readDatabaseDirectory(directory);
  if (pgRun) notePgDatabaseDirectory(directory);
  confineLookup(directory);
  static DxDatabase database;
  openDatabase(database, directory, configuredFile("database directory", directory, 1));
  TextFile& out = standardOutput();
  int count = argumentCount();
  for (int position = kFirstCallSignArgument; position <= count; ++position) {
    endLine(out);
    checkError();
    writeText(out, kBanner);
    endLine(out);
    checkError();
    CallSign call(argument(position));
    lookUpCallSign(database, call, out);
  }
  closeDatabase(database);
  endProgram(0);
}
