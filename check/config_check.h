// Checking kivlo.cfg before a run meets it: the parts that `kivlo --check` and `dx --check` share.
//
// A check reads the configuration file exactly as a run does (the same three candidates, in the
// same order, or the one file named), from the directory the BBS starts the run in, and reports
// what it finds (check/check_report.h). The check opens files only to read them or to test an
// open that creates nothing; it never writes a file.
//
// The report is check/check_report.h, the BBS's side from its fbb.conf check/bbs_side.h (on the
// reader of fbb.conf, check/fbb_conf.h), the check of the database line check/database_check.h;
// kivlo's and dx's own checks are server/kivlo_check.h and lookup/lookup_check.h.
#pragma once

#include "check/bbs_side.h"
#include "check/check_report.h"

// Starts the check as a run would meet the set-up: reads the BBS's fbb.conf (`fbbConf` when not
// null, else $FBBCONF when it is set and not empty, else /etc/ax25/fbb/fbb.conf), enters the
// directory the run starts in (check.runKey of fbb.conf; the current directory when fbb.conf
// names none), and opens kivlo.cfg there as the run does: `named` (taken from the check's own
// directory), or the first candidate that opens. A `named` that is plainly fbb.conf is answered
// with the command line that checks with it. Writes the "reading" lines, the note on fbb.conf,
// and notes on every kivlo.cfg that the one read shadows or that a run does not look at.
void startCheck(ConfigCheck& check, const char* named, const char* fbbConf);

// Reads the next line into `line`. A read failure is reported, and the check ends with the summary.
void readCheckedLine(ConfigCheck& check, int lineNumber, CheckedLine& line);
// Closes the configuration file; a failure is reported.
void closeCheckedConfig(ConfigCheck& check);
