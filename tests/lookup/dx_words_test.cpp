// dx end to end on the words users type: punctuation after a call sign and an SSID taken off,
// arguments split at commas, words that are no call signs reported only when the database holds
// them, long call signs asked for in full.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/dx_e2e.h"

namespace {

using namespace dxe2e;

std::string info(const std::string& call, const std::string& text) {
  return "\r\nInfo on: " + call + "\r\n" + text + "\r\n";
}

TEST(DxWords, CallSignsAsUsersTypeThem) {
  Scratch scratch;
  // The long calls as dxdb build --long-calls stores them.
  scratch.buildDatabase("db",
                        "W1AW ARRL headquarters|\n"
                        "3B8CW Mauritius|\n"
                        "9M2TO West Malaysia|\n"
                        "DL5A Op Alf|\n"
                        "HELP Type call signs after PG DX|\n"
                        "3B8/OK1 3B8/OK1BIL: QSL via OK1BIL|\n"
                        "VE7ACN/ VE7ACN/7: QSL direct|\n"
                        "VE7ACN/ VE7ACN/VE1: QSL via VE1XX|\n");
  writeConfig(scratch, scratch.path("db"));
  const std::string w1aw = group(info("W1AW", "ARRL headquarters"));
  const std::string cw = group(info("3B8CW", "Mauritius"));
  const std::string to = group(info("9M2TO", "West Malaysia"));
  const std::string dl5a = group(info("DL5A", "Op Alf"));
  const std::string allVe7acn =
      group(info("VE7ACN/", "VE7ACN/7: QSL direct") + info("VE7ACN/", "VE7ACN/VE1: QSL via VE1XX"));
  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::string output;
  } cases[] = {
      {"punctuation after a call sign", {"W1AW.", "3b8cw?", "9M2TO!"}, w1aw + cw + to},
      {"an SSID", {"dl5a-1", "DL5A-15,"}, dl5a + dl5a},
      {"one argument split at commas", {"9m2to,dl5a", ",w1aw,,3b8cw,"}, to + dl5a + w1aw + cw},
      {"a call sign not found is still told", {"QQ9ZZ.", "w1aw"}, group(notFound("QQ9ZZ")) + w1aw},
      {"words that are no call signs get nothing", {"Please", "DX", "info", "W1AW", "73"}, w1aw},
      {"a key the sysop stored is found",
       {"help?"},
       group(info("HELP", "Type call signs after PG DX"))},
      {"nothing found and no call sign: nothing at all", {"Please", "DX", "?", ","}, ""},
      {"a long call in full gets its own record alone",
       {"3b8/ok1bil", "VE7ACN/VE1"},
       group(info("3B8/OK1BIL", "QSL via OK1BIL")) + group(info("VE7ACN/VE1", "QSL via VE1XX"))},
      {"a long call without a record of its own gets all under its first 7",
       {"VE7ACN/VE3"},
       allVe7acn},
      {"a long call with no record at all", {"QQ1CDEFGH"}, group(notFound("QQ1CDEF"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult result = runDx(scratch, c.words);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, c.output);
  }
}

}  // namespace
