/*
 * Works out what the BBS's fbb.conf means for a run and words the findings about it. loadFbbConf
 * comes first: it fills check.fbb and makes relative paths absolute while the process is still in
 * its starting directory. enterRunDirectory then changes directory and settles runDirectory,
 * ownDirectory and runAssumed, which the later notes are worded from. noteFileRead keeps the
 * identity of the kivlo.cfg that was read, and notePassedOverCandidates does nothing without it.
 * Findings are headed by check.path or by check.fbbPath, depending on which file they concern.
 */
#include "check/bbs_side.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>

#include "common/ascii.h"
#include "common/config.h"
#include "common/diagnostic.h"
#include "common/dos_error.h"
#include "common/program_text.h"
#include "common/system_calls.h"

namespace {

// Where the BBS looks for fbb.conf when FBBCONF is not set.
constexpr const char* kFbbConfDefault = "/etc/ax25/fbb/fbb.conf";

// Notes a kivlo.cfg that is there but passed over: `shown` is its native path, `how` the
// candidate it is ("kivlo.cfg", or a text).
void notePassedOver(ConfigCheck& check, std::string_view shown, std::string_view how) {
  CheckLine text;
  text.append(shown);
  text.append(" (");
  text.append(how);
  text.append(") is there too and is passed over: a run reads the first candidate that opens, ");
  text.append("this file");
  reportNote(check, 0, text);
}

// Assigns instead of appending, so anything `line` held before is dropped.
void startFbbFinding(ConfigCheck& check, CheckLine& line) {
  line = check.fbbPath;
  line.append(": ");
}

// When getcwd fails, "." still gives the messages a directory to show.
void currentDirectory(BoundedStringBase& out) {
  char cwd[PATH_MAX];
  if (systemCalls.getcwd(cwd, sizeof cwd) != nullptr) {
    out = cwd;
  } else {
    out = ".";
  }
}

// fbb.conf's relative paths are taken from the directory the check is started in, as they were
// before the run's directory is entered: each is made absolute while it still can be. One that
// would not fit stays as it is.
void anchorRelativePaths(ConfigCheck& check) {
  char cwd[PATH_MAX];
  if (systemCalls.getcwd(cwd, sizeof cwd) == nullptr) return;
  for (FbbSetting* setting : {&check.fbb.import, &check.fbb.sdir, &check.fbb.pg}) {
    // The empty test has to come before the look at the first character.
    if (!setting->set || setting->value.empty() || setting->value.view()[0] == '/') continue;
    // Has room for twice a value, so the length test below can see a join that is too long. In
    // /home/bbs the value mail.in becomes /home/bbs/mail.in.
    BoundedString<2 * kFbbValueCapacity> whole(cwd);
    whole.append('/');
    whole.append(setting->value);
    if (whole.length() <= kFbbValueCapacity) setting->value = whole;
  }
}

}  // namespace

// An inode number is unique only within its device, so both must match. Two hard links to one file
// count as the same file.
bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The descriptor is closed whether or not fstat succeeds, so nothing stays open. `status` may be
// read only after a return of 0; a failed fstat is reported as access denied.
std::uint16_t locate(std::string_view name, OpenIntent intent, struct stat& status) {
  std::uint16_t error = 0;
  int fd = openDosName(name, intent, error);
  if (fd < 0) return error;
  error = systemCalls.fstat(fd, &status) == 0 ? 0 : dosError::kAccessDenied;
  closeQuietly(fd);
  return error;
}

void loadFbbConf(ConfigCheck& check, const char* named) {
  const char* path = named;
  check.fbbOrigin = nullptr;
  if (path == nullptr) {
    const char* variable = std::getenv("FBBCONF");
    // A variable that is set but empty counts as not set, and the default path is used.
    bool fromVariable = variable != nullptr && *variable != '\0';
    path = fromVariable ? variable : kFbbConfDefault;
    check.fbbOrigin =
        fromVariable ? "from $FBBCONF" : "where the BBS looks when FBBCONF is not set";
  }
  check.fbbPath.clear();
  appendHostPath(check.fbbPath, path);
  check.fbbError = readFbbConf(path, check.fbb);
  check.fbbRead = check.fbbError == 0;
  anchorRelativePaths(check);
}

bool isPlainlyFbbConf(const char* named) {
  std::string_view name(named);
  // Either slash ends the directory part, as the name may be written the DOS way: C:\BBS\FBB.CONF
  // leaves FBB.CONF, which matches without the file being read.
  std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (ascii::sameIgnoringCase(name, "fbb.conf")) return true;
  static FbbConf conf;
  if (readFbbConfItself(named, conf) != 0) return false;
  // A call sign alone does not decide it; an import file or sdir must be set as well.
  return conf.callsign.set && (conf.import.set || conf.sdir.set);
}

void answerFbbConfGivenAsKivloCfg(ConfigCheck& check, const char* named) {
  CheckLine line;
  // The file given becomes check.path, so both the problem and the summary are headed by it.
  check.path.clear();
  appendHostPath(check.path, named);
  CheckLine shown;
  appendHostPath(shown, named);
  line = "this is the BBS's fbb.conf, not a kivlo.cfg; to check kivlo.cfg with it, run: FBBCONF=";
  line.append(shown);
  line.append(' ');
  line.append(diagnosticProgram());
  line.append(" --check (or ");
  line.append(diagnosticProgram());
  line.append(" --check CONFIG ");
  line.append(shown);
  line.append(")");
  // With this set, finishCheck cannot add its ending about a missing fbb.conf.
  check.fbbRead = true;  // nothing else is said of it
  reportProblem(check, 0, line);
  finishCheck(check);
}

int enterRunDirectory(ConfigCheck& check) {
  // The fallback is stored first, so a return without a setting or after a failed chdir leaves
  // both directories equal and runAssumed true.
  currentDirectory(check.ownDirectory);
  check.runDirectory = check.ownDirectory;
  check.runAssumed = true;
  const FbbSetting& setting =
      std::string_view(check.runKey) == "pg" ? check.fbb.pg : check.fbb.sdir;
  if (!check.fbbRead || !setting.set || setting.value.empty()) return 0;
  // The BBS takes the value up to a NUL, a CR included (it runs "cd VALUE/").
  std::string_view value = setting.value;
  // find gives npos, the largest value, when there is no NUL, and min then keeps the whole value.
  // With a NUL at index 7 of 9 characters, the first 7 are kept.
  FbbValue directory(std::string_view(value.data(), std::min(value.size(), value.find('\0'))));
  // This moves the whole process and is not undone here, so relative names opened afterwards are
  // taken from the new directory.
  if (::chdir(directory.data()) != 0) return errno;
  check.runAssumed = false;
  // Asks the system again instead of copying the setting, which gives an absolute path with
  // symbolic links resolved.
  currentDirectory(check.runDirectory);
  return 0;
}

// For kivlo's defaults this gives "kivlo.cfg in sdir, where the BBS starts kivlo". While the
// directory is only assumed, the bare name is added, since no setting led there.
void appendCandidate(ConfigCheck& check, CheckLine& text, const char* name) {
  text.append(name);
  if (std::string_view(name) == "kivlo.cfg" && !check.runAssumed) {
    text.append(" in ");
    text.append(check.runKey);
    text.append(", where ");
    text.append(check.runStart);
  }
}

// Looks the name up afresh, so it must be called while the directory that the file was opened from
// is still current. The device and inode mean something only when readKnown is true.
void noteFileRead(ConfigCheck& check, std::string_view name) {
  struct stat status;
  check.readKnown = locate(name, OpenIntent::Locate, status) == 0;
  check.readDevice = check.readKnown ? status.st_dev : 0;
  check.readInode = check.readKnown ? status.st_ino : 0;
}

void writeFbbConfReading(ConfigCheck& check, int entered) {
  CheckLine line;
  if (check.fbbRead) {
    line = "reading ";
    line.append(check.fbbPath);
    writeOutputLine(line);
  } else {
    line = "no fbb.conf: ";
    line.append(check.fbbPath);
    if (check.fbbOrigin != nullptr) {
      line.append(" (");
      line.append(check.fbbOrigin);
      line.append(")");
    }
    // EINVAL gets its own wording; other errno values are shown as the DOS error they map to.
    if (check.fbbError == EINVAL) {
      line.append(" is not a regular file");
    } else {
      line.append(" cannot be opened (");
      appendErrorText(line, dosErrorFromErrno(check.fbbError, Operation::Open));
      line.append(")");
    }
    line.append("; ");
    line.append(check.program);
    line.append(" is taken to run in the current directory ");
    appendHostPath(line, check.runDirectory);
    line.append(" as in its ");
    line.append(check.runKey);
    line.append("; ");
    line.append(check.unchecked);
    // Headed by the path of kivlo.cfg, not by that of fbb.conf, which was not read.
    reportNote(check, 0, line);
  }
  // A pg directory that cannot be entered is told with the dx of the pg directory.
  if (entered != 0 && std::string_view(check.runKey) == "sdir") {
    const FbbSetting& setting =
        std::string_view(check.runKey) == "pg" ? check.fbb.pg : check.fbb.sdir;
    line = "the ";
    line.append(check.runKey);
    line.append(' ');
    appendHostPath(line, setting.value);
    line.append(" cannot be entered (");
    // What is missing here is a directory, so ENOENT is told as a path not found.
    appendErrorText(line, entered == ENOENT ? dosError::kPathNotFound
                                            : dosErrorFromErrno(entered, Operation::Open));
    line.append("): ");
    line.append(check.runStart);
    line.append(" nowhere; kivlo.cfg and relative names are taken from the current directory ");
    appendHostPath(line, check.runDirectory);
    reportFbbNote(check, line);
  }
}

void notePassedOverCandidates(ConfigCheck& check) {
  if (!check.readKnown) return;
  struct stat noted[4];
  std::size_t notedCount = 0;
  // Answers whether the file is neither the one read nor one already noted, and records it when it
  // is new. One file reached by two names is therefore noted once.
  auto isNew = [&](const struct stat& status) {
    if (status.st_dev == check.readDevice && status.st_ino == check.readInode) return false;
    for (std::size_t i = 0; i < notedCount; ++i) {
      if (sameFile(status, noted[i])) return false;
    }
    noted[notedCount++] = status;
    return true;
  };
  // Candidates before the found one did not open and were dealt with during the search. For a file
  // named on the command line found is -1, and the loop does not run.
  for (int i = check.found + 1;
       check.found >= 0 && i < static_cast<int>(std::size(kConfigCandidates)); ++i) {
    const char* name = kConfigCandidates[i];
    struct stat status;
    // isNew stands last because it records the file; only a regular file that could be located may
    // get that far.
    if (locate(name, OpenIntent::Locate, status) == 0 && S_ISREG(status.st_mode) && isNew(status)) {
      CheckLine shown;
      appendNativePath(shown, name);
      CheckLine how;
      appendCandidate(check, how, name);
      notePassedOver(check, shown, how);
    }
  }
  // When both directories are the same, the check's own kivlo.cfg is no separate file to tell of.
  if (check.runAssumed || check.ownDirectory.view() == check.runDirectory.view()) return;
  // 1040 holds a full 1024-character directory and the 10 characters of "/kivlo.cfg".
  BoundedString<1040> own(check.ownDirectory);
  own.append("/kivlo.cfg");
  std::uint16_t error = 0;
  int fd = openDosName(own, OpenIntent::Locate, error);
  struct stat status;
  bool there = fd >= 0 && systemCalls.fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  closeQuietly(fd);
  if (!there || !isNew(status)) return;
  CheckLine text;
  appendHostPath(text, own);
  text.append(" in the current directory is not read: a run starts in ");
  text.append(check.runKey);
  text.append(' ');
  appendHostPath(text, check.runDirectory);
  text.append(", where ");
  text.append(check.runStart);
  text.append(", and reads this file");
  reportNote(check, 0, text);
}

// fbb.conf with CR LF line ends: the BBS keeps the CR in every value (measured with xfbbd: it
// imported from "mail.in" CR and ran its servers in "sdir" CR, and with every line so it did not
// start at all, its messages directory not found), so the file must lose its CRs.
void checkFbbLineEnds(ConfigCheck& check) {
  const FbbSetting* settings[] = {&check.fbb.import, &check.fbb.sdir, &check.fbb.pg,
                                  &check.fbb.callsign};
  const FbbSetting* ended = nullptr;
  // The first value that ends in CR is proof enough, so one note covers the file. The CR survives
  // anchorRelativePaths, which only adds text in front.
  for (const FbbSetting* setting : settings) {
    if (setting->set && setting->value.endsWith('\r')) {
      ended = setting;
      break;
    }
  }
  if (ended == nullptr) return;
  CheckLine text("its lines end in CR LF, and the BBS takes the CR into each value (as ");
  appendHostPath(text, ended->value);
  text.append(
      "): it reads and runs other files than those named, or does not start; remove the "
      "CRs: sed -i 's/\\r$//' ");
  text.append(check.fbbPath);
  // What it costs is told where it shows: the import file, sdir and the pg directory as the
  // BBS takes them.
  reportFbbNote(check, text);
}

// Counted in check.problems, so finishCheck ends with status 1; reportFbbNote leaves the count
// alone.
void reportFbbProblem(ConfigCheck& check, std::string_view text) {
  CheckLine line;
  startFbbFinding(check, line);
  line.append(text);
  writeOutputLine(line);
  ++check.problems;
}

void reportFbbNote(ConfigCheck& check, std::string_view text) {
  CheckLine line;
  startFbbFinding(check, line);
  line.append("note: ");
  line.append(text);
  writeOutputLine(line);
}

// The pointer returned refers into `setting` and lasts only as long as it does. An fbb.conf that
// was not read gives null without a note, since writeFbbConfReading tells of that.
const FbbValue* fbbValue(ConfigCheck& check, const FbbSetting& setting, const char* key,
                         const char* unchecked) {
  if (!check.fbbRead) return nullptr;
  if (setting.set && !setting.value.empty()) return &setting.value;
  // For the key pg, an empty setting reads "the pg is empty: ..." and a missing one "sets no pg:
  // ...".
  CheckLine text(setting.set ? "the " : "sets no ");
  text.append(key);
  text.append(setting.set ? " is empty" : "");
  if (!setting.set && !check.fbb.withDefaults) {
    text.append(", and without fbbgetconf (package fbb) the BBS's default is not known");
  }
  text.append(": ");
  text.append(unchecked);
  reportFbbNote(check, text);
  return nullptr;
}

void checkPgEntry(ConfigCheck& check, const char* const* own, std::size_t ownCount) {
  const FbbValue* pg = fbbValue(check, check.fbb.pg, "pg", "the PG program dx is not checked");
  if (pg == nullptr) return;
  // The 4 extra characters leave room for "/dx" after a value of full length.
  BoundedString<kFbbValueCapacity + 4> entry(*pg);
  entry.append("/dx");
  CheckLine shownEntry;
  appendHostPath(shownEntry, entry);
  // The first of `own` that is there names this dx, without "." or ".." parts.
  static char ownDxPath[PATH_MAX];
  const char* ownDx = nullptr;
  struct stat status;
  struct stat ownStatus[4];
  std::size_t ownFound = 0;
  for (std::size_t i = 0; i < ownCount && ownFound < 4; ++i) {
    // Each status goes into the next free slot, which is kept only for a regular file; otherwise
    // the next path overwrites it.
    if (::stat(own[i], &ownStatus[ownFound]) == 0 && S_ISREG(ownStatus[ownFound].st_mode)) {
      if (ownDx == nullptr) ownDx = ::realpath(own[i], ownDxPath) != nullptr ? ownDxPath : own[i];
      ++ownFound;
    }
  }
  CheckLine text;
  // lstat looks at the entry itself, so a link whose target is gone passes here and is told apart
  // from an absent entry by the stat further down.
  if (::lstat(entry.data(), &status) != 0) {
    // Saved at once, because the stat of the directory can change errno.
    int failure = errno;
    struct stat directory;
    int directoryError = ::stat(pg->data(), &directory) != 0 ? errno
                         : !S_ISDIR(directory.st_mode)       ? ENOTDIR
                                                             : 0;
    // A bad directory is blamed first, then an entry that fails for a reason other than absence.
    // Only ENOENT inside a good directory means that dx is simply not there.
    if (directoryError != 0 || failure != ENOENT) {
      text = directoryError != 0 ? "the pg directory " : "the PG program ";
      if (directoryError != 0) {
        appendHostPath(text, *pg);
      } else {
        text.append(shownEntry);
      }
      text.append(" cannot be opened (");
      int error = directoryError != 0 ? directoryError : failure;
      appendErrorText(text, error == ENOENT ? dosError::kPathNotFound
                                            : dosErrorFromErrno(error, Operation::Open));
      text.append("): PG DX is off");
    } else {
      text = "PG DX is off: the pg directory ";
      appendHostPath(text, *pg);
      text.append(" holds no dx");
      if (ownDx != nullptr) {
        text.append("; a link ");
        text.append(shownEntry);
        text.append(" to ");
        appendHostPath(text, ownDx);
        text.append(" turns it on");
      }
    }
    reportFbbNote(check, text);
    return;
  }
  if (::stat(entry.data(), &status) != 0) {
    char target[PATH_MAX];
    // readlink writes no closing NUL, so one byte is kept back for it. It returns -1 when the
    // entry is not a link.
    ssize_t length = ::readlink(entry.data(), target, sizeof target - 1);
    text = shownEntry;
    if (length >= 0) {
      target[length] = '\0';
      text.append(" is a link to ");
      appendHostPath(text, target);
      text.append(", which does not exist: PG DX says \"[dx] is not a valid command\"");
    } else {
      text.append(" cannot be opened (");
      appendErrorText(text, dosErrorFromErrno(errno, Operation::Open));
      text.append("): PG DX does not run it");
    }
    reportFbbNote(check, text);
    return;
  }
  // Without an installed dx to compare with, nothing can be said; past this point ownDx is not
  // null.
  if (ownFound == 0) return;
  // `status` is that of the link's target, so a symbolic or hard link to one of `own` passes.
  for (std::size_t i = 0; i < ownFound; ++i) {
    if (sameFile(status, ownStatus[i])) return;
  }
  text = shownEntry;
  text.append(" is not this dx (");
  appendHostPath(text, ownDx);
  text.append("): PG DX runs another program");
  reportFbbNote(check, text);
}
