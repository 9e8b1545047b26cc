/*
 * Describes dx to the shared configuration check, then runs its steps in order on one ConfigCheck
 * that gathers the findings.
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
  check.runKey = "pg";
  check.runStart = "PG DX runs dx";
  check.unchecked = "the pg directory is not checked";
  startCheck(check, named, fbbConf);
  static CheckedLine line;
  readCheckedLine(check, 1, line);
  closeCheckedConfig(check);
  checkDatabaseLine(check, line, kPathLineCapacity);
  // This dx, the program the pg directory's entry should be or link to.
  static char self[PATH_MAX];
  ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  // readlink adds no NUL, hence the byte held back above; if it fails, self is empty and
  // checkPgEntry gets a count of 0.
  self[length > 0 ? length : 0] = '\0';
  const char* const own[] = {self};
  checkPgEntry(check, own, length > 0 ? 1 : 0);
  // Must not return, since runLookupCheck is declared [[noreturn]].
  finishCheck(check);
}
