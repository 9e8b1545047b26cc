#include "server/server.h"

#include "common/arguments.h"
#include "common/diagnostic.h"
#include "common/dos_error.h"
#include "common/pending_error.h"
#include "common/run_end.h"
#include "common/text_file.h"
#include "server/reply_writer.h"
#include "server/request_reader.h"
#include "server/send_field_limits.h"
#include "server/send_fields.h"
#include "server/server_config.h"
#include "server/server_confinement.h"
#include "server/server_options.h"
#include "server/sysop_notice.h"

namespace {

constexpr const char* kUsage[] = {
    "KIVLO 1.0 - DX information server for the F6FBB BBS",
    "KIVLO is a server for the F6FBB BBS program for use with the database",
    "included with the program. ",
    "This program has to be run as a server under FBB, not DOS.",
};

// The usage text on standard output, as it always was, then the line on standard error that
// points at the options; the usage text is written out first, so that the line follows it where
// both streams go to one pipe or file (`kivlo 2>&1 | less`).
[[noreturn]] void writeUsage(std::string_view given) {
  for (const char* line : kUsage) {
    writeText(standardOutput(), line);
    endLine(standardOutput());
    checkError();
  }
  flush(standardOutput());
  checkError();
  pointAtOptions(given);
  endProgram(1);
}

// A reply to a sender of blanks is dropped by the BBS without a word, so a request whose header
// line names no sender is refused before anything is written: error 13, with its diagnostic.
void requireSender(const RequestState& request, std::string_view requestPath) {
  if (!sendFieldValue(request.senderField).empty()) return;
  FileLabel label = {.what = "request file",
                     .name = requestPath,
                     .directory = nullptr,
                     .origin = "the request file argument",
                     .originPath = {},
                     .originText = {}};
  storeError(dosError::kInvalidData);
  noteFailure(dosError::kInvalidData, "cannot answer", &label, "its header line names no sender");
  checkError();
}

}  // namespace

void answerRequest(const ServerConfig& config, const RequestState& request) {
  static Reply reply;
  beginReply(reply, config, request);
  static DxDatabase database;
  openDatabase(database, config.databaseDirectory,
               configuredFile("database directory", config.databaseDirectory, 1));
  writeReports(reply, database, request);
  closeDatabase(database);
  endReply(reply, config, request);
}

void runServer() {
  BoundedString<255> requestPath = argument(1);
  // The BBS always passes an absolute path: an argument 1 that begins with "-" is a try at an
  // option, at a shell, and no request file.
  if (requestPath.empty() || requestPath[0] == '-') writeUsage(requestPath);
  static ServerConfig config;
  static RequestState request;
  request.senderField = "      ";
  config.routeField = "      ";
  readServerConfig(config);
  tellSysopOfFailures(config, request);
  enforceSendFieldLimits(config);
  confineServer(config, requestPath);
  readRequestFile(request, requestPath);
  extractSender(request);
  requireSender(request, requestPath);
  answerRequest(config, request);
  endProgram(0);
}
