#include "lookup/lookup_command.h"

#include "common/run_end.h"
#include "common/text_file.h"
#include "database/call_sign_word.h"
#include "database/dx_database.h"
#include "lookup/asked_words.h"
#include "lookup/lookup_config.h"
#include "lookup/lookup_confinement.h"
#include "lookup/lookup_options.h"
#include "lookup/pg_program.h"

namespace {
constexpr const char* kBanner = "DX 1.0 - DX information from the KIVLO database";

bool asksForAnything() {
  AskedWords words;
  BoundedString<255> word;
  return words.next(word);
}
}  // namespace

void runLookupCommand() {
  bool pgRun = calledAsPgProgram();
  bool asking = asksForAnything();
  if (pgRun) {
    startPgRun();
    if (!asking) endPgRunWithUsage();
  } else if (!asking) {
    hintAtUsageOnTerminal();
  }
  BoundedString<kPathLineCapacity> directory;
  readDatabaseDirectory(directory);
  if (pgRun) notePgDatabaseDirectory(directory);
  confineLookup(directory);
  static DxDatabase database;
  openDatabase(database, directory, configuredFile("database directory", directory, 1));
  TextFile& out = standardOutput();
  // Each word gets its banner and its report; a word that does not look like a call sign gets
  // them only when the database holds it, and nothing otherwise.
  bool reported = false;
  AskedWords words;
  static BoundedString<255> word;
  while (words.next(word)) {
    if (!looksLikeCallSign(word) && !holdsWord(database, word)) continue;
    endLine(out);
    checkError();
    writeText(out, kBanner);
    endLine(out);
    checkError();
    lookUpWord(database, word, out, true);
    reported = true;
  }
  closeDatabase(database);
  // As PG DX without a call sign: the user learns how to ask.
  if (pgRun && !reported) endPgRunWithUsage();
  endProgram(0);
}
