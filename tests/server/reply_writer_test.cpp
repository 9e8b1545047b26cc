// The reply writer's send line: the route of server/reply_route.h, with the configured route of
// kivlo.cfg line 3 as its fall-back, and no "@" field for a route of blanks.
#include "server/reply_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The send line, by the configured route and the request's origin line.
struct SendLineCase {
  std::string name;
  std::string configRoute;  // as readServerConfig leaves it: line 3, padded to six
  std::string originLine;
  std::string sendLine;
};

TEST(ReplyWriter, SendLine) {
  const SendLineCase cases[] = {
      {"a local request", "QQ0BBS", "", "SP QQ1AA  @ QQ0BBS < KIVLO"},
      {"a short line 3", "WW    ", "", "SP QQ1AA  @ WW     < KIVLO"},
      {"a forwarded request", "QQ0BBS",
       "R:261224/0333Z @:QQ0RMT.#NRW.DEU.EU #:101 [Testville] $:101_QQ0RMT",
       "SP QQ1AA  @ QQ0RMT.#NRW.DEU.EU < KIVLO"},
      {"a short address is padded", "QQ0BBS", "R:1 @:K1A", "SP QQ1AA  @ K1A    < KIVLO"},
      {"the BID-only form", "QQ0BBS", "R:261224/0333Z 4711@QQ0RMT", "SP QQ1AA  @ QQ0RMT < KIVLO"},
      {"a malformed address falls back", "QQ0BBS", "R:1 @:QQ0RMTXX.EU",
       "SP QQ1AA  @ QQ0BBS < KIVLO"},
      {"no address falls back", "QQ0BBS", "R:261224/0333Z", "SP QQ1AA  @ QQ0BBS < KIVLO"},
      {"a hostile address is cut", "QQ0BBS", "R:1 @:QQ0RMT<QQ9ZZ @ X",
       "SP QQ1AA  @ QQ0RMT < KIVLO"},
      {"an empty line 3: no @ field", "      ", "", "SP QQ1AA  < KIVLO"},
      {"an empty line 3, malformed R: line", "      ", "R:1 @:WW", "SP QQ1AA  < KIVLO"},
      {"an empty line 3, forwarded", "      ", "R:1 @:QQ0RMT.#NRW.EU",
       "SP QQ1AA  @ QQ0RMT.#NRW.EU < KIVLO"},
      {"a line 3 of blanks", "        ", "", "SP QQ1AA  < KIVLO"},
  };
  for (const SendLineCase& c : cases) {
    ServerConfig config;
    config.routeField = c.configRoute;
    config.fromField = "KIVLO";
    RequestState request;
    request.senderField = "QQ1AA ";
    request.originLine = c.originLine;
    EXPECT_EQ(std::string(sendLine(config, request).view()), c.sendLine) << c.name;
  }
}

}  // namespace
