#include "common/config.h"

#include <cerrno>

#include "common/dos_error.h"
#include "common/pending_error.h"
#include "common/text_file.h"

namespace {

constexpr int kCandidateCount = sizeof kConfigCandidates / sizeof kConfigCandidates[0];

// The candidate that was read; empty before.
std::string_view configName;
FileLabel configLabel = {.what = "configuration file",
                         .name = {},
                         .directory = nullptr,
                         .origin = nullptr,
                         .originPath = {},
                         .originText = {}};

// Opens the candidate `name`: 0 when it is the configuration file, else the DOS error number
// that passed it over, with `reason` the system's errno for it. A directory is passed over as a
// missing file is; whether the candidate is one shows at its first read, which the reading of
// line 1 needs anyway. A failing first read of a file stays pending for the error check after
// line 1.
std::uint16_t openCandidate(TextFile& file, std::string_view name, int& reason) {
  openForReading(file, name);
  if (std::uint16_t number = takeError(); number != 0) {
    reason = notedErrno();
    return number;
  }
  atEnd(file);
  if (!isDirectory(file)) return 0;
  takeError();
  close(file);
  takeError();
  reason = EISDIR;
  return dosError::kAccessDenied;
}

// Writes why no candidate could be used: each one's native path and the system's reason.
void writeNoConfiguration(const int (&reasons)[kCandidateCount]) {
  DiagnosticLine line;
  line.text("no configuration file: ");
  for (int i = 0; i < kCandidateCount; ++i) {
    if (i > 0) line.text("; ");
    line.path(kConfigCandidates[i]).reason(reasons[i]);
  }
  line.write();
}

}  // namespace

std::string_view configFileName() { return configName; }

std::uint16_t openConfigCandidate(TextFile& file, std::string_view name) {
  int reason = 0;
  return openCandidate(file, name, reason);
}

FileLabel configuredFile(const char* what, std::string_view name, int line) {
  FileLabel label;
  label.what = what;
  label.name = name;
  if (!configName.empty()) {
    label.origin = line == 1 ? "from line 1 of" : "from line 2 of";
    label.originPath = configName;
  }
  return label;
}

bool findConfigFile(TextFile& file) {
  int reasons[kCandidateCount] = {};
  file.label(configLabel);
  for (int i = 0; i < kCandidateCount; ++i) {
    configLabel.name = kConfigCandidates[i];
    if (openCandidate(file, kConfigCandidates[i], reasons[i]) == 0) {
      configName = kConfigCandidates[i];
      return true;
    }
  }
  writeNoConfiguration(reasons);
  return false;
}

void readConfigLine(TextFile& file, BoundedStringBase& target, int lineNumber) {
  // One character more than the longest line kept, so that a longer line shows as such.
  BoundedString<kPathLineCapacity + 1> line;
  readLine(file, line);
  if (line.length() > target.capacity()) {
    storeError(dosError::kInvalidData);
    DiagnosticLine diagnostic;
    diagnostic.text("line ")
        .number(lineNumber)
        .text(" of ")
        .path(configName)
        .text(" is longer than ");
    diagnostic.number(static_cast<long>(target.capacity())).text(" characters");
    noteFailure(dosError::kInvalidData, diagnostic);
    return;
  }
  target = line;
}

void endWithBackslash(BoundedStringBase& directory) {
  if (!directory.endsWith('\\')) directory.append('\\');
}
