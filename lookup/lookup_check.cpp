#include "lookup/lookup_check.h"

#include "common/config.h"
#include "common/config_check.h"

void runLookupCheck(const char* named) {
  static ConfigCheck check;
  check.program = "dx";
  check.consequence = "every run of dx";
  check.problems = 0;
  openCheckedConfig(check, named);
  static CheckedLine line;
  readCheckedLine(check, 1, line);
  closeCheckedConfig(check);
  checkDatabaseLine(check, line, kPathLineCapacity);
  finishCheck(check);
}
