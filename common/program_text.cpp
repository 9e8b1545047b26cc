/*
 * Sends text through the shared standard output and checks for an error after each line; the
 * longer texts are built on writeOutputLine and leave through endProgram.
 */
#include "common/program_text.h"

#include "common/run_end.h"
#include "common/text_file.h"

void writeOutputLine(std::string_view text) {
  TextFile& out = standardOutput();
  writeText(out, text);
  writeChar(out, '\n');
  checkError();
}

void writeLinesAndEnd(const char* const* lines, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) writeOutputLine(lines[i]);
  endProgram(0);
}

void writeVersionAndEnd(const char* firstLine) {
  writeOutputLine(firstLine);
  writeLinesAndEnd(kCopyrightAndLicence,
                   sizeof kCopyrightAndLicence / sizeof kCopyrightAndLicence[0]);
}
