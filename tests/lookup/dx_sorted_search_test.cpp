// dx end to end on sorted ranges: the binary search of a range whose index file carries the
// sorted mark gives the bytes of the scan of the same range without the mark, on generated
// databases. Each database is written twice, the same dx.dat with the index files marked and
// unmarked, and every lookup runs against both: reports, fatal errors and their report lines,
// diagnostic lines and exit statuses must be the same. The ranges include ones that run past the
// end of dx.dat or start beyond it, and dx.dat files that end in an incomplete record.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/support/dx_e2e.h"

namespace {

using namespace dxe2e;

// One prefix of a generated database: its call signs in ascending byte order, each with its
// number of records.
struct Prefix {
  std::string name;
  std::vector<std::pair<std::string, int>> calls;
};

// Call signs of `prefix` with suffixes of 0 to 7 - prefix length characters (so the prefix
// itself, and call signs that begin other call signs, occur), sorted and without repeats.
std::vector<std::string> callSignsOf(const std::string& prefix, int count, std::mt19937& random) {
  static const std::string kCharacters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ/";
  std::set<std::string> calls;
  const int room = 7 - static_cast<int>(prefix.size());
  while (static_cast<int>(calls.size()) < count) {
    std::string call = prefix;
    int length = static_cast<int>(random() % (room + 1));
    for (int i = 0; i < length; ++i) call += kCharacters[random() % kCharacters.size()];
    calls.insert(call);
  }
  return {calls.begin(), calls.end()};
}

// A database: the prefixes in order, their records one after another, each text naming its
// record number.
struct Generated {
  std::vector<Prefix> prefixes;
  std::vector<std::string> records;
  std::vector<std::pair<int, int>> ranges;  // each prefix's first and last record
};

Generated generate(unsigned seed) {
  std::mt19937 random(seed);
  // Ranges from one record to several read blocks of the scan (412 records each), on both sides
  // of the search's last read (24 records and the run after them). The prefixes are in byte
  // order, so that all of dx.dat is sorted and so is every range of it, also one that spans
  // several prefixes.
  const std::vector<std::pair<std::string, int>> sizes = {
      {"DL1", 500}, {"K1", 200}, {"QQ", 1},   {"QR", 7}, {"QS", 25},
      {"QT", 40},   {"QU", 300}, {"QV", 300}, {"QW", 3}, {"VE3Q", 200},
  };
  Generated g;
  for (const auto& [name, callCount] : sizes) {
    Prefix prefix{name, {}};
    int first = static_cast<int>(g.records.size());
    for (const std::string& call : callSignsOf(name, callCount, random)) {
      int records = 1 + static_cast<int>(random() % 4);
      prefix.calls.emplace_back(call, records);
      for (int i = 0; i < records; ++i)
        g.records.push_back(rawRecord(call, "r" + std::to_string(g.records.size()) + "|"));
    }
    g.ranges.emplace_back(first, static_cast<int>(g.records.size()) - 1);
    g.prefixes.push_back(std::move(prefix));
  }
  return g;
}

// The call signs to look up in `prefix`: all of its own, and for each a few that are not there,
// just below and just above it in byte order, and a longer one that begins with it.
std::vector<std::string> queriesOf(const Prefix& prefix) {
  std::set<std::string> have;
  for (const auto& [call, count] : prefix.calls) have.insert(call);
  std::vector<std::string> out;
  auto miss = [&](const std::string& call) {
    if (call.size() >= prefix.name.size() && call.size() <= 7 && have.count(call) == 0 &&
        call.compare(0, prefix.name.size(), prefix.name) == 0)
      out.push_back(call);
  };
  for (const auto& [call, count] : prefix.calls) {
    out.push_back(call);
    std::string below = call;
    if (below.size() > prefix.name.size()) {
      below.back() = static_cast<char>(below.back() - 1);
      miss(below);
    }
    std::string above = call;
    above.back() = static_cast<char>(above.back() + 1);
    miss(above);
    miss(call + "0");
  }
  miss(prefix.name + "!");      // below every suffix that begins with a digit or a letter
  miss(prefix.name + "ZZZZZ");  // above them
  return out;
}

// The index files of `g`: each range as given by `rangeOf`, with or without the mark.
std::map<std::string, std::string> indexFiles(
    const Generated& g, bool marked,
    const std::function<std::pair<long long, long long>(std::size_t)>& rangeOf) {
  std::map<std::string, std::string> files;
  for (std::size_t i = 0; i < g.prefixes.size(); ++i) {
    const std::string& name = g.prefixes[i].name;
    auto [first, last] = rangeOf(i);
    files[name.substr(0, 1) + "/" + name + ".idx"] =
        std::to_string(first) + "\r\n" + std::to_string(last) + (marked ? " sorted\r\n" : "\r\n");
  }
  return files;
}

struct Variant {
  std::string name;
  // The range of prefix i, from its true one; the last prefix's is the one that meets the end
  // of dx.dat.
  std::function<std::pair<long long, long long>(const Generated&, std::size_t)> range;
  int tailBytes;  // bytes of one more record of the last call sign at the end of dx.dat
};

std::pair<long long, long long> exact(const Generated& g, std::size_t i) { return g.ranges[i]; }

const Variant kVariants[] = {
    {"the ranges as written", exact, 0},
    {"the last range runs past the end of dx.dat",
     [](const Generated& g, std::size_t i) -> std::pair<long long, long long> {
       auto r = g.ranges[i];
       return {r.first, i + 1 == g.ranges.size() ? r.second + 100 : r.second};
     },
     0},
    {"every range runs far past the end of dx.dat, or to the largest record number",
     [](const Generated& g, std::size_t i) -> std::pair<long long, long long> {
       return {g.ranges[i].first, i % 2 == 0 ? 20000000 : 2147483647};
     },
     0},
    {"ranges that cover half of their prefix, or two prefixes",
     [](const Generated& g, std::size_t i) -> std::pair<long long, long long> {
       auto r = g.ranges[i];
       if (i % 3 == 0) return {r.first, (r.first + r.second) / 2};
       if (i % 3 == 1) return {(r.first + r.second) / 2, r.second};
       return {r.first, i + 1 < g.ranges.size() ? g.ranges[i + 1].second : r.second};
     },
     0},
    {"empty, negative and beyond-the-end ranges",
     [](const Generated& g, std::size_t i) -> std::pair<long long, long long> {
       auto r = g.ranges[i];
       long long end = static_cast<long long>(g.records.size());
       switch (i % 4) {
         case 0:
           return {r.second, r.first - 1};
         case 1:
           return {-1, r.second};
         case 2:
           return {end, end + 10};
         default:
           return {-2147483647 - 1, 2147483647};
       }
     },
     0},
    {"dx.dat ends in an incomplete record inside the last range",
     [](const Generated& g, std::size_t i) -> std::pair<long long, long long> {
       auto r = g.ranges[i];
       return {r.first, i + 1 == g.ranges.size() ? r.second + 1 : r.second};
     },
     100},
    {"dx.dat ends in an incomplete record of one byte, the last range past it",
     [](const Generated& g, std::size_t i) -> std::pair<long long, long long> {
       auto r = g.ranges[i];
       return {r.first, i + 1 == g.ranges.size() ? r.second + 5 : r.second};
     },
     1},
    {"dx.dat ends in an incomplete record after the last range", exact, 158},
};

TEST(DxSortedSearch, GivesTheBytesOfTheScanOnGeneratedDatabases) {
  for (unsigned seed : {1u, 2u, 3u}) {
    const Generated g = generate(seed);
    for (const Variant& variant : kVariants) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", " + variant.name);
      Scratch scratch;
      std::vector<std::string> records = g.records;
      bool incomplete = variant.tailBytes > 0;
      if (incomplete) {
        const std::string& lastCall = g.prefixes.back().calls.back().first;
        records.push_back(rawRecord(lastCall, "cut").substr(0, variant.tailBytes));
      }
      auto rangeOf = [&](std::size_t i) { return variant.range(g, i); };
      writeRawDatabase(scratch, "marked", records, indexFiles(g, true, rangeOf));
      writeRawDatabase(scratch, "plain", records, indexFiles(g, false, rangeOf));
      scratch.write("marked/kivlo.cfg", scratch.path("marked") + "\r\n");
      scratch.write("plain/kivlo.cfg", scratch.path("plain") + "\r\n");

      // One run per prefix with all its call signs; where dx.dat ends in an incomplete record,
      // one run per call sign of the ranges that reach it, as such a run ends at the first
      // lookup that meets it.
      std::vector<std::vector<std::string>> runs;
      for (std::size_t i = 0; i < g.prefixes.size(); ++i) {
        std::vector<std::string> queries = queriesOf(g.prefixes[i]);
        auto [first, last] = variant.range(g, i);
        if (incomplete && last >= static_cast<long long>(g.records.size())) {
          // A sample, with every call sign near the end of the range.
          for (std::size_t q = 0; q < queries.size(); ++q) {
            if (q % 20 == 0 || q + 8 >= queries.size()) runs.push_back({queries[q]});
          }
        } else {
          runs.push_back(queries);
        }
      }
      RunOptions inMarked;
      inMarked.directory = "marked";
      RunOptions inPlain;
      inPlain.directory = "plain";
      int fatal = 0;
      for (const std::vector<std::string>& callSigns : runs) {
        RunResult marked = runDx(scratch, callSigns, inMarked);
        RunResult plain = runDx(scratch, callSigns, inPlain);
        ASSERT_EQ(marked.status, plain.status) << "from " << callSigns.front();
        ASSERT_EQ(marked.output, plain.output) << "from " << callSigns.front();
        // The diagnostic lines name the database directory, the only difference.
        std::string errors = marked.errors;
        for (std::size_t at; (at = errors.find("/marked/")) != std::string::npos;)
          errors.replace(at, 8, "/plain/");
        ASSERT_EQ(errors, plain.errors) << "from " << callSigns.front();
        if (plain.status != 0) ++fatal;
      }
      // The incomplete record is met where a range reaches it, and only there.
      if (variant.tailBytes == 158) {
        EXPECT_EQ(fatal, 0);
      } else if (incomplete) {
        EXPECT_GT(fatal, 0);
      }
    }
  }
}

}  // namespace
