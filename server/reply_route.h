// The route of a reply: the "@" field of its send line, which tells the BBS where to deliver it.
//
// A request that came from another BBS carries the R: lines of the BBSes it passed through first
// in its body, newest first, so the last line of that opening block names the BBS where the
// requester wrote it (for example "R:261224/0333Z @:QQ0RMT.#NRW.DEU.EU #:101 [Testville]
// $:101_QQ0RMT", or "R:261224/0333Z 4711@QQ0RMT.#NRW.DEU.EU" as other BBS programs write it).
// The reply is addressed to that BBS, which delivers it to the requester whatever the white pages
// of this BBS say. A request without such a line (a local one), or whose address fails the checks
// below, gets the route of kivlo.cfg line 3, as before.
//
// The address comes from a peer's message and goes into the send line, so it is taken in a safe
// form only: the text after the line's first "@" (and after a ":" right behind it), cut at the
// first byte that is not a letter, a digit, "#", "-" or "."; letters a to z upper-cased. It is
// used when it has 1 to 31 characters, each of its dot-separated parts has 1 to 6, and its first
// part is a call sign by the rule the BBS applies to call signs (isBbsCallSign,
// database/call_sign_word.h). Such an address holds no blank, no "<", no "@" and no control
// byte, and stays within the limits the BBS reads a route with (31 characters, parts of at most
// 6).
#pragma once

#include <string_view>

#include "common/bounded_string.h"
#include "server/request_reader.h"
#include "server/send_fields.h"
#include "server/server_config.h"

// The longest address taken: the longest route the BBS reads in a send line.
inline constexpr std::size_t kRouteAddressLength = kRouteLimit;

// The address of the BBS that `routeLine` (an R: line) names, or an empty string when the line
// has none that passes the checks above.
BoundedString<kRouteAddressLength> routeAddress(std::string_view routeLine);

// The route of the reply to `request`: the address of its origin line when it has one, otherwise
// the configured route field. Either way at least six characters (blanks added at the end); a
// route of blanks alone means the send line has no "@" field.
BoundedString<90> replyRoute(const ServerConfig& config, const RequestState& request);
