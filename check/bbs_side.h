// The BBS's side of a configuration check: its fbb.conf, read as the BBS reads it, and what the
// check learns from it: the directory a run starts in, the kivlo.cfg candidates a run passes
// over there, fbb.conf's own faults, the values that kivlo's and dx's checks compare with their
// lines, and the PG program of the pg directory. fbb.conf's values are native paths of the host,
// shown through appendHostPath (common/diagnostic.h) and opened as they stand; only kivlo.cfg's
// names go by kivlo's DOS rules (`locate`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check/check_report.h"
#include "check/fbb_conf.h"
#include "common/dos_path.h"

struct stat;

// Whether two statuses are of one file.
bool sameFile(const struct stat& a, const struct stat& b);
// The file that the DOS name `name` opens by kivlo's rules of names, opened as `intent` only to
// learn which file it is: 0 with its status, else the DOS error number.
std::uint16_t locate(std::string_view name, OpenIntent intent, struct stat& status);

// Reads the BBS's fbb.conf into the check, writing nothing yet: `named` when not null, else
// $FBBCONF when it is set and not empty, else /etc/ax25/fbb/fbb.conf. Then makes its relative
// paths absolute, taken from the directory the check is started in.
void loadFbbConf(ConfigCheck& check, const char* named);
// Whether the file given as kivlo.cfg is plainly the BBS's fbb.conf: so named, or setting the
// BBS's call together with its import file or sdir, as no kivlo.cfg does.
bool isPlainlyFbbConf(const char* named);
// Answers fbb.conf given as kivlo.cfg (`named`) with the command line that checks with it, and
// ends the check.
[[noreturn]] void answerFbbConfGivenAsKivloCfg(ConfigCheck& check, const char* named);
// Enters the directory a run starts in, check.runKey of fbb.conf; returns the errno of a failure
// to enter it, 0 otherwise (also when fbb.conf names none).
int enterRunDirectory(ConfigCheck& check);

// How the candidate `name` is meant to a run, appended to `text`: "kivlo.cfg" is the one in the
// directory the run starts in.
void appendCandidate(ConfigCheck& check, CheckLine& text, const char* name);
// Notes which file the open of `name` found, to tell it from the candidates it shadows.
void noteFileRead(ConfigCheck& check, std::string_view name);

// The "reading" line of fbb.conf, or the note that there is none; and the note on a run
// directory that could not be entered (`entered`, as enterRunDirectory returned it).
void writeFbbConfReading(ConfigCheck& check, int entered);
// Notes every kivlo.cfg that the one read shadows, or that a run does not look at.
void notePassedOverCandidates(ConfigCheck& check);
// Notes CR LF line ends in fbb.conf, whose CRs the BBS keeps in every value.
void checkFbbLineEnds(ConfigCheck& check);

// A finding about fbb.conf, "PATH: text" or "PATH: note: text".
void reportFbbProblem(ConfigCheck& check, std::string_view text);
void reportFbbNote(ConfigCheck& check, std::string_view text);

// The value of `setting` when fbb.conf gives one; otherwise null, after a note that it is not
// set and that `unchecked` ("line 2 is not compared with it") goes unchecked.
const FbbValue* fbbValue(ConfigCheck& check, const FbbSetting& setting, const char* key,
                         const char* unchecked);

// The `dx` entry of the BBS's pg directory, the PG program users reach dx by: a note when it is
// absent (PG DX is off), a link that dangles, or a file that is none of `own` (the native paths
// of this installation's dx; those that do not exist are passed over). Nothing when fbb.conf was
// not read or the entry is one of `own`.
void checkPgEntry(ConfigCheck& check, const char* const* own, std::size_t ownCount);
