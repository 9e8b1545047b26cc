// Writing the reply: one message in the BBS's import form, appended to the outbound file.
//
// The reply is a send line addressed to the requester (at the BBS the request came from, see
// server/reply_route.h), a title, a name line, a line of one blank, one lookup report per
// requested call sign (or, for a request that names none, an empty line and a line on how to
// ask), after a request of more than 50 call signs an empty line and a line that counts those
// left out, and "/EX" on a line of its own. The reply is buffered whole (up to 64 KiB) and goes
// out in one write, after the bytes that end a message another run left open at the end of the
// file (server/outbound_tail.h); it is synced to the disk before the run may end with 0. When the
// outbound file was opened, a run that ends by a fatal I/O error or a break cuts it back to the
// length it had when the reply began, so the BBS never imports half a reply; after a failure of
// the database or a lookup, a short failure reply with the same send line takes its place.
#pragma once

#include "server/request_reader.h"
#include "server/server_config.h"

void writeReply(const ServerConfig& config, const RequestState& request);

// The reply's send line: "SP ", the sender field (control bytes shown as "?"), " @ " and the route
// of server/reply_route.h, " < " and the from field; without " @ " and the route when the route
// is blanks alone.
BoundedString<255> sendLine(const ServerConfig& config, const RequestState& request);
