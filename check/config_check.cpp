#include "check/config_check.h"

#include <iterator>

#include "common/config.h"
#include "common/diagnostic.h"
#include "common/dos_error.h"
#include "common/pending_error.h"
#include "common/program_text.h"

namespace {

// Opens the configuration file: `named` when not null (a path given on the command line),
// otherwise the first candidate that opens, noting each one passed over. When none opens,
// reports it, writes the summary and ends the run with status 1.
void openCheckedConfig(ConfigCheck& check, const char* named) {
  CheckLine line;
  if (named != nullptr) {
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
    noteFileRead(check, named);
    return;
  }
  const char* found = nullptr;
  check.found = -1;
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
      appendCandidate(check, line, name);
      line.append(") is passed over: it cannot be opened (");
      appendErrorText(line, error);
      line.append(")");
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
      appendCandidate(check, line, name);
      line.append(")");
    }
    line.append(" can be opened; ");
    line.append(check.program);
    line.append(" ends with status 3");
    writeOutputLine(line);
    check.path = "kivlo.cfg";
    ++check.problems;
    finishCheck(check);
  }
  check.path.clear();
  appendNativePath(check.path, found);
  noteFileRead(check, found);
}

}  // namespace

void startCheck(ConfigCheck& check, const char* named, const char* fbbConf) {
  loadFbbConf(check, fbbConf);
  if (named != nullptr && fbbConf == nullptr && isPlainlyFbbConf(named))
    answerFbbConfGivenAsKivloCfg(check, named);
  // A file named on the command line is taken from the check's own directory, before the run's
  // directory is entered.
  if (named != nullptr) openCheckedConfig(check, named);
  int entered = enterRunDirectory(check);
  if (named == nullptr) openCheckedConfig(check, nullptr);
  CheckLine line("reading ");
  line.append(check.path);
  writeOutputLine(line);
  writeFbbConfReading(check, entered);
  check.started = true;
  notePassedOverCandidates(check);
  if (check.fbbRead) checkFbbLineEnds(check);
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
