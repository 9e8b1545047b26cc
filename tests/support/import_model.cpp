// Prints the messages the BBS imports from the file named by its argument, by the reader of
// server/import_reader.h, one JSON object a line: {"send": ..., "title": ..., "text": ...}, each
// byte of the strings as the code point of the same value. tests/bbs compares it with what the
// real BBS imports from the same file.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/import_messages.h"

namespace {

std::string json(const std::string& bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: import_model FILE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::perror(argv[1]);
    return 1;
  }
  std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const ImportedMessage& m : importedMessages(file)) {
    std::printf("{\"send\": %s, \"title\": %s, \"text\": %s}\n", json(m.sendLine).c_str(),
                json(m.title).c_str(), json(m.text).c_str());
  }
  return 0;
}
