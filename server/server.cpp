#include "server/server.h"

#include "common/arguments.h"
#include "common/config.h"
#include "common/pending_error.h"
#include "common/text_file.h"
#include "server/reply_writer.h"
#include "server/request_reader.h"
#include "server/send_field_limits.h"

namespace {

constexpr const char* kUsage[] = {
    "KIVLO 1.0 - DX information server for the F6FBB BBS",
    "KIVLO is a server for the F6FBB BBS program for use with the database",
    "included with the program. ",
    "This program has to be run as a server under FBB, not DOS.",
};

[[noreturn]] void writeUsage() {
  for (const char* line : kUsage) {
    writeText(standardOutput(), line);
    endLine(standardOutput());
    checkError();
  }
  endProgram(1);
}

}  // namespace

void runServer() {
  BoundedString<255> requestPath = argument(1);
  if (requestPath.empty()) writeUsage();
  static ServerConfig config;
  static RequestState request;
  request.senderField = "      ";
  config.routeField = "      ";
  readServerConfig(config);
  enforceSendFieldLimits(config);
  readRequestFile(request, requestPath);
  extractSender(request);
  writeReply(config, request);
  endProgram(0);
}
