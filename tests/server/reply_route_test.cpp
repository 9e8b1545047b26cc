// The route of a reply: the address taken from the request's R: line, and which R: line that is.
// The send line built from it is tested in reply_writer_test.cpp.
#include "server/reply_route.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct AddressCase {
  std::string line;
  std::string address;  // empty: the line gives none, the reply takes line 3
};

TEST(ReplyRoute, AddressOfAnRLine) {
  const AddressCase cases[] = {
      // FBB's form, "@:" and the hierarchical address up to the blank.
      {"R:261224/0333Z @:QQ0RMT.#NRW.DEU.EU #:101 [Testville] $:101_QQ0RMT", "QQ0RMT.#NRW.DEU.EU"},
      {"R:261222/0400Z @:QQ8BBS.#X.EU $:12345_QQ8BBS", "QQ8BBS.#X.EU"},
      {"R:261222/0300Z @:QQ7BBS", "QQ7BBS"},
      {"r:261222/0300Z @:qq7bbs.#x.eu", "QQ7BBS.#X.EU"},  // upper-cased
      // "@" without ":", and the BID-only form "number@ADDRESS" of other BBS programs.
      {"R:261224/0333Z @QQ0RMT.#NRW.DEU.EU", "QQ0RMT.#NRW.DEU.EU"},
      {"R:261224/0333Z 4711@QQ0RMT.#NRW.DEU.EU LinBPQ6.0.24", "QQ0RMT.#NRW.DEU.EU"},
      {"R:261224/0333Z 4711@QQ0RMT", "QQ0RMT"},
      // The first "@" counts; the address ends at the first byte that is not a letter, a digit,
      // "#", "-" or ".".
      {"R:261224/0333Z @:QQ0RMT.#NRW.EU [x@QQ9ZZ.EU]", "QQ0RMT.#NRW.EU"},
      {"R:261224/0333Z @:QQ0RMT,QQ9ZZ", "QQ0RMT"},
      {"R:261224/0333Z @:QQ0RMT.#NRW-1.EU", "QQ0RMT.#NRW-1.EU"},
      // Call-sign forms of the first part: 3 to 6, one or two digits, not two digits first,
      // a letter last.
      {"R:1 @:F6FBB.FRA.EU", "F6FBB.FRA.EU"},
      {"R:1 @:K1A", "K1A"},
      {"R:1 @:4X4AB.ISR.AS", "4X4AB.ISR.AS"},
      {"R:1 @:9A1AAA", "9A1AAA"},
      // Exactly 31 characters, parts of exactly 6.
      {"R:1 @:QQ0RMT.#NRWAB.DEUAB.EUAB.ABCDEF", "QQ0RMT.#NRWAB.DEUAB.EUAB.ABCDEF"},
      // No address.
      {"R:261224/0333Z", ""},
      {"R:261224/0333Z #:101 [Testville] $:101_QQ0RMT", ""},
      {"R:261224/0333Z @", ""},
      {"R:261224/0333Z @:", ""},
      {"R:261224/0333Z @: QQ0RMT", ""},
      {"R:261224/0333Z @ QQ0RMT", ""},
      {"", ""},
      // Too long, or a part too long or empty.
      {"R:1 @:QQ0RMT.#NRWAB.DEUAB.EUAB.ABCDEFG", ""},  // 32 characters
      {"R:1 @:QQ0RMTX.#NRW.DEU.EU", ""},               // 7 characters in the first part
      {"R:1 @:QQ0RMT.#NRWDEU.EU", ""},                 // 7 characters in the second
      {"R:1 @:QQ0RMT..EU", ""},
      {"R:1 @:QQ0RMT.", ""},
      {"R:1 @:.QQ0RMT", ""},
      // A first part that is no call sign.
      {"R:1 @:WW", ""},
      {"R:1 @:EU", ""},
      {"R:1 @:#NRW.DEU.EU", ""},
      {"R:1 @:QQRMT.EU", ""},     // no digit
      {"R:1 @:Q1234A", ""},       // three digits
      {"R:1 @:12ABC", ""},        // two digits first
      {"R:1 @:QQ0RM1", ""},       // a digit last
      {"R:1 @:QQ0RMT-1.EU", ""},  // a "-" in the call sign
      {"R:1 @:261224", ""},
      // Hostile lines: whatever follows the cut never reaches the send line.
      {"R:1 @:QQ0RMT<QQ9ZZ", "QQ0RMT"},
      {"R:1 @:QQ0RMT @ QQ9ZZ < KIVLO", "QQ0RMT"},
      {"R:1 @:QQ0RMT\tQQ9ZZ", "QQ0RMT"},
      {std::string("R:1 @:QQ0RMT\0QQ9ZZ", 19), "QQ0RMT"},
      {"R:1 @:QQ0RMT\x1a.EU", "QQ0RMT"},
      {"R:1 @:QQ0RMT/EX", "QQ0RMT"},
      {"R:1 @:<QQ0RMT", ""},
      {"R:1 @:::QQ0RMT", ""},
      {"R:1 @:$x%d.EU", ""},
      {"R:1 @:QQ0RMT\xe9.EU", "QQ0RMT"},
  };
  for (const AddressCase& c : cases) {
    EXPECT_EQ(std::string(routeAddress(c.line).view()), c.address) << "line '" << c.line << "'";
  }
}

TEST(ReplyRoute, AnAddressNeverCarriesWhatChangesTheSendLine) {
  // Every byte value after "@:", alone and inside a good address.
  for (int byte = 0; byte < 256; ++byte) {
    std::string c(1, static_cast<char>(byte));
    for (const std::string& line :
         {"R:1 @:" + c, "R:1 @:QQ0" + c + "RMT.EU", "R:1 @:QQ0RMT" + c + "EU"}) {
      std::string address(routeAddress(line).view());
      ASSERT_LE(address.size(), 31u) << "byte " << byte;
      for (char a : address) {
        bool allowed =
            (a >= 'A' && a <= 'Z') || (a >= '0' && a <= '9') || a == '#' || a == '-' || a == '.';
        ASSERT_TRUE(allowed) << "byte " << static_cast<int>(static_cast<unsigned char>(a))
                             << " in the address of " << byte;
      }
    }
  }
}

// The origin line: the last line of the block of R: lines that opens the body.
struct OriginCase {
  std::string name;
  std::vector<std::string> body;
  std::string origin;
};

TEST(ReplyRoute, OriginLineIsTheLastOfTheOpeningBlock) {
  const OriginCase cases[] = {
      {"a local request", {"qq1aa", "qq2bb"}, ""},
      {"an empty body", {}, ""},
      {"one R: line", {"R:2 @:QQ0RMT", "", "qq1aa"}, "R:2 @:QQ0RMT"},
      {"several, newest first",
       {"R:3 @:QQ0NEW", "R:2 @:QQ0MID", "R:1 @:QQ0OLD", "", "qq1aa"},
       "R:1 @:QQ0OLD"},
      {"r: in lower case", {"r:2 @:QQ0RMT"}, "r:2 @:QQ0RMT"},
      {"R: lines later in the body", {"qq1aa", "R:2 @:QQ0RMT"}, ""},
      {"after an empty line", {"", "R:2 @:QQ0RMT"}, ""},
      {"a second block later", {"R:2 @:QQ0RMT", "", "R:1 @:QQ0FAR"}, "R:2 @:QQ0RMT"},
      {"a malformed last line still ends the block",
       {"R:2 @:QQ0RMT", "R:1 @:bad address"},
       "R:1 @:bad address"},
  };
  for (const OriginCase& c : cases) {
    RequestState state;
    for (const std::string& line : c.body) processBodyLine(state, BoundedString<200>(line));
    EXPECT_EQ(std::string(state.originLine.view()), c.origin) << c.name;
  }
}

}  // namespace
