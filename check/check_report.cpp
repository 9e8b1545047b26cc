/*
 * Builds the findings about kivlo.cfg, counts the problems and ends the check. Every line is
 * headed by check.path, which must therefore be set before the first finding. reportProblem raises
 * check.problems and reportNote does not; finishCheck takes both its summary and the exit status
 * from that count.
 */
#include "check/check_report.h"

#include "common/diagnostic.h"
#include "common/program_text.h"
#include "common/run_end.h"

namespace {

void startFinding(ConfigCheck& check, CheckLine& line, int lineNumber) {
  line = check.path;
  if (lineNumber > 0) {
    line.append(':');
    appendNumber(line, static_cast<unsigned long>(lineNumber));
  }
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

bool checkLineLength(ConfigCheck& check, int lineNumber, const char* what, const CheckedLine& line,
                     std::size_t capacity) {
  // A length equal to `capacity` passes. `capacity` must be below 254, the most a CheckedLine
  // holds, for a long line to show.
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

void finishCheck(ConfigCheck& check) {
  CheckLine line(check.path);
  line.append(": ");
  if (check.problems == 0) {
    line.append("no problems found");
  } else {
    appendNumber(line, static_cast<unsigned long>(check.problems));
    line.append(check.problems == 1 ? " problem found" : " problems found");
  }
  // A check that ends before its "reading" lines are written gets no such ending. `unchecked` may
  // be empty but not null.
  if (check.started && !check.fbbRead && *check.unchecked != '\0') {
    line.append("; without fbb.conf ");
    line.append(check.unchecked);
  }
  writeOutputLine(line);
  endProgram(check.problems == 0 ? 0 : 1);
}
