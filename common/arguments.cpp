#include "common/arguments.h"

namespace {

int keptCount = 0;
char** keptValues = nullptr;

bool isSeparator(unsigned char c) { return c <= ' '; }

// Walks the argument text: argv[1..] with one blank between each two.
class ArgumentText {
 public:
  ArgumentText() : cursor_(keptCount > 1 ? keptValues[1] : "") {}

  // The next byte, or -1 at the end of the text.
  int next() {
    if (*cursor_ != '\0') return static_cast<unsigned char>(*cursor_++);
    if (++index_ >= keptCount) {
      index_ = keptCount;
      return -1;
    }
    cursor_ = keptValues[index_];
    return ' ';
  }

 private:
  int index_ = 1;
  const char* cursor_;
};

// Where the last walk for an argument stopped: right after that argument, `seen` arguments
// passed. A walk for a later argument goes on from there, so that taking the arguments one after
// another reads the text once.
struct WalkPlace {
  ArgumentText text;
  int seen = 0;
};
WalkPlace lastWalk;

// Walks the arguments up to the one numbered `wanted` (1 for the first; 0 walks them all),
// copying only that one into `value`. Returns how many arguments it passed, that one included.
int walkArguments(int wanted, BoundedStringBase* value) {
  WalkPlace place;
  if (wanted > lastWalk.seen) place = lastWalk;
  bool inside = false;
  for (int c = place.text.next(); c >= 0; c = place.text.next()) {
    if (isSeparator(static_cast<unsigned char>(c))) {
      if (inside && place.seen == wanted) break;
      inside = false;
      continue;
    }
    if (!inside) {
      inside = true;
      ++place.seen;
    }
    if (place.seen == wanted) value->append(static_cast<char>(c));
  }
  if (wanted > 0) lastWalk = place;
  return place.seen;
}

}  // namespace

void keepArguments(int argc, char** argv) {
  keptCount = argc;
  keptValues = argv;
  lastWalk = WalkPlace{};
}

int argumentCount() { return walkArguments(0, nullptr); }

BoundedString<255> argument(int position) {
  BoundedString<255> result;
  if (position >= 1) walkArguments(position, &result);
  return result;
}

int passedArgumentCount() { return keptCount > 1 ? keptCount - 1 : 0; }

std::string_view passedArgument(int position) {
  if (position < 1 || position >= keptCount) return {};
  return keptValues[position];
}
