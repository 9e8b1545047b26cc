// The sort in bounded memory of dxdb: entries in order of their keys whatever the memory and the
// number of runs (in memory, one merge, merges of merges), payloads kept with their keys, and no
// file left in the scratch directory.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/scratch.h"
#include "tools/external_sort.h"

namespace {

// Each case sorts the same kind of random entries twice, once through the sorter and once with
// std::sort in memory, and compares the two lists whole, so a lost, doubled or misplaced payload
// fails it.
TEST(ExternalSort, GivesEveryEntryInOrderOfKeysWhateverTheMemory) {
  struct Case {
    const char* what;
    std::size_t memory;
    int entries;
  };
  // A key and its payload average about 25 bytes, so 1000 entries come to some 25 KB, over six
  // times 4096, and 20000 to about 500 times 1024.
  const Case cases[] = {
      {"nothing", 4096, 0},
      {"all in memory", 1 << 20, 1000},
      {"a few runs, one merge", 4096, 1000},
      {"more runs than one merge takes", 1024, 20000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    scratch.makeDirectory("sort");
    int directory = ::open(scratch.path("sort").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(directory, 0);
    std::mt19937 random(7);
    std::vector<std::pair<std::string, std::string>> expected;
    {
      ExternalSorter sorter(6, c.memory, directory);
      for (int i = 0; i < c.entries; ++i) {
        std::string key(6, '\0');
        for (char& k : key) k = static_cast<char>(random() % 4);  // many equal leading bytes
        // The last two bytes hold the low 16 bits of i (300 gives 1 and 44), so no two of at most
        // 20000 keys are equal and the expected order doesn't hang on how std::sort treats ties.
        key[4] = static_cast<char>(i >> 8);
        key[5] = static_cast<char>(i);
        std::string payload(random() % 40, static_cast<char>('a' + i % 26));
        expected.emplace_back(key, payload);
        ASSERT_TRUE(sorter.add(reinterpret_cast<const unsigned char*>(key.data()), payload));
      }
      // Bytes compare as unsigned: where char is signed, a last byte of 200 would otherwise sort
      // before 0.
      std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
        return std::lexicographical_compare(
            a.first.begin(), a.first.end(), b.first.begin(), b.first.end(), [](char x, char y) {
              return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
            });
      });
      std::vector<std::pair<std::string, std::string>> got;
      ASSERT_TRUE(sorter.finish([&](const unsigned char* key, std::string_view payload) {
        got.emplace_back(std::string(reinterpret_cast<const char*>(key), 6), std::string(payload));
        return true;
      }));
      EXPECT_EQ(sorter.entries(), static_cast<std::uint64_t>(c.entries));
      EXPECT_TRUE(got == expected);
    }
    ::close(directory);
    // Looked at once the sorter is destroyed, so its own clean-up counts too.
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path("sort")));
  }
}

TEST(ExternalSort, StopsWhereTheVisitorSays) {
  Scratch scratch;
  int directory = ::open(scratch.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  ExternalSorter sorter(2, 512, directory);
  for (int i = 0; i < 500; ++i) {
    // High byte first, so that byte order is the order of the numbers: 499 is 1, 243.
    unsigned char key[2] = {static_cast<unsigned char>(i >> 8), static_cast<unsigned char>(i)};
    ASSERT_TRUE(sorter.add(key, "x"));
  }
  int seen = 0;
  // The tenth call returns false. finish then returns false as it does for a failure, and only
  // failedError() being 0 tells the two apart.
  EXPECT_FALSE(sorter.finish([&](const unsigned char*, std::string_view) { return ++seen < 10; }));
  EXPECT_EQ(seen, 10);
  EXPECT_EQ(sorter.failedError(), 0);
  ::close(directory);
}

}  // namespace
