// dx end to end: the worked example, byte for byte.
#include <gtest/gtest.h>

#include "tests/support/scratch.h"

namespace {

const std::string kBanner = "DX 1.0 - DX information from the KIVLO database\r\n";

TEST(DxExample, FoundThenMissingWithTheOpenLineRule) {
  Scratch scratch;
  scratch.buildDatabase("db", "QQ1AA Example text|second line\n");
  scratch.write("kivlo.cfg", scratch.path("db") + "\r\n");
  // The first four arguments are not looked up; call signs start at the fifth. The lower-case
  // qq1aa finds QQ1AA, and the bar in its text becomes a line end.
  RunResult result = scratch.run("dx", {"a", "b", "c", "d", "qq1aa", "QQ2BB"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "\r\n" + kBanner +
                               "\r\nInfo on: QQ1AA\r\nExample text\r\nsecond line\r\n" + kBanner +
                               "\r\nQQ2BB - not found.\r\n\r\n");
}

}  // namespace
