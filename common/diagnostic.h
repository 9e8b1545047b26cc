// The diagnostic line: one line on standard error that tells the sysop why a run failed.
//
// Its form is the usual one of Unix tools: "kivlo: cannot open database directory
// /var/lib/kivlo/db (from line 1 of /etc/ax25/fbb/kivlo.cfg): No such file or directory", that
// is the program, what it was doing, the native path it tried and where that path came from, and
// the system's reason. Standard output is never touched: the "Runtime error" line stays as it is.
//
// A failing file operation notes its context here (`noteFailure`) when it stores its error
// number, from the `FileLabel` of the file; the end of a run that fails writes the note
// (`writeNotedFailure`). Everything is formatted into fixed buffers at the moment of the failure,
// so a label only has to live while its file is in use; nothing is allocated. The line goes out
// through the system-call table to descriptor 2, in one write.
//
// The text helpers at the end (appendNativePath, appendErrorText, appendNumber) build the other
// messages of a run and the lines of a check's report from the same pieces: the refusal of a send
// line, the option errors; writeDiagnosticLine writes such a message as a diagnostic line.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/bounded_string.h"

// What a file is to the run, set by the code that owns the file (the `label` of a TextFile,
// RecordFile or Directory: text_file.h, record_file.h, directory.h). Every field may be left
// empty; a label is built with designated initializers that name every field, so that each
// construction says what each value is.
struct FileLabel {
  const char* what = "file";             // "database directory", "request file", ...
  std::string_view name;                 // the DOS name it is opened by
  const FileLabel* directory = nullptr;  // the directory a relative name is opened below
  const char* origin = nullptr;          // where the name came from: "from line 1 of", ...
  std::string_view originPath;           // a DOS name after the origin, shown as native path
  std::string_view originText;           // or a plain text after it (a prefix)
};

// A diagnostic line under construction, in a fixed buffer; anything beyond it is cut off.
class DiagnosticLine {
 public:
  DiagnosticLine();  // starts the line with the program's name and ": "
  DiagnosticLine& text(std::string_view text);
  DiagnosticLine& number(long value);
  // The native path that `dosName` stands for, made absolute against the current directory when
  // it is relative, with the letter case of each part as found on disk (the file an open takes);
  // in single quotes, with control bytes in octal, when it holds a blank, a
  // control byte or a quote, so that a trailing blank can be seen.
  DiagnosticLine& path(std::string_view dosName, const FileLabel* directory = nullptr);
  // A native path of the host, such as one of fbb.conf's: as it stands, up to a NUL, made
  // absolute against the current directory when it is relative, quoted as `path` quotes; no DOS
  // rule applies ("\" is part of a name) and no letter case is matched (the BBS opens it exactly).
  DiagnosticLine& hostPath(std::string_view native);
  // "what path (origin)" for a file.
  DiagnosticLine& file(const FileLabel& label);
  // ": " and the system's text for `errnoValue`.
  DiagnosticLine& reason(int errnoValue);
  // Makes the line `whole` (a line as view() gives one, the program's name included).
  DiagnosticLine& assign(std::string_view whole);
  // Writes the line with its line end to standard error. Failures are ignored.
  void write() const;
  std::string_view view() const { return {buffer_, length_}; }

 private:
  // `shown` as a path is shown: quoted, with control bytes in octal, where it needs it.
  DiagnosticLine& shownPath(std::string_view shown);
  static constexpr std::size_t kSize = 1536;
  char buffer_[kSize];  // buffer_[0, length_) is the line
  std::size_t length_ = 0;
};

// Names the program for every line: the last part of `argv0`. `startRun` calls it.
void setDiagnosticProgram(const char* argv0);
// The program's name as every line starts with it: the name it was run by, such as "kivlo-dx".
std::string_view diagnosticProgram();

// Notes the failure that stores `number` as the pending error: the `action` ("cannot open",
// "cannot read", ...), the file, and the reason, an errno or a text. A later note replaces it.
void noteFailure(std::uint16_t number, const char* action, const FileLabel* file, int errnoValue);
void noteFailure(std::uint16_t number, const char* action, const FileLabel* file,
                 const char* reason);
// Notes a failure whose whole line is `line`.
void noteFailure(std::uint16_t number, const DiagnosticLine& line);

// The errno of the last note, 0 when it had a text as its reason.
int notedErrno();

// Writes the note when it was made for `number`, else a line naming the number and its meaning.
// The fatal end of a run calls it before it exits with `number`.
void writeNotedFailure(std::uint16_t number);
// The line that writeNotedFailure writes for `number`, into `line`.
void notedFailureLine(std::uint16_t number, DiagnosticLine& line);

// Long enough for a message around two paths.
using MessageLine = BoundedString<2048>;

// The native path that the DOS name `dosName` stands for, appended to `out` as a diagnostic line
// shows it (see DiagnosticLine::path).
void appendNativePath(BoundedStringBase& out, std::string_view dosName);
// A native path of the host appended as DiagnosticLine::hostPath shows it.
void appendHostPath(BoundedStringBase& out, std::string_view native);
// "error 2, file not found" for a DOS error number.
void appendErrorText(BoundedStringBase& out, std::uint16_t error);
void appendNumber(BoundedStringBase& out, std::uint64_t value);

// Writes the program's name, ": ", `text` and LF to standard error, the sysop's log under the
// BBS, as a diagnostic line.
void writeDiagnosticLine(std::string_view text);
