// The request server `kivlo`: answers the request file named by its first argument with one
// reply appended to the outbound file, or writes its usage text when started without one.
#pragma once

#include "server/request_reader.h"
#include "server/server_config.h"

// Appends the reply to `request` to the outbound file (server/reply_writer.h), with the lookups
// from the database of line 1, which it opens once the outbound file is open and guarded.
void answerRequest(const ServerConfig& config, const RequestState& request);
// Runs the server for the run that `startRun` set up. Does not return.
[[noreturn]] void runServer();
