// Words as users write call signs: what askedWord takes off, and which words look like call
// signs.
#include "database/call_sign_word.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The table fixes the order of the two steps: trailing punctuation goes first, then at most one
// "-" with one or two digits. "DL5A-1." becomes "DL5A-1" and then "DL5A", while "DL5A-1-2" stops
// at "DL5A-1". Letter case is kept.
TEST(CallSignWord, AskedWordTakesOffPunctuationAndSsid) {
  const std::pair<std::string, std::string> cases[] = {
      {"W1AW", "W1AW"},
      {"W1AW.", "W1AW"},
      {"3b8cw?", "3b8cw"},
      {"9M2TO,", "9M2TO"},
      {"W1AW!;:", "W1AW"},  // any number of them
      {"dl5a-1", "dl5a"},
      {"DL5A-15", "DL5A"},
      {"DL5A-1.", "DL5A"},  // the punctuation first, then the SSID
      {"DL5A-123", "DL5A-123"},
      {"DL5A-", "DL5A-"},
      {"DL5A-X", "DL5A-X"},
      {"-1", "-1"},  // nothing before the "-"
      {"A-1", "A"},
      {"DL5A-1-2", "DL5A-1"},  // one SSID only
      {"?", ""},
      {"...", ""},
      {"", ""},
      {".W1AW", ".W1AW"},  // only at the end
      {"W1AW/P.", "W1AW/P"},
      {"W1AW)", "W1AW)"},
  };
  for (const auto& [word, asked] : cases) {
    // The quotes keep an empty word visible in a failure message.
    EXPECT_EQ(std::string(askedWord(word)), asked) << "word '" << word << "'";
  }
}

// A single digit and letter are enough, as in "K1", and a part beside a slash may lack a digit, as
// in "F/DL8LR".
TEST(CallSignWord, LooksLikeCallSign) {
  const char* const calls[] = {"W1AW",    "3B8CW", "9M2TO",  "DL5A",        "3b8/ok1bil", "F/DL8LR",
                               "QQ1AA/P", "K1",    "2E0ABC", "VP2V/W1AW/P", "1ST"};
  for (const char* word : calls) EXPECT_TRUE(looksLikeCallSign(word)) << word;
  // "DL5A-1" and "W1AW." fail here, so such words pass only after askedWord has trimmed them.
  const char* const others[] = {"",      "DX",    "HELP",    "IOTA",      "73",     "Please",
                                "/EX",   "W1AW/", "/W1AW",   "W1AW//P",   "QQ1 AA", "DL5A-1",
                                "W1AW.", "R:12",  "QQ2\x7f", "DL5-Q\xe9", "/"};
  for (const char* word : others) EXPECT_FALSE(looksLikeCallSign(word)) << word;
}

// This test is stricter than looksLikeCallSign: "K1" passes there but fails here, having no letter
// after its digit.
TEST(CallSignWord, BbsCallSign) {
  const char* const calls[] = {"QQ0BBS", "F6FBB", "QQ1AA", "K1A", "2E0ABC"};
  for (const char* word : calls) EXPECT_TRUE(isBbsCallSign(word)) << word;
  // "QQ0BBSX" has four letters after the digit, one more than the longest accepted ending.
  const char* const others[] = {"K1",     "QQ0BBSX", "22ABC", "W1AW1", "QQ123A",
                                "QQ1/AA", "QQ0BB.",  "QQBBS", "",      "Q1-AA"};
  for (const char* word : others) EXPECT_FALSE(isBbsCallSign(word)) << word;
}

}  // namespace
