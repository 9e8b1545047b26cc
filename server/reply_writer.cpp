#include "server/reply_writer.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "common/pending_error.h"
#include "common/run_end.h"
#include "common/text_file.h"
#include "server/outbound_tail.h"
#include "server/reply_route.h"
#include "server/send_fields.h"

namespace {

constexpr const char* kTitle = "TAVRO DX Search Results";
constexpr const char* kNameLine = "KIVLO 1.0 - DX information server for the F6FBB BBS";
constexpr const char* kFailureLine =
    "The DX service could not answer this request; the sysop has been told.";
constexpr const char* kHelpLine =
    "No call sign found: put call signs in the title, separated by blanks or commas, "
    "or one to a line in the text.";

void writeDroppedNotice(TextFile& out, std::int32_t dropped) {
  char count[16];
  std::snprintf(count, sizeof count, "%d", static_cast<int>(dropped));
  endLine(out);
  writeText(out, "Only the first 50 call signs of a request are looked up; ");
  writeText(out, count);
  writeText(out, " left out.");
  endLine(out);
  checkError();
}

// Where a request got no report (it named no call sign, and no other word of it is in the
// database), one line on how to ask stands in place of the reports.
void writeHelp(TextFile& out) {
  endLine(out);
  writeText(out, kHelpLine);
  endLine(out);
  checkError();
}

// The reply that stands in for one that a failure cut short: the same send line and title, one
// line that says what happened, and "/EX".
std::string_view failureReply(const BoundedString<255>& send) {
  static char text[kStandInSize];
  std::size_t length = 0;
  for (std::string_view part :
       {send.view(), std::string_view("\r\n"), std::string_view(kTitle), std::string_view("\r\n"),
        std::string_view(kFailureLine), std::string_view("\r\n/EX\r\n")}) {
    std::memcpy(text + length, part.data(), part.size());
    length += part.size();
  }
  return {text, length};
}
static_assert(255 + std::string_view("\r\n").size() + std::string_view(kTitle).size() +
                      std::string_view("\r\n").size() + std::string_view(kFailureLine).size() +
                      std::string_view("\r\n/EX\r\n").size() <=
                  kStandInSize,
              "the failure reply must fit");

}  // namespace

// A route of blanks alone (an empty line 3 and a request that names no BBS of origin) leaves the
// "@" field out, "SP sender < from", which the BBS routes as for its own call: a route of blanks
// would make it take the "<" for the route and drop the reply.
BoundedString<255> sendLine(const ServerConfig& config, const RequestState& request) {
  BoundedString<255> line("SP ");
  for (char c : request.senderField.view()) {
    auto byte = static_cast<unsigned char>(c);
    line.append(byte < 32 || byte == 127 ? '?' : c);
  }
  BoundedString<90> route = replyRoute(config, request);
  if (!sendFieldValue(route).empty()) {
    line.append(" @ ");
    line.append(route);
  }
  line.append(" < ");
  line.append(config.fromField);
  return line;
}

void beginReply(Reply& reply, const ServerConfig& config, const RequestState& request) {
  TextFile& out = reply.out;
  reply.tail = TailReading{};
  reply.reported = false;
  reply.label = configuredFile("outbound file", config.outboundPath, 2);
  out.label(reply.label);
  lendBuffer(out, reply.buffer, sizeof reply.buffer);
  escapeForImport(out);
  const BoundedString<255> send = sendLine(config, request);
  openForAppending(out, config.outboundPath);
  bool created = false;
  if (takeError() == 2) created = createForAppending(out, config.outboundPath);
  // From here on a run that fails takes out what it wrote, and only that, or, where only the
  // database or a lookup failed, puts the short failure reply in place of this one. The bytes
  // that end what another run left open stay: they make the file safe for the BBS whatever comes
  // after them.
  guardAppend(out, "reply", created ? config.outboundPath.view() : std::string_view());
  if (closeUnfinishedMessage(out, reply.tail, reply.label, config.fromField, kTitle))
    keepGuardedText();
  // Where another program's message stays open, nothing may follow it, the failure reply neither.
  if (!errorPending()) setGuardStandIn(failureReply(send));

  // The opening lines have no error check of their own: a failure stays pending, and the check
  // after opening the database (the server run's next step) ends the run before any report is
  // written.
  writeText(out, send);
  endLine(out);
  writeText(out, kTitle);
  endLine(out);
  writeText(out, kNameLine);
  endLine(out);
  writeChar(out, ' ');
  endLine(out);
}

void writeReports(Reply& reply, DxDatabase& database, const RequestState& request) {
  // A word that is no call sign is reported only when the database holds it.
  for (int i = 0; i < request.table.count; ++i) {
    if (lookUpWord(database, request.table.entries[i], reply.out, !request.table.onlyIfFound[i]))
      reply.reported = true;
  }
}

void endReply(Reply& reply, const ServerConfig& config, const RequestState& request) {
  TextFile& out = reply.out;
  if (!reply.reported) writeHelp(out);
  if (request.table.dropped > 0) writeDroppedNotice(out, request.table.dropped);
  // A report can leave its last line open; the BBS sees "/EX" only at the start of a line.
  if (!atLineStart(out)) endLine(out);
  writeText(out, "/EX");
  endLine(out);
  checkError();
  // What another program appended while the reports were looked up is judged too, as long as the
  // whole reply is still in the buffer: it then goes out in one write after it.
  if (!guardedTextWritten()) {
    if (closeUnfinishedMessage(out, reply.tail, reply.label, config.fromField, kTitle))
      keepGuardedText();
    if (errorPending()) setGuardStandIn({});
    checkError();
  }
  flush(out);
  checkError();
  // The BBS deletes the request once the run ends with 0: the reply must be on the disk by then,
  // and so must the file's entry when this run created it.
  syncToDisk(out);
  checkError();
  syncGuardedDirectory();
  checkError();
  // Whole and on the disk: nothing cuts the reply back any more, not even a failing close.
  releaseAppendGuard();
  close(out);
  checkError();
}
