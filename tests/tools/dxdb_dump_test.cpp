// dxdb dump end to end: the source it writes, and the dump -> build round trip byte for byte.
#include <gtest/gtest.h>

#include "tests/tools/tools_support.h"

namespace {

// Builds `source` into db1, dumps it, builds the dump into db2: both trees must be the same
// bytes, both sound, and the second dump the same as the first.
void expectRoundTrip(const std::string& source) {
  Scratch scratch;
  scratch.buildDatabase("db1", source);
  FullRun first = runDxdb(scratch, {"dump", "db1"});
  ASSERT_EQ(first.status, 0) << first.errors;
  EXPECT_EQ(first.errors, "");
  scratch.buildDatabase("db2", first.output);
  auto built = treeSnapshot(scratch.path("db1"));
  EXPECT_EQ(treeSnapshot(scratch.path("db2")), built);
  EXPECT_GT(built.size(), 2u);
  FullRun second = runDxdb(scratch, {"dump", "db2"});
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.output, first.output);
  for (const char* db : {"db1", "db2"}) EXPECT_EQ(runDxdb(scratch, {"check", db}).status, 0) << db;
}

TEST(DxdbDump, RoundTripOfTheSampleIsByteIdentical) { expectRoundTrip(sampleSource()); }

TEST(DxdbDump, RoundTripOfAGeneratedDatabaseIsByteIdentical) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    expectRoundTrip(generatedSource(seed, 600));
  }
}

TEST(DxdbDump, WritesRecordsInRecordOrder) {
  Scratch scratch;
  // Built in prefix order: DL5 before K1 before QQ; the two QQ1AA records are kept together.
  scratch.buildDatabase("db",
                        "QQ1AA one|two\nK1ZZ  leading blank\nQQ3CC\nqq1aa second|\nDL5QQA x|y|\n");
  FullRun dump = runDxdb(scratch, {"dump", "db"});
  EXPECT_EQ(dump.status, 0);
  EXPECT_EQ(dump.output, "DL5QQA x|y|\nK1ZZ  leading blank\nQQ1AA one|two\nQQ1AA second|\nQQ3CC\n");
  EXPECT_EQ(dump.errors, "");
}

TEST(DxdbDump, LeavesOutWhatNoSourceLineCarriesAndSaysWhy) {
  Scratch scratch;
  writeBrokenDatabase(scratch, "db");
  FullRun dump = runDxdb(scratch, {"dump", "db"});
  EXPECT_EQ(dump.status, 1);
  // Length bytes above their fields are written as the lookup reads them: all 7 or 150 bytes.
  std::string wideInfo = "Information length 200" + std::string(150 - 22, '\0');
  EXPECT_EQ(
      dump.output,
      "QQ1AA First record of QQ1AA|\nQQ2BB Between the two runs|\nQQ1AA Second run of QQ1AA|\n"
      "QQ3CC Outside the range of QQ|\nQQ6FFXY Call-sign length 9|\nQQ7GG " +
          wideInfo +
          "\n"
          "K1ABC No index file for K1|\nDL5QQA The index holds 12abc|\nG4QQZ An empty range|\n"
          "VE3QQK The range runs past the end|\n");
  EXPECT_EQ(dump.errors,
            "dxdb: record 4, call sign \"qq4dd\", left out: its call sign holds a lower-case "
            "letter, which a build "
            "would upper-case\n"
            "dxdb: record 5, call sign \"QQ\\x0D5\", left out: its call sign holds a blank or a "
            "control byte\n"
            "dxdb: record 6, call sign \"\", left out: its call sign is empty\n"
            "dxdb: record 9, call sign \"QQ8HH\", left out: its information text holds a CR, LF or "
            "Ctrl-Z byte\n"
            "dxdb: record 14, the incomplete last record of dx.dat (40 bytes), left out\n");
  // The dump builds a sound database: the records the lookup could not reach are found again.
  scratch.buildDatabase("mended", dump.output);
  FullRun check = runDxdb(scratch, {"check", "mended"});
  EXPECT_EQ(check.status, 0) << check.output;
}

TEST(DxdbDump, AnUnreadableDatabaseExitsWithStatus2) {
  Scratch scratch;
  scratch.makeDirectory("db");
  FullRun dump = runDxdb(scratch, {"dump", "db"});
  EXPECT_EQ(dump.status, 2);
  EXPECT_EQ(dump.output, "");
  EXPECT_EQ(dump.errors, "dxdb: cannot open db/dx.dat: No such file or directory\n");
}

}  // namespace
