#include "common/config_check.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/break_signal.h"
#include "common/config.h"
#include "common/directory.h"
#include "common/dos_error.h"
#include "common/dos_path.h"
#include "common/pending_error.h"
#include "common/run_end.h"
#include "common/system_calls.h"

namespace {

// Bytes in one record of dx.dat. The message about an incomplete last record spells the number
// out, so the two must change together.
constexpr std::uint32_t kRecordSize = 159;

void startFinding(ConfigCheck& check, CheckLine& line, int lineNumber) {
  line = check.path;
  if (lineNumber > 0) {
    line.append(':');
    appendNumber(line, static_cast<unsigned long>(lineNumber));
  }
  line.append(": ");
}

// "database directory /var/lib/kivlo/db" for a finding about a name.
void appendNamed(CheckLine& line, const char* what, std::string_view dosName) {
  line.append(what);
  line.append(' ');
  appendNativePath(line, dosName);
}

// dx.dat below the open database directory: it opens, its size is a whole number of records and
// its first record reads.
void checkDataFile(ConfigCheck& check, const Directory& directory, std::string_view directoryName) {
  CheckLine line;
  std::uint16_t error = 0;
  int fd = openDosNameBelow(directory.base(), "dx.dat", OpenIntent::Read, error);
  if (fd < 0) {
    line.clear();
    line.append("dx.dat in the database directory cannot be opened (");
    appendErrorText(line, error);
    line.append("); ");
    line.append(check.consequence);
    line.append(" ends in error ");
    appendNumber(line, error);
    reportProblem(check, 1, line);
    return;
  }
  struct stat status;
  if (systemCalls.fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    line = "dx.dat in the database directory is not a regular file; ";
    line.append(check.consequence);
    line.append(" fails when it reads dx.dat");
    reportProblem(check, 1, line);
    closeQuietly(fd);
    return;
  }
  unsigned char record[kRecordSize];
  // An empty file is not read; `got` is then 0 and the size test below reports it.
  ssize_t got =
      status.st_size > 0
          ? retryInterrupted([&] { return systemCalls.pread(fd, record, sizeof record, 0); })
          : 0;
  // Kept before the close, which may change errno; it has a meaning only when `got` is negative.
  int failure = errno;
  closeQuietly(fd);
  if (got < 0) {
    line = "dx.dat cannot be read (";
    appendErrorText(line, dosErrorFromErrno(failure, Operation::Read));
    line.append("); a lookup that reads it fails");
    reportProblem(check, 1, line);
    return;
  }
  auto size = static_cast<unsigned long long>(status.st_size);
  // Tested before the remainder, because 0 % 159 is 0 and an empty file would pass as whole
  // records. A size of 477 is three records and passes; 480 leaves 3 bytes over and is reported.
  if (size == 0) {
    line = "dx.dat is empty: every call sign is reported as not found";
    reportProblem(check, 1, line);
  } else if (size % kRecordSize != 0) {
    line = "dx.dat is ";
    appendNumber(line, static_cast<unsigned long>(size));
    line.append(
        " bytes, not a multiple of 159: a lookup that reaches its incomplete last record ends in "
        "error 100; "
        "see dxdb check ");
    appendNativePath(line, directoryName);
    reportProblem(check, 1, line);
  }
}

// Only tests that "idx" opens as a directory; what it holds is not looked at.
void checkIndexTree(ConfigCheck& check, const Directory& directory) {
  std::uint16_t error = 0;
  int fd = openDosNameBelow(directory.base(), "idx", OpenIntent::Directory, error);
  if (fd >= 0) {
    closeQuietly(fd);
    return;
  }
  CheckLine line("the database directory holds no idx directory (");
  appendErrorText(line, error);
  line.append("): every call sign is reported as not found");
  reportProblem(check, 1, line);
}

}  // namespace

// Digits come out lowest first and are appended in reverse: 159 is stored as 9, 5, 1. The do loop
// runs at least once, so 0 gives "0", and 24 places are enough for the 20 digits of the largest
// 64-bit value.
void appendNumber(BoundedStringBase& out, unsigned long value) {
  char digits[24];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (count > 0) out.append(digits[--count]);
}

void appendErrorText(BoundedStringBase& out, std::uint16_t error) {
  out.append("error ");
  appendNumber(out, error);
  out.append(", ");
  out.append(dosErrorMeaning(error));
}

void appendNativePath(BoundedStringBase& out, std::string_view dosName) {
  // Shown exactly as a diagnostic line shows a path: the line's own text after the program's name.
  DiagnosticLine shown;
  std::size_t start = shown.view().size();
  shown.path(dosName);
  std::string_view line = shown.view();
  out.append(std::string_view(line.data() + start, line.size() - start));
}

void writeDiagnosticLine(std::string_view text) {
  DiagnosticLine line;
  line.text(text);
  line.write();
}

void writeCheckLine(std::string_view text) {
  TextFile& out = standardOutput();
  writeText(out, text);
  writeChar(out, '\n');
  // Checked after each line, so that a failed write does not stay pending until a later
  // takeError() takes it for a failure of the file being checked.
  checkError();
}

void writeLinesAndEnd(const char* const* lines, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) writeCheckLine(lines[i]);
  endProgram(0);
}

bool endsWithBlank(const CheckedLine& line) {
  return line.text.endsWith(' ') || line.text.endsWith('\t');
}

void writeVersionAndEnd(const char* firstLine) {
  writeCheckLine(firstLine);
  writeLinesAndEnd(kCopyrightAndLicence,
                   sizeof kCopyrightAndLicence / sizeof kCopyrightAndLicence[0]);
}

void reportProblem(ConfigCheck& check, int lineNumber, std::string_view text) {
  CheckLine line;
  startFinding(check, line, lineNumber);
  line.append(text);
  writeCheckLine(line);
  ++check.problems;
}

void reportNote(ConfigCheck& check, int lineNumber, std::string_view text) {
  CheckLine line;
  startFinding(check, line, lineNumber);
  line.append("note: ");
  line.append(text);
  writeCheckLine(line);
}

// With `named`, only that file is tried and a failure is a problem; with null, the candidates are
// tried in the order of the run's own search. Returns only with the file open, since the code
// after each finishCheck() relies on that call ending the run.
void openCheckedConfig(ConfigCheck& check, const char* named) {
  CheckLine line;
  if (named != nullptr) {
    // Set before the open, so that the finding about a failed open can name the file.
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
    for (const char* name : kConfigCandidates) {
      std::uint16_t error = openConfigCandidate(check.file, name);
      if (error == 0) {
        found = name;
        break;
      }
      // A missing candidate is the usual case; one that is there but cannot be opened is not.
      if (error != dosError::kFileNotFound && error != dosError::kPathNotFound) {
        // Written without reportNote(), which would start the line with check.path, and that is
        // not set until a candidate opens. A directory in a candidate's place comes back as error
        // 5 and so gets this note.
        line = "note: ";
        appendNativePath(line, name);
        line.append(" (");
        line.append(name);
        line.append(") is passed over: it cannot be opened (");
        appendErrorText(line, error);
        line.append(")");
        writeCheckLine(line);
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
      writeCheckLine(line);
      // No candidate gave a path, so the closing line uses the bare name. The count is raised by
      // hand because the finding above did not go through reportProblem(); from a count of 0 the
      // run closes with "kivlo.cfg: 1 problem found".
      check.path = "kivlo.cfg";
      ++check.problems;
      finishCheck(check);
    }
    check.path.clear();
    appendNativePath(check.path, found);
  }
  line = "reading ";
  line.append(check.path);
  writeCheckLine(line);
}

void readCheckedLine(ConfigCheck& check, int lineNumber, CheckedLine& line) {
  // Asked before the read, because a missing line and an empty one both leave an empty text. An
  // error met here stays pending and is taken together with that of readLine().
  line.present = !atEnd(check.file);
  readLine(check.file, line.text);
  std::uint16_t error = takeError();
  if (error == 0) return;
  CheckLine text("cannot be read (");
  appendErrorText(text, error);
  text.append("); ");
  text.append(check.program);
  text.append(" ends in error ");
  appendNumber(text, error);
  reportProblem(check, lineNumber, text);
  close(check.file);
  // Drops an error of the close, which the error check in writeCheckLine() would otherwise meet
  // before the closing line is done.
  takeError();
  finishCheck(check);
}

void closeCheckedConfig(ConfigCheck& check) {
  close(check.file);
  std::uint16_t error = takeError();
  if (error == 0) return;
  CheckLine text("cannot be closed (");
  appendErrorText(text, error);
  text.append(")");
  reportProblem(check, 0, text);
}

// A line of exactly `capacity` characters passes: with 250, a length of 250 is accepted and 251
// reported. The text must have room for more than `capacity`, or a longer line would be cut and
// look as if it fitted.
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

// Each step needs the one before it: a line that is missing, too long or names a directory that
// does not open ends the check after one problem. Findings show the line as written, without the
// added "\".
void checkDatabaseLine(ConfigCheck& check, const CheckedLine& line, std::size_t capacity) {
  if (!line.present) {
    reportProblem(check, 1, "line 1, the database directory, is missing");
    return;
  }
  if (!checkLineLength(check, 1, "the database directory", line, capacity)) return;
  // The run's rule: the directory is made to end with "\".
  BoundedString<255> name(line.text);
  // "c:\fbb" becomes "c:\fbb\", and an empty line becomes "\". A line of kPathLineCapacity
  // characters grows to 251 at most, which the 255 places hold.
  if (!name.endsWith('\\')) name.append('\\');
  CheckLine text;
  if (endsWithBlank(line)) {
    text = "the database directory ends in a blank, which is part of its name";
    reportNote(check, 1, text);
  }
  Directory directory;
  openDirectory(directory, name);
  std::uint16_t error = takeError();
  if (error != 0) {
    text.clear();
    appendNamed(text, "database directory", line.text);
    text.append(" cannot be opened (");
    appendErrorText(text, error);
    text.append("); ");
    text.append(check.consequence);
    text.append(" ends in error ");
    appendNumber(text, error);
    reportProblem(check, 1, text);
    return;
  }
  // The count may already include problems of other lines, so only its change tells whether this
  // directory passed: 2 before and 2 after brings the note, 3 after does not.
  int before = check.problems;
  checkDataFile(check, directory, line.text);
  checkIndexTree(check, directory);
  closeDirectory(directory);
  takeError();
  if (check.problems == before) {
    text = "the records and index files are not checked here; run: dxdb check ";
    appendNativePath(text, line.text);
    reportNote(check, 1, text);
  }
}

// Ends the run with status 0 when the count is 0, else 1; notes leave the status at 0.
void finishCheck(ConfigCheck& check) {
  CheckLine line(check.path);
  line.append(": ");
  if (check.problems == 0) {
    line.append("no problems found");
  } else {
    appendNumber(line, static_cast<unsigned long>(check.problems));
    line.append(check.problems == 1 ? " problem found" : " problems found");
  }
  writeCheckLine(line);
  endProgram(check.problems == 0 ? 0 : 1);
}
