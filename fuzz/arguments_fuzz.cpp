// The argument text: the input split at NUL bytes into argv[1..], through keepArguments,
// argumentCount and argument.
//
// The count and every argument must match the reference split exactly: argv[1..] joined by
// single blanks, split at bytes 0 to 32, each argument cut to 255 bytes. Always: an argument is
// not empty and holds no byte from 0 to 32; an argument beyond the count is empty; a call sign
// taken from an argument holds at most 7 bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "common/arguments.h"
#include "database/dx_database.h"
#include "fuzz/model.h"
#include "fuzz/support.h"

using fuzz::quoted;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> values{"program"};
  for (std::size_t start = 0;;) {
    std::size_t nul = bytes.find('\0', start);
    values.emplace_back(
        bytes.substr(start, nul == std::string_view::npos ? std::string_view::npos : nul - start));
    if (nul == std::string_view::npos) break;
    start = nul + 1;
  }
  if (size == 0) values.pop_back();  // no argument at all
  std::vector<char*> argv;
  for (std::string& value : values) argv.push_back(value.data());
  argv.push_back(nullptr);
  keepArguments(static_cast<int>(values.size()), argv.data());

  std::vector<std::string> expected = model::splitArguments(values);
  int count = argumentCount();
  FUZZ_REQUIRE(
      count == static_cast<int>(expected.size()),
      "argumentCount " + std::to_string(count) + ", expected " + std::to_string(expected.size()));
  // Each call walks the whole text, so the positions checked are the first 64 and the last few.
  for (int position = 1; position <= count + 2; ++position) {
    if (position > 64 && position < count - 2) position = count - 2;
    BoundedString<255> value = argument(position);
    if (position > count) {
      FUZZ_REQUIRE(value.empty(),
                   "argument " + std::to_string(position) + " beyond the count: " + quoted(value));
      continue;
    }
    const std::string& want = expected[static_cast<std::size_t>(position - 1)];
    FUZZ_REQUIRE(value.view() == want, "argument " + std::to_string(position) + " " +
                                           quoted(value) + ", expected " + quoted(want));
    FUZZ_REQUIRE(!value.empty(), "argument " + std::to_string(position) + " is empty");
    for (char c : value.view())
      FUZZ_REQUIRE(static_cast<unsigned char>(c) > 32, "separator inside " + quoted(value));
    CallSign call(value);
    FUZZ_REQUIRE(call.view() == std::string_view(want).substr(0, 7), "call sign " + quoted(call));
  }
  keepArguments(0, nullptr);
  return 0;
}
