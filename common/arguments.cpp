#include "common/arguments.h"

namespace {

int keptCount = 0;
char** keptValues = nullptr;

bool isSeparator(unsigned char c) { return c <= ' '; }

// Walks the argument text: argv[1..] with one blank between each two.
class ArgumentText {
 public:
  // The next byte, or -1 at the end of the text.
  int next() {
    while (index_ < keptCount) {
      const char* value = keptValues[index_];
      if (value[offset_] != '\0') return static_cast<unsigned char>(value[offset_++]);
      ++index_;
      offset_ = 0;
      if (index_ < keptCount) return ' ';
    }
    return -1;
  }

 private:
  int index_ = 1;
  int offset_ = 0;
};

// Calls `visit` with each argument in order until it returns false.
template <typename Visit>
void forEachArgument(Visit visit) {
  ArgumentText text;
  BoundedString<255> current;
  bool inside = false;
  for (int c = text.next();; c = text.next()) {
    if (c >= 0 && !isSeparator(static_cast<unsigned char>(c))) {
      current.append(static_cast<char>(c));
      inside = true;
      continue;
    }
    if (inside && !visit(current)) return;
    current.clear();
    inside = false;
    if (c < 0) return;
  }
}

}  // namespace

void keepArguments(int argc, char** argv) {
  keptCount = argc;
  keptValues = argv;
}

int argumentCount() {
  int count = 0;
  forEachArgument([&](const BoundedStringBase&) {
    ++count;
    return true;
  });
  return count;
}

BoundedString<255> argument(int position) {
  BoundedString<255> result;
  int seen = 0;
  forEachArgument([&](const BoundedStringBase& value) {
    if (++seen < position) return true;
    result = value;
    return false;
  });
  return result;
}
