/*
 * Runs the checks in a fixed order on one shared ConfigCheck: the configuration line, fbb.conf,
 * the database, then the pg entry; finishCheck ends the run.
 */
#include "lookup/lookup_check.h"

#include <limits.h>
#include <unistd.h>

#include "check/config_check.h"
#include "check/database_check.h"
#include "common/config.h"

void runLookupCheck(const char* named, const char* fbbConf) {
  static ConfigCheck check;
  check.program = "dx";
  check.consequence = "every run of dx";
  check.problems = 0;
  openCheckedConfig(check, named);
  static CheckedLine line;
  readCheckedLine(check, 1, line);
  closeCheckedConfig(check);
  readCheckedFbbConf(check, fbbConf, "the pg directory is not checked");
  checkDatabaseLine(check, line, kPathLineCapacity);
  // This dx, the program the pg directory's entry should be or link to.
  static char self[PATH_MAX];
  // readlink adds no NUL, so a byte stays free for it; on failure `self` is empty and no candidate
  // is passed.
  ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  self[length > 0 ? length : 0] = '\0';
  const char* const own[] = {self};
  checkPgEntry(check, own, length > 0 ? 1 : 0);
  finishCheck(check);
}
