/*
 * Finds the configuration file and takes its first line as the database directory, ending the run
 * when no file opens.
 */
#include "lookup/lookup_config.h"

#include "common/run_end.h"
#include "common/text_file.h"

void readDatabaseDirectory(BoundedString<kPathLineCapacity>& databaseDirectory) {
  TextFile file;
  if (!findConfigFile(file)) {
    writeText(standardOutput(),
              "\\KIVLO.CFG, \\FBB\\KIVLO.CFG AND KIVLO.CFG configuration file not found!");
    endLine(standardOutput());
    checkError();
    endProgram(3);
  }
  readConfigLine(file, databaseDirectory, 1);
  // An error from reading ends the run before the line is extended.
  checkError();
  endWithBackslash(databaseDirectory);
  close(file);
  checkError();
}
