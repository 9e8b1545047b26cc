/*
 * Builds the report of a check: each finding becomes one output line that opens with the path it
 * concerns, and problems, unlike notes, add to a count in the shared ConfigCheck.
 * openCheckedConfig comes first, since it sets the path that later findings start with and leaves
 * the file open for readCheckedLine and closeCheckedConfig. readCheckedFbbConf then fills the
 * fbb.conf values that fbbValue and checkPgEntry look at. finishCheck turns the count into the
 * summary and the exit status, and an unreadable configuration file leads there early.
 */
#include "check/config_check.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iterator>

#include "common/break_signal.h"
#include "common/config.h"
#include "common/directory.h"
#include "common/dos_error.h"
#include "common/dos_path.h"
#include "common/pending_error.h"
#include "common/run_end.h"
#include "common/system_calls.h"

namespace {

void startFinding(ConfigCheck& check, CheckLine& line, int lineNumber) {
  line = check.path;
  if (lineNumber > 0) {
    line.append(':');
    appendNumber(line, static_cast<unsigned long>(lineNumber));
  }
  line.append(": ");
}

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

// Each candidate after the one found that is another file, and a kivlo.cfg in the BBS's sdir,
// which is the candidate "kivlo.cfg" of a run (its current directory), after this one.
void notePassedOverCandidates(ConfigCheck& check) {
  // A file named on the command line leaves `found` at -1: no search took place, so nothing was
  // passed over.
  if (check.found < 0) return;
  struct stat read;
  // The file in use is looked up again by name to get its device and inode, the basis for telling
  // the others apart. If that fails there is nothing to compare with, and no note is written.
  if (locate(kConfigCandidates[check.found], OpenIntent::Locate, read) != 0) return;
  // isNew stores here without a bounds check. With three candidates the loop adds at most two and
  // sdir one more, so four entries are enough; a longer candidate list needs a larger array.
  struct stat noted[4];
  std::size_t notedCount = 0;
  // Besides answering, this records the status, so that one file reachable by two names is noted
  // once. It has to stay the last test in a condition, or a file rejected by a later test would
  // count as noted.
  auto isNew = [&](const struct stat& status) {
    if (sameFile(status, read)) return false;
    for (std::size_t i = 0; i < notedCount; ++i) {
      if (sameFile(status, noted[i])) return false;
    }
    noted[notedCount++] = status;
    return true;
  };
  for (int i = check.found + 1; i < static_cast<int>(std::size(kConfigCandidates)); ++i) {
    const char* name = kConfigCandidates[i];
    struct stat status;
    // The order matters: locate fills `status`, which the other two tests read, and only a regular
    // file may reach isNew.
    if (locate(name, OpenIntent::Locate, status) == 0 && S_ISREG(status.st_mode) && isNew(status)) {
      CheckLine shown;
      appendNativePath(shown, name);
      notePassedOver(check, shown, name);
    }
  }
  // A run starts in sdir: there, "kivlo.cfg" comes after "c:\fbb\kivlo.cfg" only.
  if (!check.fbbRead || !check.fbb.sdir.set || check.fbb.sdir.value.empty() || check.found != 0) {
    return;
  }
  // The 16 extra characters leave room for the 10 of "/kivlo.cfg" after a value of full length.
  BoundedString<kFbbValueCapacity + 16> inSdir(check.fbb.sdir.value);
  inSdir.append("/kivlo.cfg");
  struct stat status;
  if (locate(inSdir, OpenIntent::Locate, status) == 0 && S_ISREG(status.st_mode) && isNew(status)) {
    CheckLine shown;
    appendNativePath(shown, inSdir);
    notePassedOver(check, shown, "kivlo.cfg in sdir, where the BBS starts kivlo");
  }
}

void startFbbFinding(ConfigCheck& check, CheckLine& line) {
  line = check.fbbPath;
  line.append(": ");
}

}  // namespace

bool endsWithBlank(const CheckedLine& line) {
  return line.text.endsWith(' ') || line.text.endsWith('\t');
}

void appendEndsInError(BoundedStringBase& out, std::string_view who, std::uint16_t error) {
  out.append(who);
  out.append(" ends in error ");
  appendNumber(out, error);
}

// The count raised here decides the exit status in finishCheck, so anything reported this way
// makes the check end with status 1.
void reportProblem(ConfigCheck& check, int lineNumber, std::string_view text) {
  CheckLine line;
  startFinding(check, line, lineNumber);
  line.append(text);
  writeOutputLine(line);
  ++check.problems;
}

void reportNote(ConfigCheck& check, int lineNumber, std::string_view text) {
  CheckLine line;
  startFinding(check, line, lineNumber);
  line.append("note: ");
  line.append(text);
  writeOutputLine(line);
}

void openCheckedConfig(ConfigCheck& check, const char* named) {
  CheckLine line;
  if (named != nullptr) {
    // The path is set before the open so that the problem reported on failure can already start
    // with it.
    check.path.clear();
    appendNativePath(check.path, named);
    std::uint16_t error = openConfigCandidate(check.file, named);
    if (error != 0) {
      line = "cannot be opened (";
      appendErrorText(line, error);
      line.append(")");
      reportProblem(check, 0, line);
      finishCheck(check);
    }
  } else {
    const char* found = nullptr;
    check.found = -1;
    // Stops at the first candidate that opens, which leaves check.file open on it and its index in
    // `found` for notePassedOverCandidates.
    for (int i = 0; i < static_cast<int>(std::size(kConfigCandidates)); ++i) {
      const char* name = kConfigCandidates[i];
      std::uint16_t error = openConfigCandidate(check.file, name);
      if (error == 0) {
        found = name;
        check.found = i;
        break;
      }
      // A missing candidate is the usual case; one that is there but cannot be opened is not.
      if (error != dosError::kFileNotFound && error != dosError::kPathNotFound) {
        line = "note: ";
        appendNativePath(line, name);
        line.append(" (");
        line.append(name);
        line.append(") is passed over: it cannot be opened (");
        appendErrorText(line, error);
        line.append(")");
        // Written directly and not through reportNote, because check.path is not known until the
        // search is over.
        writeOutputLine(line);
      }
    }
    if (found == nullptr) {
      line = "no kivlo.cfg: none of ";
      bool first = true;
      for (const char* name : kConfigCandidates) {
        if (!first) line.append(", ");
        first = false;
        appendNativePath(line, name);
        line.append(" (");
        line.append(name);
        line.append(")");
      }
      line.append(" can be opened; ");
      line.append(check.program);
      line.append(" ends with status 3");
      writeOutputLine(line);
      // No candidate gave a path, yet finishCheck starts the summary with one. With no earlier
      // problem it reads "kivlo.cfg: 1 problem found" and the check ends with status 1; the 3 in
      // the message is the status of a run.
      check.path = "kivlo.cfg";
      ++check.problems;
      finishCheck(check);
    }
    check.path.clear();
    appendNativePath(check.path, found);
  }
  line = "reading ";
  line.append(check.path);
  writeOutputLine(line);
}

void readCheckedLine(ConfigCheck& check, int lineNumber, CheckedLine& line) {
  // Asked before the read, which moves the position on. An empty line is thus present with empty
  // text, while a line after the end of the file is not present.
  line.present = !atEnd(check.file);
  readLine(check.file, line.text);
  std::uint16_t error = takeError();
  if (error == 0) return;
  CheckLine text("cannot be read (");
  appendErrorText(text, error);
  text.append("); ");
  appendEndsInError(text, check.program, error);
  reportProblem(check, lineNumber, text);
  close(check.file);
  // The read failure is already reported, so an error left by the close is taken and dropped.
  takeError();
  finishCheck(check);
}

// Unlike a read failure, a failing close is counted as a problem but does not end the check, as
// the lines have been read by then.
void closeCheckedConfig(ConfigCheck& check) {
  close(check.file);
  std::uint16_t error = takeError();
  if (error == 0) return;
  CheckLine text("cannot be closed (");
  appendErrorText(text, error);
  text.append(")");
  reportProblem(check, 0, text);
}

void readCheckedFbbConf(ConfigCheck& check, const char* named, const char* unchecked) {
  const char* path = named;
  const char* origin = nullptr;
  if (path == nullptr) {
    const char* variable = std::getenv("FBBCONF");
    // An FBBCONF that is set but empty counts as not set and leads to the default path.
    bool fromVariable = variable != nullptr && *variable != '\0';
    path = fromVariable ? variable : kFbbConfDefault;
    origin = fromVariable ? "from $FBBCONF" : "where the BBS looks when FBBCONF is not set";
  }
  check.fbbPath.clear();
  appendNativePath(check.fbbPath, path);
  int error = readFbbConf(path, check.fbb);
  // fbbValue, checkPgEntry and the sdir lookup depend on this flag; while it is false they leave
  // the fbb.conf values alone.
  check.fbbRead = error == 0;
  CheckLine line;
  if (check.fbbRead) {
    line = "reading ";
    line.append(check.fbbPath);
    writeOutputLine(line);
  } else {
    line = "no fbb.conf: ";
    line.append(check.fbbPath);
    // `origin` stays null for a path given by the caller, so the note explains only a path that
    // was chosen here.
    if (origin != nullptr) {
      line.append(" (");
      line.append(origin);
      line.append(")");
    }
    // readFbbConf gives EINVAL for what opens but is neither a directory nor a regular file, a
    // FIFO for instance. A directory gives EISDIR and is worded as a failed open.
    if (error == EINVAL) {
      line.append(" is not a regular file");
    } else {
      line.append(" cannot be opened (");
      appendErrorText(line, dosErrorFromErrno(error, Operation::Open));
      line.append(")");
    }
    line.append("; ");
    line.append(unchecked);
    reportNote(check, 0, line);
  }
  // Has to follow the read, because it uses sdir. It also runs when the read failed, since the
  // later candidates can be noted without fbb.conf.
  notePassedOverCandidates(check);
}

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

const FbbValue* fbbValue(ConfigCheck& check, const FbbSetting& setting, const char* key,
                         const char* unchecked) {
  // No note here: readCheckedFbbConf has already said that fbb.conf was not read.
  if (!check.fbbRead) return nullptr;
  // The result points into `setting` itself, so it holds only until fbb.conf is read again.
  if (setting.set && !setting.value.empty()) return &setting.value;
  // An empty pg gives "the pg is empty: ...", an absent one "sets no pg: ...".
  CheckLine text(setting.set ? "the " : "sets no ");
  text.append(key);
  text.append(setting.set ? " is empty" : "");
  // Only fbbgetconf's listing includes defaults. After a plain parse of the file, an absent key
  // may still have a default in the BBS, and the note says so.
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
  BoundedString<kFbbValueCapacity + 4> entry(*pg);
  entry.append("/dx");
  CheckLine shownEntry;
  appendNativePath(shownEntry, entry);
  // The first of `own` that is there names this dx, without "." or ".." parts.
  static char ownDxPath[PATH_MAX];
  const char* ownDx = nullptr;
  struct stat status;
  struct stat ownStatus[4];
  std::size_t ownFound = 0;
  for (std::size_t i = 0; i < ownCount && ownFound < 4; ++i) {
    // The slot at `ownFound` is kept only when the name is a regular file; otherwise the next name
    // overwrites it. The found ones therefore lie together at the front of ownStatus.
    if (::stat(own[i], &ownStatus[ownFound]) == 0 && S_ISREG(ownStatus[ownFound].st_mode)) {
      // Resolved once, for the first one found. If realpath fails, the name is shown as it was
      // given.
      if (ownDx == nullptr) ownDx = ::realpath(own[i], ownDxPath) != nullptr ? ownDxPath : own[i];
      ++ownFound;
    }
  }
  CheckLine text;
  // lstat does not follow a link, so a dangling one counts as present here and is told apart by
  // the stat further down.
  if (::lstat(entry.data(), &status) != 0) {
    // Saved now, because the stat of the directory below may overwrite errno.
    int failure = errno;
    struct stat directory;
    int directoryError = ::stat(pg->data(), &directory) != 0 ? errno
                         : !S_ISDIR(directory.st_mode)       ? ENOTDIR
                                                             : 0;
    // A usable directory together with ENOENT is the plain case of a missing dx. Everything else
    // is reported as an open failure, the directory's own error taking precedence over the
    // entry's.
    if (directoryError != 0 || failure != ENOENT) {
      text = directoryError != 0 ? "the pg directory " : "the PG program ";
      if (directoryError != 0) {
        appendNativePath(text, *pg);
      } else {
        text.append(shownEntry);
      }
      text.append(" cannot be opened (");
      int error = directoryError != 0 ? directoryError : failure;
      // ENOENT can only be the directory's error at this point, so it is worded as a path that was
      // not found.
      appendErrorText(text, error == ENOENT ? dosError::kPathNotFound
                                            : dosErrorFromErrno(error, Operation::Open));
      text.append("): PG DX is off");
    } else {
      text = "PG DX is off: the pg directory ";
      appendNativePath(text, *pg);
      text.append(" holds no dx");
      if (ownDx != nullptr) {
        text.append("; a link ");
        text.append(shownEntry);
        text.append(" to ");
        appendNativePath(text, ownDx);
        text.append(" turns it on");
      }
    }
    reportFbbNote(check, text);
    return;
  }
  if (::stat(entry.data(), &status) != 0) {
    char target[PATH_MAX];
    // readlink adds no terminating NUL, so one byte is kept back for it.
    ssize_t length = ::readlink(entry.data(), target, sizeof target - 1);
    text = shownEntry;
    if (length >= 0) {
      target[length] = '\0';
      text.append(" is a link to ");
      appendNativePath(text, target);
      text.append(", which does not exist: PG DX says \"[dx] is not a valid command\"");
    } else {
      text.append(" cannot be opened (");
      appendErrorText(text, dosErrorFromErrno(errno, Operation::Open));
      text.append("): PG DX does not run it");
    }
    reportFbbNote(check, text);
    return;
  }
  // With no dx of this installation found there is nothing to compare the entry with.
  if (ownFound == 0) return;
  for (std::size_t i = 0; i < ownFound; ++i) {
    // `status` comes from stat, which follows links, so a symbolic or hard link to one of `own`
    // matches as well as the file itself.
    if (sameFile(status, ownStatus[i])) return;
  }
  text = shownEntry;
  text.append(" is not this dx (");
  appendNativePath(text, ownDx);
  text.append("): PG DX runs another program");
  reportFbbNote(check, text);
}

// The limit itself is allowed: with a capacity of 80, a line of 80 characters passes and one of 81
// is a problem.
bool checkLineLength(ConfigCheck& check, int lineNumber, const char* what, const CheckedLine& line,
                     std::size_t capacity) {
  if (line.text.length() <= capacity) return true;
  CheckLine text(what);
  text.append(" is over ");
  appendNumber(text, capacity);
  text.append(" characters, more than ");
  text.append(check.program);
  text.append(" reads of a line");
  reportProblem(check, lineNumber, text);
  return false;
}

// Callers rely on this not returning: readCheckedLine and openCheckedConfig have no way on after a
// failure. Problems found in fbb.conf are in the same count, though the summary names only the
// configuration file.
void finishCheck(ConfigCheck& check) {
  CheckLine line(check.path);
  line.append(": ");
  if (check.problems == 0) {
    line.append("no problems found");
  } else {
    appendNumber(line, static_cast<unsigned long>(check.problems));
    line.append(check.problems == 1 ? " problem found" : " problems found");
  }
  writeOutputLine(line);
  endProgram(check.problems == 0 ? 0 : 1);
}

// Both fields are needed, since inode numbers are unique only within one device.
bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// `status` may be used only when the result is 0. A failing fstat is returned as access denied,
// and the descriptor is closed either way.
std::uint16_t locate(std::string_view name, OpenIntent intent, struct stat& status) {
  std::uint16_t error = 0;
  int fd = openDosName(name, intent, error);
  if (fd < 0) return error;
  error = systemCalls.fstat(fd, &status) == 0 ? 0 : dosError::kAccessDenied;
  closeQuietly(fd);
  return error;
}
