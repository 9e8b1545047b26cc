/*
 * Trims a typed word and judges its shape by its characters alone, with no database lookup. The
 * strict test builds on the loose one, and neither trims, so "W1AW." fails both until askedWord
 * has run.
 */
#include "database/call_sign_word.h"

#include "common/ascii.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isTrailingPunctuation(char c) {
  return c == '.' || c == ',' || c == '?' || c == '!' || c == ';' || c == ':';
}

}  // namespace

std::string_view askedWord(std::string_view word) {
  while (!word.empty() && isTrailingPunctuation(word.back())) word.remove_suffix(1);
  // "-" and one or two digits, with something before the "-".
  std::size_t digits = 0;
  while (digits < word.size() && digits < 3 && isDigit(word[word.size() - 1 - digits])) ++digits;
  if (digits >= 1 && digits <= 2 && word.size() > digits + 1 &&
      word[word.size() - 1 - digits] == '-') {
    word.remove_suffix(digits + 1);
  }
  return word;
}

bool looksLikeCallSign(std::string_view word) {
  bool letter = false;
  bool digit = false;
  bool partOpen = false;  // the current part has a character
  for (char c : word) {
    if (c == '/') {
      if (!partOpen) return false;  // at the start, or after another "/"
      partOpen = false;
      continue;
    }
    if (ascii::isLetter(c)) {
      letter = true;
    } else if (isDigit(c)) {
      digit = true;
    } else {
      return false;
    }
    partOpen = true;
  }
  // An open part is required here, so an empty word and "W1AW/" both fail.
  return partOpen && letter && digit;
}

bool isBbsCallSign(std::string_view word) {
  // At least 3 characters also keeps the indexing below in range.
  if (!looksLikeCallSign(word) || word.size() < 3 || word.size() > 6) return false;
  if (isDigit(word[0]) && isDigit(word[1])) return false;
  if (!ascii::isLetter(word.back())) return false;
  int digits = 0;
  for (char c : word) {
    if (c == '/') return false;
    if (isDigit(c)) ++digits;
  }
  // looksLikeCallSign already ensured one digit, so only the upper limit remains.
  return digits <= 2;
}
