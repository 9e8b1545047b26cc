/*
 * Makes the strings that dxdb's messages are built from, and upper-cases text. The path helpers
 * turn a DOS name into a native one, and reportUnreadable() joins such a path with a reason: the
 * errno text when there is one, else the DOS error by number and meaning.
 */
#include "tools/dxdb_text.h"

#include <limits.h>

#include <cstring>

#include "common/ascii.h"
#include "common/bounded_string.h"
#include "common/dos_error.h"
#include "common/dos_path.h"
#include "database/dx_database.h"

std::string upperCased(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii::upper(c);
  return out;
}

std::string nativePathOf(const char* name) {
  char native[PATH_MAX];
  if (!nativePath(name, native, sizeof native)) return name;
  return native;
}

std::string nativeRecordFile(const char* name) {
  std::string directory = nativePathOf(name);
  // No second slash is added: a native path of db/ and one of db both give db/dx.dat.
  return directory.empty() || directory.back() == '/' ? directory + kDataFileName
                                                      : directory + "/" + kDataFileName;
}

std::string reasonFor(int error, std::uint16_t dosError) {
  if (error != 0) return std::strerror(error);
  return dosError != 0 ? dosErrorMeaning(dosError) : "unknown error";
}

void reportUnreadable(std::FILE* errors, const char* name, bool directoryFailed, bool reading,
                      std::uint16_t error, int systemError) {
  std::string path = directoryFailed ? "DIR " + nativePathOf(name) : nativeRecordFile(name);
  std::fprintf(errors, "dxdb: cannot %s %s: %s\n", reading ? "read" : "open", path.c_str(),
               systemError != 0 ? std::strerror(systemError) : errorText(error).c_str());
}

std::string errorText(std::uint16_t error) {
  return "error " + std::to_string(error) + ", " + dosErrorMeaning(error);
}

std::string quotedCallSign(std::string_view callSign) {
  std::string out = "\"";
  for (char c : callSign) {
    auto byte = static_cast<unsigned char>(c);
    // Quote and backslash are escaped as well, so that neither can be mistaken for the closing
    // quote or an escape. Byte 27 becomes \x1B, four characters that fit `escaped` with their
    // terminator.
    if (byte < 33 || byte > 126 || c == '"' || c == '\\') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}
