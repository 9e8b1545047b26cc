// The messages the BBS imports from a file, by the reader of server/import_reader.h: the oracle
// of the tests and fuzz targets that append to an import file.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "server/import_reader.h"

struct ImportedMessage {
  std::string sendLine;
  std::string title;  // as the BBS keeps it: at most 60 characters
  std::string text;   // the body as the BBS stores it, each line ended by CR LF
  bool operator==(const ImportedMessage&) const = default;
};

// A message for a failure message: each field quoted, CR and LF and other control bytes escaped.
inline std::ostream& operator<<(std::ostream& out, const ImportedMessage& m) {
  auto quoted = [&](const std::string& text) {
    out << '"';
    for (unsigned char c : text) {
      if (c == '\r') {
        out << "\\r";
      } else if (c == '\n') {
        out << "\\n";
      } else if (c < 32 || c == 127) {
        out << "\\x"
            << "0123456789abcdef"[c >> 4] << "0123456789abcdef"[c & 15];
      } else {
        out << static_cast<char>(c);
      }
    }
    out << '"';
  };
  out << "{send ";
  quoted(m.sendLine);
  out << ", title ";
  quoted(m.title);
  out << ", text ";
  quoted(m.text);
  return out << "}";
}

// Every message of `file` that the BBS imports, in order; a message the file ends in before its
// "/EX" is dropped, as the BBS drops it.
inline std::vector<ImportedMessage> importedMessages(std::string_view file) {
  struct Collector : ImportReader::Listener {
    std::vector<ImportedMessage> done;
    ImportedMessage open;
  } collector;
  collector.messageBegins = [](ImportReader::Listener& self, std::string_view sendLine) {
    auto& c = static_cast<Collector&>(self);
    c.open = ImportedMessage{std::string(sendLine), {}, {}};
  };
  collector.titleRead = [](ImportReader::Listener& self, std::string_view title) {
    static_cast<Collector&>(self).open.title = std::string(title.substr(0, 60));
  };
  collector.textRead = [](ImportReader::Listener& self, std::string_view text, bool endsLine) {
    auto& c = static_cast<Collector&>(self);
    c.open.text += text;
    if (endsLine) c.open.text += "\r\n";
  };
  collector.messageEnds = [](ImportReader::Listener& self) {
    auto& c = static_cast<Collector&>(self);
    std::string& text = c.open.text;
    if (!text.empty() && (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0))
      text += "\r\n";
    c.done.push_back(c.open);
  };
  ImportReader reader;
  reader.take(file, &collector);
  reader.finish(&collector);
  return collector.done;
}
