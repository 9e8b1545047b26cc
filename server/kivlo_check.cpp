// kivlo --check (kivlo_check.h), line by line of kivlo.cfg: the outbound file (its directory,
// its access, and whether it is the BBS's import file), the route and from fields (their limits,
// and the route against the BBS's own call), then the BBS's side that only kivlo needs: the
// server lines of fbb.conf that should lead to this kivlo, and the pg entry. It is long because
// each finding is a message of its own with its mend; the parts are the steps of runServerCheck,
// in the order of the report.
#include "server/kivlo_check.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "check/config_check.h"
#include "check/database_check.h"
#include "common/ascii.h"
#include "common/break_signal.h"
#include "common/config.h"
#include "common/dos_error.h"
#include "common/dos_path.h"
#include "common/system_calls.h"
#include "server/send_fields.h"

namespace {

// The import file of a BBS whose fbb.conf does not set one: fbbgetconf's default, which Debian's
// fbb.conf.sample and fbb.conf.min.sample write out as well.
constexpr const char* kDefaultImport = "/var/ax25/fbb/mail/mail.in";

// The DOS name of the directory that holds `dosName`, "." when the name has no directory part,
// split by the drive rule of the open (splitDosName).
BoundedString<255> directoryOf(std::string_view dosName) {
  std::string_view directory;
  std::string_view last;
  splitDosName(dosName, directory, last);
  BoundedString<255> name;
  if (directory.empty()) {
    // "c:name" is relative to the current directory, as a name without a drive is.
    name = ".";
  } else if (directory.size() == 1 ||
             (directory.size() == 3 && directory[1] == ':' && ascii::isLetter(directory[0]))) {
    name = directory;  // a root: "\" or "c:\"
  } else {
    name = std::string_view(directory.data(), directory.size() - 1);
  }
  return name;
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
  CheckLine text;
  struct stat status;
  if (locate(path, OpenIntent::Locate, status) == 0 && S_ISDIR(status.st_mode)) {
    text = "is a directory: line 2 names the import file itself, a file in it such as ";
    BoundedString<255> example(path);
    if (!example.endsWith('\\') && !example.endsWith('/')) example.append('/');
    example.append("mail.in");
    appendNativePath(text, example);
    text.append("; every request ends in error 5");
    outboundProblem(check, path, text.data());
    return;
  }
  int fd = openDosName(path, OpenIntent::ReadWrite, error);
  if (fd >= 0) {
    closeQuietly(fd);
    return;
  }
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
  // A line longer than the run reads ends the run, even one of blanks only.
  if (line.present &&
      !checkLineLength(check, lineNumber, route ? "the route" : "the from field", line, capacity))
    return;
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

// The last part of a DOS name.
std::string_view lastPart(std::string_view name) {
  std::string_view directory;
  std::string_view last;
  splitDosName(name, directory, last);
  return last;
}

// Whether the outbound file of line 2 is the import file of fbb.conf: the same file, through
// links and letter cases; or, while the outbound file is not there yet, the same name in the
// same directory, so that the first reply creates the file the BBS reads.
void compareWithImport(ConfigCheck& check, const CheckedLine& line) {
  // A NUL ends the name, as it does when the run opens it (see checkOutbound).
  std::string_view name = line.text;
  if (std::size_t nul = name.find('\0'); nul != std::string_view::npos)
    name = std::string_view(name.data(), nul);
  // A line that is already a problem of its own (a blank at its end names another file) is not
  // compared again.
  if (!line.present || name.empty() || line.text.length() > kPathLineCapacity ||
      name.ends_with(' ') || name.ends_with('\t')) {
    return;
  }
  // Without fbb.conf, the import file of a BBS on its own defaults.
  static FbbValue defaultImport;
  defaultImport = kDefaultImport;
  const FbbValue* import = check.fbbRead ? fbbValue(check, check.fbb.import, "import",
                                                    "line 2 of kivlo.cfg is not compared with it")
                                         : &defaultImport;
  if (import == nullptr) return;
  struct stat outbound;
  std::uint16_t error = locate(name, OpenIntent::Locate, outbound);
  struct stat imported;
  bool importThere = ::stat(import->data(), &imported) == 0;
  bool same;
  if (error == 0) {
    if (S_ISDIR(outbound.st_mode)) return;  // told by the outbound finding
    same = importThere && sameFile(outbound, imported);
  } else if (error == dosError::kFileNotFound) {
    struct stat outboundDirectory;
    if (locate(directoryOf(name), OpenIntent::Directory, outboundDirectory) != 0) return;
    // The import file is a native path, which the BBS reads up to a NUL: its last part follows
    // its last "/" (a "\" is part of a name).
    std::string_view importPath = *import;
    if (std::size_t nul = importPath.find('\0'); nul != std::string_view::npos)
      importPath = std::string_view(importPath.data(), nul);
    std::size_t cut = importPath.rfind('/');
    BoundedString<kFbbValueCapacity + 2> importDirectory(
        cut == std::string_view::npos ? std::string_view(".")
        : cut == 0                    ? std::string_view("/")
                                      : std::string_view(importPath.data(), cut));
    std::string_view importName = importPath;
    if (cut != std::string_view::npos) importName.remove_prefix(cut + 1);
    struct stat directory;
    same = !importThere && ::stat(importDirectory.data(), &directory) == 0 &&
           sameFile(directory, outboundDirectory) && lastPart(name) == importName;
  } else {
    return;  // the outbound finding has told why it cannot be opened
  }
  if (same) return;
  CheckLine text("the outbound file ");
  if (!check.fbbRead) {
    appendNativePath(text, name);
    text.append(" is not ");
    appendHostPath(text, *import);
    text.append(
        ", the import file of a BBS on its defaults (fbbgetconf's, and that of Debian's "
        "fbb.conf.sample): make it the import of your fbb.conf");
    reportNote(check, 2, text);
    return;
  }
  appendNativePath(text, name);
  text.append(" is not the file the BBS imports, ");
  appendHostPath(text, *import);
  text.append(" (import in ");
  text.append(check.fbbPath);
  text.append("): the BBS never reads the replies, so every reply is lost");
  reportProblem(check, 2, text);
}

// The first dot-separated part of `address`, without blanks, CRs or TABs at its end.
std::string_view plainCall(std::string_view address) {
  std::size_t dot = address.find('.');
  if (dot != std::string_view::npos) address = std::string_view(address.data(), dot);
  while (!address.empty() &&
         (address.back() == ' ' || address.back() == '\r' || address.back() == '\t')) {
    address.remove_suffix(1);
  }
  return address;
}

// Line 3 against the BBS's own call: a route of another BBS sends away the replies to its own
// users too.
void compareWithCallsign(ConfigCheck& check, const CheckedLine& line) {
  if (!line.present || line.text.length() > kFieldLineCapacity) return;
  std::string_view route = sendFieldValue(line.text);
  if (route.empty() || checkRouteField(route)) return;
  const FbbValue* callsign =
      fbbValue(check, check.fbb.callsign, "callsign", "the route is not compared with it");
  if (callsign == nullptr) return;
  if (ascii::sameIgnoringCase(plainCall(route), plainCall(*callsign))) return;
  CheckLine text("the route \"");
  text.append(route);
  text.append("\" is not this BBS's own call, ");
  text.append(plainCall(*callsign));
  text.append(" (callsign in ");
  text.append(check.fbbPath);
  text.append("): the replies travel to ");
  text.append(plainCall(route));
  text.append(", also those to this BBS's own users");
  reportNote(check, 3, text);
}

// The first two words of a server line: the name and the program.
void serverWords(std::string_view value, std::string_view& name, std::string_view& program) {
  auto word = [&value]() {
    std::size_t start = 0;
    while (start < value.size() && (value[start] == ' ' || value[start] == '\t')) ++start;
    std::size_t end = start;
    while (end < value.size() && value[end] != ' ' && value[end] != '\t' && value[end] != '\r')
      ++end;
    std::string_view found(value.data() + start, end - start);
    value.remove_prefix(end);
    return found;
  };
  name = word();
  program = word();
}

bool startsWithIgnoringCase(std::string_view text, std::string_view start) {
  return text.size() >= start.size() &&
         ascii::sameIgnoringCase(std::string_view(text.data(), start.size()), start);
}

// Each server line meant for kivlo (its name or its program begins with "kivlo") that does not
// lead to this kivlo, with why it does not count and the command that mends it. Returns how many.
int reportServerLineMistakes(ConfigCheck& check, std::string_view sdir, const char* self) {
  int reported = 0;
  for (int i = 0; i < check.fbb.serverCount; ++i) {
    std::string_view name;
    std::string_view program;
    serverWords(check.fbb.servers[i], name, program);
    std::size_t slash = program.rfind('/');
    std::string_view last = program;
    if (slash != std::string_view::npos) last.remove_prefix(slash + 1);
    if (program.empty() ||
        (!startsWithIgnoringCase(last, "kivlo") && !startsWithIgnoringCase(name, "kivlo")))
      continue;
    CheckLine text("the server line \"");
    text.append(check.fbb.servers[i]);
    text.append("\" ");
    BoundedString<2 * kFbbValueCapacity + 1> link(sdir);
    link.append("/kivlo");
    BoundedString<2 * kFbbValueCapacity + 1> inSdir(sdir);
    inSdir.append('/');
    inSdir.append(program);
    struct stat status;
    bool fix = true;  // the mend is "write kivlo" with the link
    if (slash != std::string_view::npos) {
      text.append("names the program by a path, ");
      text.append(program);
      text.append(": the program is a file name in sdir, not a path");
    } else if (ascii::sameIgnoringCase(last, "kivlo-dx") || ascii::sameIgnoringCase(last, "dx")) {
      text.append("names ");
      text.append(program);
      text.append(", the lookup command that PG DX runs, not the server kivlo");
    } else if (last.size() > 4 && ascii::sameIgnoringCase(
                                      std::string_view(last.data() + last.size() - 4, 4), ".exe")) {
      text.append("names ");
      text.append(program);
      text.append(", a DOS program's name: the program in sdir is kivlo, without \".exe\"");
    } else if (::lstat(inSdir.data(), &status) != 0) {
      text.append("names ");
      appendHostPath(text, inSdir);
      text.append(", which does not exist: every request fails with \"./");
      text.append(program);
      text.append(": not found\"; make the link: ln -s ");
      appendHostPath(text, self);
      text.append(' ');
      appendHostPath(text, inSdir);
      fix = false;
    } else {
      text.append("names ");
      appendHostPath(text, inSdir);
      text.append(", which is not this kivlo, ");
      appendHostPath(text, self);
      text.append(": the BBS runs another program; replace it: ln -sf ");
      appendHostPath(text, self);
      text.append(' ');
      appendHostPath(text, inSdir);
      fix = false;
    }
    if (fix) {
      text.append("; write it as \"");
      text.append(name);
      text.append(" kivlo ...\", with the link: ln -s ");
      appendHostPath(text, self);
      text.append(' ');
      appendHostPath(text, link);
    }
    reportFbbProblem(check, text);
    ++reported;
  }
  return reported;
}

// The server lines of fbb.conf: one whose program, a file in sdir, is this kivlo, or links to it.
void checkServerLines(ConfigCheck& check) {
  const FbbValue* sdir =
      fbbValue(check, check.fbb.sdir, "sdir", "the server lines are not checked");
  if (sdir == nullptr) return;
  struct stat self;
  char selfPath[PATH_MAX];
  ssize_t selfLength = ::readlink("/proc/self/exe", selfPath, sizeof selfPath - 1);
  if (selfLength < 0) return;
  selfPath[selfLength] = '\0';
  // This kivlo is the file that the link names; under qemu-user the link's text is the program
  // emulated, while its target is the emulator. A program since removed is the link's target.
  if (::stat(selfPath, &self) != 0 && ::stat("/proc/self/exe", &self) != 0) return;
  CheckLine text;
  int dangling = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < check.fbb.serverCount; ++i) {
      std::string_view name;
      std::string_view program;
      serverWords(check.fbb.servers[i], name, program);
      if (program.empty()) continue;
      BoundedString<2 * kFbbValueCapacity + 1> path(*sdir);
      path.append('/');
      path.append(program);
      struct stat status;
      if (pass == 0) {
        if (::stat(path.data(), &status) != 0 || !sameFile(status, self)) continue;
        BoundedString<6> written(name);
        written.upperCase();
        text = "users send their requests with SP ";
        text.append(written);
        text.append(" (the server line \"");
        text.append(check.fbb.servers[i]);
        text.append("\"");
        if (written.view() != name) {
          text.append("; the BBS upper-cases the name and cuts it to 6 characters");
        }
        text.append(")");
        reportFbbNote(check, text);
        return;
      }
      char target[PATH_MAX];
      ssize_t length = ::readlink(path.data(), target, sizeof target - 1);
      if (length < 0 || ::stat(path.data(), &status) == 0) continue;
      target[length] = '\0';
      text = "the server line \"";
      text.append(check.fbb.servers[i]);
      text.append("\" names ");
      appendHostPath(text, path);
      text.append(", a link to ");
      appendHostPath(text, target);
      text.append(", which does not exist: every request fails with \"./");
      text.append(program);
      text.append(": not found\"");
      reportFbbProblem(check, text);
      ++dangling;
    }
  }
  if (dangling > 0) return;
  if (check.fbb.serverCount == 0) {
    text =
        "sets no server line: the BBS starts no server; add the line \"server = KIVLO kivlo DX "
        "information server\" and the link: ln -s ";
    appendHostPath(text, selfPath);
    text.append(' ');
    appendHostPath(text, *sdir);
    text.append("/kivlo");
    reportFbbProblem(check, text);
    return;
  }
  if (reportServerLineMistakes(check, *sdir, selfPath) > 0) return;
  text = "no server line names a program in sdir ";
  appendHostPath(text, *sdir);
  text.append(" that is this kivlo, ");
  appendHostPath(text, selfPath);
  text.append(", or a link to it: the BBS never starts this kivlo");
  reportFbbProblem(check, text);
}

// The dx of this installation, for the note on the pg directory: beside this kivlo (a build
// tree), or installed as kivlo-dx beside it or in ../bin (kivlo in sbin).
void checkPgEntryForKivlo(ConfigCheck& check) {
  char self[PATH_MAX];
  ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length < 0) length = 0;
  self[length] = '\0';
  char* slash = std::strrchr(self, '/');
  std::string_view directory(self, slash != nullptr ? static_cast<std::size_t>(slash - self) : 0);
  static BoundedString<PATH_MAX + 16> candidates[3];
  const char* names[] = {"/dx", "/kivlo-dx", "/../bin/kivlo-dx"};
  const char* own[3];
  for (int i = 0; i < 3; ++i) {
    candidates[i] = directory;
    candidates[i].append(names[i]);
    own[i] = candidates[i].data();
  }
  checkPgEntry(check, own, directory.empty() ? 0 : 3);
}

}  // namespace

void runServerCheck(const char* named, const char* fbbConf) {
  static ConfigCheck check;
  check.program = "kivlo";
  check.consequence = "every request";
  check.problems = 0;
  check.runKey = "sdir";
  check.runStart = "the BBS starts kivlo";
  check.unchecked =
      "the server line, the route and the pg directory are not checked, and line 2 only against "
      "the BBS's default import file";
  startCheck(check, named, fbbConf);
  static CheckedLine lines[4];
  for (int i = 0; i < 4; ++i) readCheckedLine(check, i + 1, lines[i]);
  closeCheckedConfig(check);

  // Against the capacities a run reads the lines with.
  checkDatabaseLine(check, lines[0], kPathLineCapacity);
  checkOutbound(check, lines[1], kPathLineCapacity);
  compareWithImport(check, lines[1]);
  checkSendField(check, 3, SendField::Route, lines[2], kFieldLineCapacity);
  compareWithCallsign(check, lines[2]);
  checkSendField(check, 4, SendField::From, lines[3], kFieldLineCapacity);
  if (check.fbbRead) {
    checkServerLines(check);
    checkPgEntryForKivlo(check);
  }
  finishCheck(check);
}
