#include "server/kivlo_check.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>

#include "common/break_signal.h"
#include "common/config.h"
#include "common/config_check.h"
#include "common/dos_error.h"
#include "common/dos_path.h"
#include "common/system_calls.h"
#include "server/send_fields.h"

namespace {

// The DOS name of the directory that holds `dosName`, "." when the name has no directory part.
BoundedString<255> directoryOf(std::string_view dosName) {
  std::size_t cut = dosName.find_last_of("\\/");
  BoundedString<255> directory;
  if (cut == std::string_view::npos) {
    // "c:name" is relative to the current directory, as a name without a drive is.
    directory = ".";
  } else if (cut == 0 || (cut == 2 && dosName[1] == ':')) {
    directory = std::string_view(dosName.data(), cut + 1);
  } else {
    directory = std::string_view(dosName.data(), cut);
  }
  return directory;
}

// Whether a file may be created in the open directory `directory`, found by creating one that has
// no name (O_TMPFILE), which vanishes when it is closed and changes nothing in the directory.
// Returns 0 when it may, else the errno; EOPNOTSUPP when the file system cannot tell this way.
int creationRefused(int directory) {
  int fd = retryInterrupted(
      [&] { return systemCalls.openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600); });
  if (fd >= 0) {
    closeQuietly(fd);
    return 0;
  }
  return errno == EISDIR ? EOPNOTSUPP : errno;
}

void outboundProblem(ConfigCheck& check, std::string_view path, const char* what) {
  CheckLine text("outbound file ");
  appendNativePath(text, path);
  text.append(' ');
  text.append(what);
  reportProblem(check, 2, text);
}

// The outbound file as the reply writer opens it: for appending, and created when it is missing.
// Only opens that write nothing: an existing file is opened for reading and writing and closed at
// once; a missing one is tested by creating a file without a name in its directory.
void checkOutbound(ConfigCheck& check, const CheckedLine& line, std::size_t capacity) {
  // A NUL ends the name, as it does when the run opens it: what follows is no part of it.
  std::string_view path = line.text;
  path = path.substr(0, path.find('\0'));
  if (!line.present || path.empty()) {
    reportProblem(check, 2,
                  line.present
                      ? "the outbound file is empty: kivlo writes every reply to standard output, "
                        "which the BBS does not read, so every reply is lost"
                      : "line 2, the outbound file, is missing: kivlo writes every reply to "
                        "standard output, which the BBS does not read, so every reply is lost");
    return;
  }
  if (!checkLineLength(check, 2, "the outbound file", line, capacity)) return;
  if (path.ends_with(' ') || path.ends_with('\t')) {
    outboundProblem(check, path,
                    "ends in a blank, which is part of its name: the replies go to a file the BBS "
                    "does not read");
  }
  std::uint16_t error = 0;
  int fd = openDosName(path, OpenIntent::ReadWrite, error);
  if (fd >= 0) {
    closeQuietly(fd);
    return;
  }
  CheckLine text;
  if (error == dosError::kFileNotFound) {
    BoundedString<255> directoryName = directoryOf(path);
    int directory = openDosName(directoryName, OpenIntent::Directory, error);
    if (directory < 0) {
      outboundProblem(
          check, path,
          "cannot be created: its directory cannot be opened; every request ends in error 105");
      return;
    }
    int refused = creationRefused(directory);
    closeQuietly(directory);
    if (refused == 0) {
      text = "the outbound file ";
      appendNativePath(text, path);
      text.append(" does not exist yet; the first reply creates it");
      reportNote(check, 2, text);
    } else if (refused == EOPNOTSUPP) {
      text = "the outbound file ";
      appendNativePath(text, path);
      text.append(" does not exist yet, and its file system cannot tell whether it may be created");
      reportNote(check, 2, text);
    } else {
      text = "cannot be created in its directory (";
      appendErrorText(text, dosErrorFromErrno(refused, Operation::Open));
      text.append("); every request ends in error 105");
      outboundProblem(check, path, text.data());
    }
    return;
  }
  text = error == dosError::kPathNotFound ? "is in a directory that does not exist ("
                                          : "cannot be opened for appending (";
  appendErrorText(text, error);
  text.append("); every request ends in error 105");
  outboundProblem(check, path, text.data());
}

void checkSendField(ConfigCheck& check, int lineNumber, SendField field, const CheckedLine& line,
                    std::size_t capacity) {
  const bool route = field == SendField::Route;
  if (!line.present || sendFieldValue(line.text).empty()) {
    CheckLine text(route ? "the route" : "the from field");
    text.append(!line.present       ? " (the line is missing) is empty: "
                : line.text.empty() ? " is empty: "
                                    : " holds only blanks: ");
    text.append(route ? "replies carry no route and are routed as for the BBS's own call"
                      : "the BBS itself becomes the sender of every reply");
    reportNote(check, lineNumber, text);
    return;
  }
  if (!checkLineLength(check, lineNumber, route ? "the route" : "the from field", line, capacity))
    return;
  std::string_view value = sendFieldValue(line.text);
  SendFieldProblem problem = route ? checkRouteField(value) : checkFromField(value);
  CheckLine text;
  if (problem) {
    text = route ? "route field \"" : "from field \"";
    text.append(value);
    text.append("\" ");
    describeSendFieldProblem(field, value, problem, text);
    reportProblem(check, lineNumber, text);
  }
  if (line.text.length() != value.length()) {
    text = route ? "the route" : "the from field";
    text.append(" ends in a blank, which the send line passes over");
    reportNote(check, lineNumber, text);
  }
}

}  // namespace

void runServerCheck(const char* named) {
  static ConfigCheck check;
  check.program = "kivlo";
  check.consequence = "every request";
  check.problems = 0;
  openCheckedConfig(check, named);
  static CheckedLine lines[4];
  for (int i = 0; i < 4; ++i) readCheckedLine(check, i + 1, lines[i]);
  closeCheckedConfig(check);

  // Against the capacities a run reads the lines with.
  checkDatabaseLine(check, lines[0], kPathLineCapacity);
  checkOutbound(check, lines[1], kPathLineCapacity);
  checkSendField(check, 3, SendField::Route, lines[2], kFieldLineCapacity);
  checkSendField(check, 4, SendField::From, lines[3], kFieldLineCapacity);
  finishCheck(check);
}
