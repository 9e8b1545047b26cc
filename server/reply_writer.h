// Writing the reply: one message in the BBS's import form, appended to the outbound file.
//
// The reply is a send line addressed to the requester (at the BBS the request came from, see
// server/reply_route.h), a title, a name line, a line of one blank, one lookup report per
// requested call sign (or, for a request that got none, an empty line and a line on how to
// ask), after a request of more than 50 call signs an empty line and a line that counts those
// left out, and "/EX" on a line of its own. The reply is buffered whole (up to 64 KiB) and goes
// out in one write, after the bytes that end a message another run left open at the end of the
// file (server/outbound_tail.h); it is synced to the disk before the run may end with 0. When the
// outbound file was opened, a run that ends by a fatal I/O error or a break cuts it back to the
// length it had when the reply began, so the BBS never imports half a reply; after a failure of
// the database or a lookup, a short failure reply with the same send line takes its place.
//
// The reply is written in three steps, so that the server run opens the database between them:
// the outbound file is opened and guarded before the database, so that a failure of the database
// leaves the failure reply for the requester.
#pragma once

#include <cstddef>

#include "common/diagnostic.h"
#include "common/text_file.h"
#include "database/dx_database.h"
#include "server/outbound_tail.h"
#include "server/request_reader.h"
#include "server/server_config.h"

// The reply is buffered whole, so that it goes out in one write: a run that is killed then leaves
// all of it or nothing. 64 KiB hold 50 lookups of a few records each; a longer reply goes out in
// pieces of that size.
inline constexpr std::size_t kReplyBufferSize = 64 * 1024;

// The reply while it is written: the outbound file, its label and the buffer it is lent.
struct Reply {
  TextFile out;
  FileLabel label;
  TailReading tail;       // how the outbound file stands, as far as it was read
  bool reported = false;  // a lookup report was written
  char buffer[kReplyBufferSize];
};

// Opens the outbound file for appending (creates it when it is missing), guards it, ends what
// another run left open, and writes the send line, the title, the name line and the line of one
// blank into the buffer. Their failures stay pending for the error check after the database opens.
void beginReply(Reply& reply, const ServerConfig& config, const RequestState& request);
// The lookup report of each requested call sign from `database`, which is open.
void writeReports(Reply& reply, DxDatabase& database, const RequestState& request);
// The rest of the reply (the help line or the count of those left out, "/EX"), written out,
// synced with the file's entry, released from the guard and closed; error checks.
void endReply(Reply& reply, const ServerConfig& config, const RequestState& request);

// The reply's send line: "SP ", the sender field (control bytes shown as "?"), " @ " and the route
// of server/reply_route.h, " < " and the from field; without " @ " and the route when the route
// is blanks alone.
BoundedString<255> sendLine(const ServerConfig& config, const RequestState& request);
