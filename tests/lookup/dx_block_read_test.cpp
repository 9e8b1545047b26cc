// dx end to end: scans whose ranges meet the edges of the scan's read blocks of 412 records
// (65,508 bytes). Each record's text names its record number, so that the report shows exactly
// which records were written; the reports are those of reading one record at a time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/dx_e2e.h"

namespace {

using namespace dxe2e;

constexpr int kBlock = 412;

struct Run {
  std::string callSign;
  int count;
};

// dx.dat of `runs`, record after record, and then the first `tailBytes` bytes of one more
// record of the last run's call sign (none when 0).
std::vector<std::string> records(const std::vector<Run>& runs, int tailBytes = 0) {
  std::vector<std::string> out;
  for (const Run& run : runs) {
    for (int i = 0; i < run.count; ++i) {
      out.push_back(rawRecord(run.callSign, "r" + std::to_string(out.size()) + "|"));
    }
  }
  if (tailBytes > 0) out.push_back(rawRecord(runs.back().callSign, "cut").substr(0, tailBytes));
  return out;
}

// The found blocks of records first to last, all of `callSign`.
std::string found(const std::string& callSign, int first, int last) {
  std::string report;
  for (int n = first; n <= last; ++n)
    report += "\r\nInfo on: " + callSign + "\r\nr" + std::to_string(n) + "\r\n";
  return report;
}

struct Lookup {
  std::string callSign;
  std::string report;  // what the lookup writes after the banner line
};

struct BlockCase {
  std::string name;
  std::vector<Run> runs;
  int tailBytes;
  std::string index;  // idx/Q/QQ.idx, for every call sign of these cases
  std::vector<Lookup> lookups;
  int fatal;  // 0, or the fatal error number that follows the last lookup's report
};

TEST(DxBlockRead, ScansAcrossBlockEdges) {
  const BlockCase cases[] = {
      {"a run across the first block edge",
       {{"QQ0AA", 405}, {"QQ1AA", 10}, {"QQ2AA", 600}},
       0,
       "0\r\n1014\r\n",
       {{"QQ1AA", found("QQ1AA", 405, 414)}, {"QQ2AA", found("QQ2AA", 415, 1014)}},
       0},
      {"a run that ends on a block's last record; the non-match opening the next block stops it",
       {{"QQ0AA", 402}, {"QQ1AA", 10}, {"QQ2AA", 1}, {"QQ1AA", 5}},
       0,
       "0\r\n417\r\n",
       {{"QQ1AA", found("QQ1AA", 402, 411)}},
       0},
      {"a run that starts a block and fills more than one",
       {{"QQ0AA", kBlock}, {"QQ1AA", 2 * kBlock + 3}, {"QQ2AA", 2}},
       0,
       "0\r\n2000\r\n",
       {{"QQ1AA", found("QQ1AA", kBlock, 3 * kBlock + 2)}, {"QQ9ZZ", notFound("QQ9ZZ")}},
       0},
      {"blocks are counted from the range's first record",
       {{"QQ0AA", 100}, {"QQ1AA", 900}},
       0,
       "100\r\n999\r\n",
       {{"QQ1AA", found("QQ1AA", 100, 999)}, {"QQ0AA", notFound("QQ0AA")}},
       0},
      {"the range's last record ends a run inside a block",
       {{"QQ1AA", 1000}},
       0,
       "0\r\n499\r\n",
       {{"QQ1AA", found("QQ1AA", 0, 499)}},
       0},
      {"the end of the data on a block edge, inside the range",
       {{"QQ0AA", kBlock - 1}, {"QQ1AA", 1}},
       0,
       "0\r\n5000\r\n",
       {{"QQ1AA", found("QQ1AA", kBlock - 1, kBlock - 1)}, {"QQ9ZZ", notFound("QQ9ZZ")}},
       0},
      {"the end of the data one record after a block edge",
       {{"QQ0AA", kBlock}, {"QQ1AA", 1}},
       0,
       "0\r\n5000\r\n",
       {{"QQ1AA", found("QQ1AA", kBlock, kBlock)}, {"QQ9ZZ", notFound("QQ9ZZ")}},
       0},
      {"a range that starts at or beyond the end of the data",
       {{"QQ1AA", kBlock}},
       0,
       "412\r\n900\r\n",
       {{"QQ1AA", notFound("QQ1AA")}},
       0},
      {"a one-record range on the data's last record",
       {{"QQ0AA", kBlock}, {"QQ1AA", 1}},
       0,
       "412\r\n412\r\n",
       {{"QQ1AA", found("QQ1AA", kBlock, kBlock)}},
       0},
      {"an incomplete record right after a block edge, reached by a run",
       {{"QQ0AA", 400}, {"QQ1AA", 12}},
       100,
       "0\r\n1000\r\n",
       {{"QQ0AA", found("QQ0AA", 0, 399)}, {"QQ1AA", found("QQ1AA", 400, 411)}},
       100},
      {"an incomplete record of one byte right after a block edge, reached by a miss",
       {{"QQ0AA", kBlock}},
       1,
       "0\r\n1000\r\n",
       {{"QQ9ZZ", ""}},
       100},
      {"an incomplete record inside the second block",
       {{"QQ0AA", 500}},
       158,
       "0\r\n1000\r\n",
       {{"QQ0AA", found("QQ0AA", 0, 499)}},
       100},
      {"an incomplete record after the range's last record is never reached",
       {{"QQ0AA", 400}, {"QQ1AA", 12}},
       100,
       "0\r\n411\r\n",
       {{"QQ1AA", found("QQ1AA", 400, 411)}, {"QQ9ZZ", notFound("QQ9ZZ")}},
       0},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    writeRawDatabase(scratch, "db", records(c.runs, c.tailBytes), {{"Q/QQ.idx", c.index}});
    writeConfig(scratch, scratch.path("db"));
    std::vector<std::string> callSigns;
    std::string output;
    for (const Lookup& lookup : c.lookups) {
      callSigns.push_back(lookup.callSign);
      output += group(lookup.report);
    }
    RunResult result = runDx(scratch, callSigns);
    if (c.fatal == 0) {
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.output, output);
    } else {
      expectFatal(result, output, c.fatal);
    }
  }
}

// Lookups whose ranges overlap, in every order, so that a block read by one lookup could serve
// the next: each lookup reads its own, and gives the report it gives alone.
TEST(DxBlockRead, NothingPassesFromOneLookupToTheNext) {
  Scratch scratch;
  writeRawDatabase(scratch, "db",
                   records({{"QQ0AA", 300}, {"QQ1AA", 300}, {"K1AA", 300}, {"K1BB", 300}}),
                   {{"Q/QQ.idx", "0\r\n599\r\n"}, {"K/K1.idx", "300\r\n1199\r\n"}});
  writeConfig(scratch, scratch.path("db"));
  const Lookup lookups[] = {
      {"QQ0AA", found("QQ0AA", 0, 299)},
      {"QQ1AA", found("QQ1AA", 300, 599)},
      {"K1AA", found("K1AA", 600, 899)},
      {"K1BB", found("K1BB", 900, 1199)},
  };
  const std::vector<std::vector<int>> orders = {
      {0, 1, 2, 3}, {3, 2, 1, 0}, {1, 1, 0, 0}, {2, 0, 3, 1, 2}};
  for (const std::vector<int>& order : orders) {
    std::vector<std::string> callSigns;
    std::string output;
    for (int i : order) {
      callSigns.push_back(lookups[i].callSign);
      output += group(lookups[i].report);
    }
    RunResult result = runDx(scratch, callSigns);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, output) << "order starting with " << callSigns[0];
  }
}

}  // namespace
