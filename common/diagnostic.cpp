#include "common/diagnostic.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/confinement.h"
#include "common/dos_error.h"
#include "common/dos_path.h"
#include "common/system_calls.h"

namespace {

const char* programName = "kivlo";

// A copy of a text, cut to the room it has.
template <std::size_t N>
struct Copy {
  char bytes[N];
  std::size_t length = 0;
  void operator=(std::string_view text) {
    length = text.size() < N ? text.size() : N;
    if (length > 0) std::memcpy(bytes, text.data(), length);
  }
  std::string_view view() const { return {bytes, length}; }
};

// The note of the last failure: the number it was made for and copies of its context, so that
// the line can be formatted at the end of the run, after the label is gone. Noting costs a few
// copies: a run notes failures that it then handles (a missing index file, a configuration
// candidate passed over) as well as those that end it.
struct Note {
  std::uint16_t number = 0;
  const char* action = "";
  const char* what = "";
  const char* origin = nullptr;
  int errnoValue = 0;
  const char* reason = nullptr;
  Copy<512> name;
  Copy<512> directory;
  Copy<512> originPath;
  Copy<64> originText;
  bool whole = false;  // the line was given whole, in `line`
  Copy<1536> line;
};
Note note;

bool needsQuotes(std::string_view text) {
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte <= ' ' || byte == 127 || c == '\'') return true;
  }
  return false;
}

// Writes `length` bytes of `text` and a line end to standard error in one write, giving up on the
// first failure.
void writeLine(const char* text, std::size_t length) {
  char line[1536 + 1];
  if (length > sizeof line - 1) length = sizeof line - 1;
  std::memcpy(line, text, length);
  line[length] = '\n';
  std::size_t left = length + 1;
  for (const char* at = line; left > 0;) {
    ssize_t put = systemCalls.write(STDERR_FILENO, at, left);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    at += put;
    left -= static_cast<std::size_t>(put);
  }
}

}  // namespace

DiagnosticLine::DiagnosticLine() {
  text(programName);
  text(": ");
}

DiagnosticLine& DiagnosticLine::text(std::string_view more) {
  std::size_t room = kSize - length_;
  std::size_t count = more.size() < room ? more.size() : room;
  if (count > 0) std::memcpy(buffer_ + length_, more.data(), count);
  length_ += count;
  return *this;
}

DiagnosticLine& DiagnosticLine::number(long value) {
  char digits[24];
  std::size_t at = sizeof digits;
  unsigned long magnitude =
      value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  do {
    digits[--at] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[--at] = '-';
  return text(std::string_view(digits + at, sizeof digits - at));
}

namespace {

// The current directory, a directory below it and the name.
constexpr std::size_t kShownPathSize = PATH_MAX * 3 + 2;

// The absolute native path that a line shows for `dosName`, NUL-terminated in `native`; returns
// its length.
std::size_t nativeShownPath(std::string_view dosName, const FileLabel* directory,
                            char (&native)[kShownPathSize]) {
  std::size_t length = 0;
  char own[PATH_MAX];
  bool relative = !nativePath(dosName, own, sizeof own) || own[0] != '/';
  if (relative && directory != nullptr) {
    // A name below an open directory: that directory's path, then the name.
    char base[PATH_MAX];
    if (nativePath(directory->name, base, sizeof base)) {
      length = std::strlen(base);
      std::memcpy(native, base, length);
      relative = base[0] != '/';
    }
  }
  if (relative && length == 0 && systemCalls.getcwd(native, PATH_MAX) != nullptr)
    length = std::strlen(native);
  if (relative && length > 0 && native[0] != '/') {
    // The directory's name was relative too: put the current directory before it.
    char cwd[PATH_MAX];
    if (systemCalls.getcwd(cwd, sizeof cwd) != nullptr) {
      std::size_t cwdLength = std::strlen(cwd);
      std::memmove(native + cwdLength + 1, native, length);
      std::memcpy(native, cwd, cwdLength);
      native[cwdLength] = '/';
      length += cwdLength + 1;
    }
  }
  std::size_t ownLength = std::strlen(own);
  if (length > 0 && native[length - 1] != '/' && ownLength > 0) native[length++] = '/';
  std::memcpy(native + length, own, ownLength);
  length += ownLength;
  // A directory is shown without the separator that ends its name ("db\" as "db").
  if (length > 1 && native[length - 1] == '/') --length;
  // The names as found on disk: "KIVLO.CFG" where that is the file an open of "kivlo.cfg" takes.
  native[length] = '\0';
  matchFoundLetterCase(native);
  return length;
}

}  // namespace

DiagnosticLine& DiagnosticLine::path(std::string_view dosName, const FileLabel* directory) {
  char native[kShownPathSize];
  return shownPath(std::string_view(native, nativeShownPath(dosName, directory, native)));
}

DiagnosticLine& DiagnosticLine::hostPath(std::string_view native) {
  if (std::size_t nul = native.find('\0'); nul != std::string_view::npos)
    native = std::string_view(native.data(), nul);
  if (native.empty() || native[0] == '/') return shownPath(native);
  char cwd[PATH_MAX];
  if (systemCalls.getcwd(cwd, sizeof cwd) == nullptr) return shownPath(native);
  char whole[PATH_MAX * 2 + 1];
  std::size_t cwdLength = std::strlen(cwd);
  std::size_t length = native.size() < PATH_MAX ? native.size() : PATH_MAX;
  std::memcpy(whole, cwd, cwdLength);
  std::size_t at = cwdLength;
  if (at == 0 || whole[at - 1] != '/') whole[at++] = '/';
  std::memcpy(whole + at, native.data(), length);
  return shownPath(std::string_view(whole, at + length));
}

DiagnosticLine& DiagnosticLine::shownPath(std::string_view shown) {
  if (!needsQuotes(shown)) return text(shown);
  text("'");
  for (char c : shown) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < ' ' || byte == 127 || c == '\'' || c == '\\') {
      char escaped[4] = {'\\', static_cast<char>('0' + (byte >> 6)),
                         static_cast<char>('0' + ((byte >> 3) & 7)),
                         static_cast<char>('0' + (byte & 7))};
      text(std::string_view(escaped, 4));
    } else {
      text(std::string_view(&c, 1));
    }
  }
  return text("'");
}

DiagnosticLine& DiagnosticLine::file(const FileLabel& label) {
  text(label.what);
  if (label.name.empty()) return *this;
  text(" ");
  path(label.name, label.directory);
  if (label.origin == nullptr) return *this;
  text(" (");
  text(label.origin);
  if (!label.originPath.empty()) {
    text(" ");
    path(label.originPath);
  }
  if (!label.originText.empty()) {
    text(" ");
    text(label.originText);
  }
  return text(")");
}

DiagnosticLine& DiagnosticLine::reason(int errnoValue) {
  const char* description = strerrordesc_np(errnoValue);
  text(": ");
  if (description != nullptr) return text(description);
  return text("error ").number(errnoValue);
}

void DiagnosticLine::write() const { writeLine(buffer_, length_); }

DiagnosticLine& DiagnosticLine::assign(std::string_view whole) {
  length_ = 0;
  return text(whole);
}

std::string_view diagnosticProgram() { return programName; }

void setDiagnosticProgram(const char* argv0) {
  if (argv0 == nullptr || *argv0 == '\0') return;
  const char* slash = std::strrchr(argv0, '/');
  programName = slash != nullptr && slash[1] != '\0' ? slash + 1 : argv0;
}

void noteFailure(std::uint16_t number, const DiagnosticLine& line) {
  note.number = number;
  note.errnoValue = 0;
  note.line = line.view();
  note.whole = true;
}

namespace {

void noteContext(std::uint16_t number, const char* action, const FileLabel* file) {
  static const FileLabel kUnnamed;
  const FileLabel& label = file != nullptr ? *file : kUnnamed;
  note.number = number;
  note.whole = false;
  note.action = action;
  note.what = label.what;
  note.origin = label.origin;
  note.name = label.name;
  note.directory = label.directory != nullptr ? label.directory->name : std::string_view();
  note.originPath = label.originPath;
  note.originText = label.originText;
}

}  // namespace

void noteFailure(std::uint16_t number, const char* action, const FileLabel* file, int errnoValue) {
  noteContext(number, action, file);
  note.errnoValue = errnoValue;
  note.reason = nullptr;
}

void noteFailure(std::uint16_t number, const char* action, const FileLabel* file,
                 const char* reason) {
  noteContext(number, action, file);
  note.errnoValue = 0;
  note.reason = reason;
}

int notedErrno() { return note.errnoValue; }

void notedFailureLine(std::uint16_t number, DiagnosticLine& line) {
  if (note.number != number) {
    line.text("error ").number(number).text(" (").text(dosErrorMeaning(number)).text(")");
    return;
  }
  if (note.whole) {
    line.assign(std::string_view(note.line.bytes, note.line.length));
    return;
  }
  FileLabel directory;
  directory.name = note.directory.view();
  FileLabel label;
  label.what = note.what;
  label.name = note.name.view();
  label.directory = directory.name.empty() ? nullptr : &directory;
  label.origin = note.origin;
  label.originPath = note.originPath.view();
  label.originText = note.originText.view();
  line.text(note.action).text(" ").file(label);
  if (note.reason != nullptr) {
    line.text(": ").text(note.reason);
  } else {
    line.reason(note.errnoValue);
    char native[kShownPathSize];
    bool named = !label.name.empty();
    if (named) nativeShownPath(label.name, label.directory, native);
    if (mayBeConfinementRefusal(note.errnoValue, named ? native : nullptr)) {
      line.text(note.errnoValue == EPERM
                    ? " (refused by the program's confinement, unless the file is immutable or "
                      "append-only)"
                    : " (refused by the program's confinement)");
    }
  }
}

void writeNotedFailure(std::uint16_t number) {
  DiagnosticLine line;
  notedFailureLine(number, line);
  line.write();
}

void appendNumber(BoundedStringBase& out, std::uint64_t value) {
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

void appendHostPath(BoundedStringBase& out, std::string_view native) {
  DiagnosticLine shown;
  std::size_t start = shown.view().size();
  shown.hostPath(native);
  std::string_view line = shown.view();
  out.append(std::string_view(line.data() + start, line.size() - start));
}

void writeDiagnosticLine(std::string_view text) {
  DiagnosticLine line;
  line.text(text);
  line.write();
}
