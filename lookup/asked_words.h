// The words a dx command line asks for: the arguments from the fifth on, each split at commas
// (as kivlo splits a title), and each piece as askedWord (database/call_sign_word.h) gives it,
// without the punctuation after it and its SSID. Pieces that are left empty ask for nothing.
#pragma once

#include "common/bounded_string.h"

class AskedWords {
 public:
  AskedWords();
  // The next word, in the order of the command line; false after the last.
  bool next(BoundedString<255>& word);

 private:
  int count_;     // the number of arguments
  int position_;  // the argument whose pieces are being taken, or the one before the next
  BoundedString<255> argument_;
  std::size_t pieceStart_ = 0;
  bool pieces_ = false;  // argument_ has pieces left from pieceStart_ on
};
