/*
 * Takes the four lines in order through one open file and checks for an error after each read,
 * before it alters the value just read or goes on.
 */
#include "server/server_config.h"

#include "common/run_end.h"
#include "common/text_file.h"

void readServerConfig(ServerConfig& config) {
  TextFile file;
  if (!findConfigFile(file)) endProgram(3);
  readConfigLine(file, config.databaseDirectory, 1);
  checkError();
  endWithBackslash(config.databaseDirectory);
  readConfigLine(file, config.outboundPath, 2);
  checkError();
  readConfigLine(file, config.routeField, 3);
  checkError();
  while (config.routeField.length() < 6) config.routeField.append(' ');
  readConfigLine(file, config.fromField, 4);
  checkError();
  close(file);
  checkError();
}
