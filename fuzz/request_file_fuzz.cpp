// The request file, as the bytes the BBS hands over, through readRequestFile and extractSender
// into the request table and the sender field, and then through answerRequest into a reply.
//
// The table and the sender field must match the reference reader exactly, and always hold: at
// most 50 entries, each of 1 to 90 characters and without a lower-case letter, the rest counted
// as dropped; a sender field of exactly 6 characters. The reply goes to an outbound file that
// already holds an earlier reply, with a small fixed database whose texts hold no control bytes;
// it must be exactly the reference reply, and as a message it must hold no byte below 32 except
// its CR LF line ends, no Ctrl-Z, and no line but the last that starts with "/EX" in any case.
// Its route is the address of the request's opening R: lines where they give one, else line 3,
// and it always stays within what the BBS reads as a route.
#include <cstdint>
#include <cstring>
#include <string>

#include "common/pending_error.h"
#include "database/dx_database.h"
#include "fuzz/model.h"
#include "fuzz/support.h"
#include "server/reply_writer.h"
#include "server/request_reader.h"
#include "server/server.h"
#include "server/server_config.h"

namespace {

using fuzz::quoted;

const std::string kOldReply = "SP QQ1AA @ WW < QQ0ZZ\r\nold reply\r\n/EX\r\n";
const std::string kRoute = "WW";
const std::string kFrom = "QQ0ZZ";

// The fixed database: records of a few call signs, grouped by prefix, with texts that end their
// last line and texts that leave it open, one that begins a line with "/ex", and an empty one.
struct Entry {
  const char* call;
  const char* info;
};
const Entry kDatabase[] = {
    {"DL5QQA", "Near the coast|"},
    {"DL5QQA", "second record, open line"},
    {"DL5QQB", ""},
    {"QQ1AA", "First line|second line|"},
    {"QQ1AA", "/ex on a line|/EX"},
    {"QQ2BB", "Open last line"},
    {"VE3QQK", "North||two breaks"},
    {"K1", "Short|"},
    // Long call signs as dxdb build --long-calls stores them, under their first 7 characters.
    {"3B8/OK1", "3B8/OK1BIL: QSL via OK1BIL|"},
    {"3B8/OK1", "the short one"},
    {"3B8/OK1", "3B8/OK1XYZ"},
};

std::string databaseDirectory() { return fuzz::scratchPath("db"); }

void buildDatabase() {
  std::string data;
  for (const Entry& entry : kDatabase) data += fuzz::dxRecord(entry.call, entry.info);
  fuzz::makeDirectories(databaseDirectory());
  fuzz::writeFile(databaseDirectory() + "/dx.dat", data);
  // One index file per prefix, covering its records.
  const struct {
    const char* path;
    const char* range;
  } kIndex[] = {{"D/DL5.idx", "0\r\n2\r\n"},
                {"Q/QQ.idx", "3\r\n5\r\n"},
                {"V/VE3Q.idx", "6\r\n6\r\n"},
                {"K/K1.idx", "7\r\n7\r\n"},
                {"3/3B.idx", "8\r\n10\r\n"}};
  for (const auto& index : kIndex) {
    std::string path = databaseDirectory() + "/idx/" + index.path;
    fuzz::makeDirectories(path.substr(0, path.rfind('/')));
    fuzz::writeFile(path, index.range);
  }
}

// The reference reply for `request`, from the fixed database.
std::string modelReply(const model::Request& request, std::size_t stored) {
  std::string data;
  for (const Entry& entry : kDatabase) data += fuzz::dxRecord(entry.call, entry.info);
  std::string route = model::routeAddress(request.originLine);
  if (route.empty()) route = kRoute;
  if (route.size() < 6) route.resize(6, ' ');
  std::string reply =
      "SP " + model::shownCallSign(request.senderField) + " @ " + route + " < " + kFrom + "\r\n" +
      "TAVRO DX Search Results\r\nKIVLO 1.0 - DX information server for the F6FBB BBS\r\n \r\n";
  bool reported = false;
  for (std::size_t i = 0; i < stored; ++i) {
    std::string call = model::upperCase(request.entries[i]).substr(0, 7);
    std::optional<std::string> index;
    if (model::hasLiteralIndexName(call)) {
      std::string prefix = call.substr(0, static_cast<std::size_t>(model::prefixLength(call)));
      if (prefix == "DL5") index = "0\r\n2\r\n";
      if (prefix == "QQ") index = "3\r\n5\r\n";
      if (prefix == "VE3Q") index = "6\r\n6\r\n";
      if (prefix == "K1") index = "7\r\n7\r\n";
      if (prefix == "3B") index = "8\r\n10\r\n";
    }
    std::string report =
        model::lookUp(request.entries[i], index, data, !request.onlyIfFound[i]).report;
    reported = reported || !report.empty();
    reply += report;
  }
  if (!reported) {
    reply +=
        "\r\nNo call sign found: put call signs in the title, separated by blanks or commas, or "
        "one to a line in "
        "the text.\r\n";
  }
  std::size_t dropped = request.entries.size() - stored;
  if (dropped > 0) {
    reply += "\r\nOnly the first 50 call signs of a request are looked up; " +
             std::to_string(dropped) + " left out.\r\n";
  }
  if (reply.back() != '\n') reply += "\r\n";
  return reply + "/EX\r\n";
}

bool startsWithEndMarker(std::string_view text) {
  return text.size() >= 3 && text[0] == '/' && (text[1] | 0x20) == 'e' && (text[2] | 0x20) == 'x';
}

// The send line as the BBS reads it: "SP", the sender, "@" and a route of at most 31 characters
// with parts of at most 6, "<" and the from field; the route holds no blank, "<" or "@".
void checkSendLine(std::string_view reply) {
  std::string_view line = reply.substr(0, reply.find("\r\n"));
  // "SP " and the six characters of the sender field come first, whatever they are.
  constexpr std::size_t at = 9;
  FUZZ_REQUIRE(line.size() > at + 3 && line.substr(at, 3) == " @ ",
               "send line without its route field: " + quoted(line));
  std::size_t from = line.find(" < ", at + 3);
  FUZZ_REQUIRE(from != std::string_view::npos && line.substr(from + 3) == kFrom,
               "send line " + quoted(line));
  std::string_view route = line.substr(at + 3, from - at - 3);
  while (!route.empty() && route.back() == ' ') route.remove_suffix(1);
  FUZZ_REQUIRE(!route.empty() && route.size() <= 31, "route " + quoted(route));
  std::size_t part = 0;
  for (char c : route) {
    FUZZ_REQUIRE(c != ' ' && c != '<' && c != '@' && static_cast<unsigned char>(c) > 32,
                 "route " + quoted(route));
    part = c == '.' ? 0 : part + 1;
    FUZZ_REQUIRE(part <= 6, "a part of the route over 6 characters: " + quoted(route));
  }
}

// The reply as the BBS reads a message: CR LF line ends only, no Ctrl-Z, "/EX" only at the end.
void checkMessageForm(std::string_view reply) {
  FUZZ_REQUIRE(reply.size() >= 5 && reply.substr(reply.size() - 5) == "/EX\r\n",
               "reply does not end with /EX: " + quoted(reply));
  for (std::size_t i = 0; i < reply.size(); ++i) {
    auto c = static_cast<unsigned char>(reply[i]);
    bool lineEnd = (c == '\r' && i + 1 < reply.size() && reply[i + 1] == '\n') ||
                   (c == '\n' && i > 0 && reply[i - 1] == '\r');
    FUZZ_REQUIRE(c >= 32 || lineEnd,
                 "control byte at " + std::to_string(i) + " of the reply: " + quoted(reply));
    bool lineStart = i == 0 || reply[i - 1] == '\n' || reply[i - 1] == '\r';
    if (lineStart && i + 5 != reply.size()) {
      FUZZ_REQUIRE(!startsWithEndMarker(reply.substr(i)),
                   "a line before the last starts with /EX: " + quoted(reply));
    }
  }
}

void checkTable(const RequestState& state, const model::Request& expected) {
  const RequestTable& table = state.table;
  FUZZ_REQUIRE(table.count >= 0 && table.count <= kRequestSlots,
               "count " + std::to_string(table.count));
  std::size_t stored = std::min<std::size_t>(expected.entries.size(), kRequestSlots);
  FUZZ_REQUIRE(static_cast<std::size_t>(table.count) == stored,
               "count " + std::to_string(table.count) + ", expected " + std::to_string(stored));
  FUZZ_REQUIRE(static_cast<std::size_t>(table.dropped) == expected.entries.size() - stored,
               "dropped " + std::to_string(table.dropped) + ", expected " +
                   std::to_string(expected.entries.size() - stored));
  for (int i = 0; i < table.count; ++i) {
    std::string_view entry = table.entries[i].view();
    FUZZ_REQUIRE(!entry.empty() && entry.size() <= 90,
                 "entry " + std::to_string(i + 1) + " empty or longer than 90: " + quoted(entry));
    for (char c : entry)
      FUZZ_REQUIRE(!(c >= 'a' && c <= 'z'), "lower-case letter in entry " + quoted(entry));
    FUZZ_REQUIRE(entry == expected.entries[static_cast<std::size_t>(i)],
                 "entry " + std::to_string(i + 1) + " is " + quoted(entry) + ", expected " +
                     quoted(expected.entries[static_cast<std::size_t>(i)]));
    FUZZ_REQUIRE(table.onlyIfFound[i] == expected.onlyIfFound[static_cast<std::size_t>(i)],
                 "entry " + quoted(entry) + (table.onlyIfFound[i] ? " taken" : " not taken") +
                     " for a word that is no call sign");
  }
  FUZZ_REQUIRE(state.senderField.length() == 6,
               "sender field of " + std::to_string(state.senderField.length()) + " characters");
  FUZZ_REQUIRE(state.senderField.view() == expected.senderField,
               "sender field " + quoted(state.senderField.view()) + ", expected " +
                   quoted(expected.senderField));
  FUZZ_REQUIRE(state.headerLine.view() == expected.headerLine,
               "header line " + quoted(state.headerLine.view()));
  FUZZ_REQUIRE(state.originLine.view() == expected.originLine,
               "origin line " + quoted(state.originLine.view()));
}

struct Setup {
  Setup() {
    fuzz::captureStandardOutput();
    buildDatabase();
    requestPath = fuzz::scratchPath("request.in");
    outboundPath = fuzz::scratchPath("mail.in");
  }
  std::string requestPath;
  std::string outboundPath;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup setup;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  fuzz::writeFile(setup.requestPath, bytes);
  fuzz::writeFile(setup.outboundPath, kOldReply);
  int lowest = fuzz::lowestFreeDescriptor();

  static RequestState state;
  state.senderField = "      ";
  auto read = [&] {
    readRequestFile(state, setup.requestPath);
    extractSender(state);
  };
  int end = fuzz::catchRunEnd(read);
  FUZZ_REQUIRE(end < 0, "reading the request ended the run with " + std::to_string(end) + ": " +
                            quoted(fuzz::takeStandardOutput()));
  FUZZ_REQUIRE(!errorPending(), "an error is pending after reading the request");
  FUZZ_REQUIRE(fuzz::lowestFreeDescriptor() == lowest, "reading the request left a file open");
  model::Request expected = model::readRequest(bytes);
  checkTable(state, expected);

  static ServerConfig config;
  config.databaseDirectory = databaseDirectory() + "\\";
  config.outboundPath = setup.outboundPath;
  config.routeField = kRoute + "    ";
  config.fromField = kFrom;
  auto reply = [&] { answerRequest(config, state); };
  end = fuzz::catchRunEnd(reply);
  FUZZ_REQUIRE(end < 0, "the reply ended the run with " + std::to_string(end) + ": " +
                            quoted(fuzz::takeStandardOutput()));
  FUZZ_REQUIRE(fuzz::lowestFreeDescriptor() == lowest, "the reply left a file open");
  std::string outbound = fuzz::readFile(setup.outboundPath);
  FUZZ_REQUIRE(outbound.compare(0, kOldReply.size(), kOldReply) == 0,
               "the earlier reply was changed: " + quoted(outbound));
  std::string_view written = std::string_view(outbound).substr(kOldReply.size());
  checkMessageForm(written);
  checkSendLine(written);
  std::string expectedReply = modelReply(expected, static_cast<std::size_t>(state.table.count));
  FUZZ_REQUIRE(written == expectedReply,
               "reply " + quoted(written) + "\nexpected " + quoted(expectedReply));
  return 0;
}
