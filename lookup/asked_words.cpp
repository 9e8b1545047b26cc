/*
 * A cursor of argument number and offset is kept between calls, so each call to next resumes just
 * after the last comma taken.
 */
#include "lookup/asked_words.h"

#include "common/arguments.h"
#include "database/call_sign_word.h"

namespace {
constexpr int kFirstCallSignArgument = 5;
}  // namespace

// One below the first call sign argument, because next raises position_ before it fetches.
AskedWords::AskedWords() : count_(argumentCount()), position_(kFirstCallSignArgument - 1) {}

bool AskedWords::next(BoundedString<255>& word) {
  for (;;) {
    if (!pieces_) {
      if (position_ >= count_) return false;
      argument_ = argument(++position_);
      pieceStart_ = 0;
      pieces_ = true;
    }
    std::string_view text = argument_;
    std::size_t comma = text.find(',', pieceStart_);
    std::size_t end = comma == std::string_view::npos ? text.size() : comma;
    std::string_view piece(text.data() + pieceStart_, end - pieceStart_);
    // With no comma left this piece is the argument's last: "A,,B" gives "A", skips the empty
    // piece, then gives "B".
    if (comma == std::string_view::npos) {
      pieces_ = false;
    } else {
      pieceStart_ = comma + 1;
    }
    piece = askedWord(piece);
    if (piece.empty()) continue;
    word = piece;
    return true;
  }
}
