// Words as users write call signs, for the request server and the lookup command alike.
//
// A user writes "W1AW.", "3B8CW?", "9M2TO," or "DL5A-1" and means W1AW, 3B8CW, 9M2TO and DL5A:
// the punctuation after a word and the SSID are no part of the call sign. And among the words of
// a message, "Please", "DX", "info" and "73" are no call signs at all: only a word that looks
// like one is reported "not found" when the database does not hold it.
#pragma once

#include <string_view>

// `word` without what a user writes after a call sign: the characters . , ? ! ; : at its end,
// then an SSID, "-" and one or two digits, after at least one other character. "dl5a-1." gives
// "dl5a", "?" gives an empty word.
std::string_view askedWord(std::string_view word);

// Whether `word` looks like a call sign: parts of letters and digits (in either case), joined by
// single "/", with at least one letter and one digit in all. W1AW, 3B8CW, 3B8/OK1BIL, QQ1AA/P
// and 9M2TO do; DX, HELP, 73, /EX, DL5A-1 and QQ1 AA do not.
bool looksLikeCallSign(std::string_view word);

// Whether `word` is a call sign by the stricter rule the BBS applies to its users' and its own
// calls: it looks like a call sign, without "/", of 3 to 6 characters with one or two digits,
// not two digits at its start and a letter at its end.
bool isBbsCallSign(std::string_view word);
