// dxdb check end to end: what it reports, and that what it says agrees with what dx then does.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/tools/tools_support.h"

namespace {

TEST(DxdbCheck, SampleDatabaseIsSound) {
  Scratch scratch;
  scratch.write("dx.txt", sampleSource());
  // Built as a sysop builds it: the test support's build changes every mode after, and the
  // stamp then no longer holds.
  ASSERT_EQ(scratch.run("dxdb", {"build", "dx.txt", "db"}).status, 0);
  RunResult result = scratch.run("dxdb", {"check", "db"});
  EXPECT_EQ(result.status, 0);
  // The summary names the database as the command line gave it: "db" here, the full path in the
  // tests that pass scratch.path. A sound database gives this one line and status 0, and since the
  // whole output is compared, a single stray finding fails the test.
  EXPECT_EQ(result.output, "db: 30 records and 24 index files checked; no problems found\n");
}

TEST(DxdbCheck, ReportsEveryKindOfProblemOneLineEach) {
  Scratch scratch;
  // The dump tests use this same broken database. The record numbers, ranges and byte positions
  // expected below all depend on its layout, so a record added or moved there shifts them here.
  writeBrokenDatabase(scratch, "db");
  RunResult result = scratch.run("dxdb", {"check", "db"});
  // Status 1 says that the check ran to its end and found problems. A database whose directory or
  // dx.dat cannot be opened gives 2 instead, so a caller can tell the two apart.
  EXPECT_EQ(result.status, 1);
  // The order is part of what is tested: dx.dat first, then the index files by name, then the
  // records by number. Within a record, what is wrong with its bytes comes before the reason it is
  // never found, as for records 7, 8 and 9. A record takes 159 bytes (two length bytes, 7 of call
  // sign, 150 of text), so 2266 bytes are 14 whole records, 0 to 13, and 40 bytes over. The last
  // line counts the 14 whole records only, and its 20 problems are the 20 lines above it.
  EXPECT_EQ(result.output,
            "dx.dat: 2266 bytes, not a multiple of 159: the last record, record 14, has only 40 "
            "bytes; a lookup whose "
            "scan reaches it ends in error 100 (disk read error)\n"
            "index idx\\D\\DL5.idx: holds text that is not a number; a lookup of any call sign of "
            "prefix DL5 ends in "
            "error 106 (invalid numeric format)\n"
            "index idx\\E\\EA8.idx: the range -1 to 3 starts at a negative record number; the "
            "lookup places it beyond "
            "the end of dx.dat and reads no record of prefix EA8\n"
            "index idx\\G\\G4.idx: the range 12 to 11 is empty, its first number being greater "
            "than its last; the "
            "lookup reads no record of prefix G4\n"
            "index idx\\V\\VE3Q.idx: the range 13 to 20 runs past the last record of dx.dat "
            "(record 13); a lookup of "
            "prefix VE3Q that scans that far ends in error 100 (disk read error) at the incomplete "
            "record 14\n"
            "record 2, call sign \"QQ1AA\", index idx\\Q\\QQ.idx: never found: it is not next to "
            "the earlier records "
            "of this call sign (record 0), and the lookup stops at record 1\n"
            "record 3, call sign \"QQ3CC\", index idx\\Q\\QQ.idx: never found: it lies outside the "
            "range 0 to 2 of "
            "its index file\n"
            "record 4, call sign \"qq4dd\", index idx\\Q\\QQ.idx: never found: the call sign holds "
            "the lower-case "
            "letter \"q\"; every request is looked up in upper case\n"
            "record 5, call sign \"QQ\\x0D5\", index idx\\Q\\QQ.idx: never found: the call sign "
            "holds byte 13, which "
            "ends a line or the file in every request, so no request holds it\n"
            "record 6, call sign \"\", no index file: never found: the call sign is empty, and no "
            "request asks for an "
            "empty call sign\n"
            "record 7, call sign \"QQ6FFXY\", index idx\\Q\\QQ.idx: the call-sign length byte is "
            "9, above 7; the "
            "lookup takes all 7 call-sign bytes as the call sign\n"
            "record 7, call sign \"QQ6FFXY\", index idx\\Q\\QQ.idx: never found: it lies outside "
            "the range 0 to 2 of "
            "its index file\n"
            "record 8, call sign \"QQ7GG\", index idx\\Q\\QQ.idx: the information length byte is "
            "200, above 150; the "
            "lookup takes all 150 information bytes as the text\n"
            "record 8, call sign \"QQ7GG\", index idx\\Q\\QQ.idx: never found: it lies outside the "
            "range 0 to 2 of "
            "its index file\n"
            "record 9, call sign \"QQ8HH\", index idx\\Q\\QQ.idx: byte 26 (Ctrl-Z, the end-of-file "
            "mark) at position "
            "8 of the information text; the lookup writes it as \"?\"\n"
            "record 9, call sign \"QQ8HH\", index idx\\Q\\QQ.idx: a CR byte at position 13 of the "
            "information text; "
            "the lookup writes it as it stands, and it breaks the line there (a line break is "
            "written \"|\")\n"
            "record 9, call sign \"QQ8HH\", index idx\\Q\\QQ.idx: an LF byte at position 18 of the "
            "information text; "
            "the lookup writes it as it stands, and it breaks the line there (a line break is "
            "written \"|\")\n"
            "record 9, call sign \"QQ8HH\", index idx\\Q\\QQ.idx: never found: it lies outside the "
            "range 0 to 2 of "
            "its index file\n"
            "record 10, call sign \"K1ABC\", index idx\\K\\K1.idx: never found: there is no such "
            "index file\n"
            "record 12, call sign \"G4QQZ\", index idx\\G\\G4.idx: never found: the range 12 to 11 "
            "of its index file "
            "is empty\n"
            "db: 14 records and 6 index files checked; 20 problems found\n");
}

// What check says of the broken database is what a lookup then does.
TEST(DxdbCheck, AgreesWithTheLookup) {
  Scratch scratch;
  writeBrokenDatabase(scratch, "db");
  // dx finds its database through kivlo.cfg, so this line points it at the directory that check
  // would have judged.
  scratch.write("kivlo.cfg", scratch.path("db") + "\r\n");
  const std::string banner = "\r\nDX 1.0 - DX information from the KIVLO database\r\n";
  // A run that fails inside dx exits with the number of the runtime error, so status holds 106 or
  // 100 for those cases and 0 both for a call sign found and for one not found.
  struct Case {
    std::string call;
    int status;
    std::string output;  // after the banner
  };
  // Each case answers a finding of the report above. DL5QQA fails while its index file is read, so
  // nothing follows the banner. VE3QQK has its text written from record 13 first, and only then
  // does the scan, whose range goes on to 20, meet the incomplete record 14 and end in error 100.
  // The empty range of G4 and the negative one of EA8 read no record, which is "not found" and not
  // an error.
  const Case cases[] = {
      {"QQ1AA", 0, "\r\nInfo on: QQ1AA\r\nFirst record of QQ1AA\r\n"},  // record 2 is never reached
      {"QQ3CC", 0, "\r\nQQ3CC - not found.\r\n\r\n"},
      {"QQ6FFXY", 0, "\r\nQQ6FFXY - not found.\r\n\r\n"},
      {"QQ7GG", 0, "\r\nQQ7GG - not found.\r\n\r\n"},
      {"QQ8HH", 0, "\r\nQQ8HH - not found.\r\n\r\n"},
      {"K1ABC", 0, "\r\nK1ABC - not found.\r\n\r\n"},
      {"G4QQZ", 0, "\r\nG4QQZ - not found.\r\n\r\n"},
      {"EA8QQ", 0, "\r\nEA8QQ - not found.\r\n\r\n"},
      {"DL5QQA", 106, ""},
      {"VE3QQK", 100, "\r\nInfo on: VE3QQK\r\nThe range runs past the end\r\n"},
  };
  for (const Case& c : cases) {
    // The call sign is the fifth argument; the four before it only fill their places.
    RunResult result = scratch.run("dx", {"a", "b", "c", "d", c.call});
    EXPECT_EQ(result.status, c.status) << c.call;
    std::string expected = banner + c.output;
    if (c.status != 0) {
      // This must be an ASSERT: substr below throws when the output is shorter than the expected
      // text, and the ASSERT leaves the test before that can happen.
      ASSERT_EQ(result.output.substr(0, expected.size()), expected) << c.call;
      std::string report = result.output.substr(expected.size());
      // The first 20 characters are "Runtime error ", three digits and " at". What follows is left
      // out of the comparison. A case with an error number of fewer digits would need another
      // length here.
      EXPECT_EQ(report.substr(0, 20), "Runtime error " + std::to_string(c.status) + " at")
          << c.call;
    } else {
      EXPECT_EQ(result.output, expected) << c.call;
    }
  }
}

// A range marked sorted whose records are not in order: one problem, with the record out of
// order; dump and build mend it, and then dx finds every record.
TEST(DxdbCheck, AMarkedRangeOutOfOrderIsAProblemThatDumpAndBuildMend) {
  struct Case {
    std::vector<std::string> calls;  // dx.dat's records, in order, all of prefix QQ
    std::string problem;
  };
  // The ending is the same for each case, newline included, so a case spells out only which record
  // breaks the order and how.
  const std::string tail =
      "; a lookup, which searches a sorted range by halves, may miss records of prefix QQ (dxdb "
      "dump, then dxdb build, writes the range sorted)\n";
  // Three ways to break the order. In the first, a call sign sorts before its neighbour. In the
  // second, QQ1AA at record 2 also sorts before QQ2BB, but as it was seen before, it is reported
  // as apart from its earlier record. In the third, "QQ1" is the beginning of "QQ1AA" and so sorts
  // before it, while the two equal call signs at records 0 and 1 stand side by side and are in
  // order.
  const Case cases[] = {
      {{"QQ1AA", "QQ3CC", "QQ2BB", "QQ4DD"},
       "index idx\\Q\\QQ.idx: the range 0 to 3 is marked sorted, but record 2, call sign "
       "\"QQ2BB\", sorts before record 1, call sign \"QQ3CC\"" +
           tail},
      {{"QQ1AA", "QQ2BB", "QQ1AA", "QQ3CC"},
       "index idx\\Q\\QQ.idx: the range 0 to 3 is marked sorted, but record 2, call sign "
       "\"QQ1AA\", is apart from the earlier records of its call sign (record 1 holds \"QQ2BB\")" +
           tail},
      {{"QQ1AA", "QQ1AA", "QQ1", "QQ1AB"},
       "index idx\\Q\\QQ.idx: the range 0 to 3 is marked sorted, but record 2, call sign "
       "\"QQ1\", sorts before record 1, call sign \"QQ1AA\"" +
           tail},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    Scratch scratch;
    std::string data;
    // Each text carries the number of its record, "r0" to "r3", so that after the rebuild has
    // moved the records, two of the same call sign can still be told apart.
    for (std::size_t i = 0; i < c.calls.size(); ++i)
      data += rawRecord(c.calls[i], "r" + std::to_string(i));
    scratch.write("db/dx.dat", data);
    scratch.write("db/idx/Q/QQ.idx", "0\r\n3 sorted\r\n");
    RunResult broken = scratch.run("dxdb", {"check", "db"});
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.output,
              c.problem + "db: 4 records and 1 index file checked; 1 problem found\n");
    // Unmarked, the same records are judged as the scan reads them.
    scratch.write("db/idx/Q/QQ.idx", "0\r\n3\r\n");
    // Only the finding about the mark has to be gone. The output may still hold others: in the
    // second case the scan for QQ1AA stops at record 1, so record 2 is never found.
    EXPECT_EQ(scratch.run("dxdb", {"check", "db"}).output.find("marked sorted"), std::string::npos);

    // The mark goes back in, so that dump starts from the database that check has just faulted.
    scratch.write("db/idx/Q/QQ.idx", "0\r\n3 sorted\r\n");
    FullRun dump = runDxdb(scratch, {"dump", "db"});
    ASSERT_EQ(dump.status, 0) << dump.errors;
    scratch.write("dump.txt", dump.output);
    ASSERT_EQ(scratch.run("dxdb", {"build", "dump.txt", "db"}).status, 0);
    RunResult mended = scratch.run("dxdb", {"check", "db"});
    EXPECT_EQ(mended.status, 0) << mended.output;
    // The build puts the same four records back, all of prefix QQ, so the range is still 0 to 3,
    // and it now bears the mark by right.
    EXPECT_EQ(scratch.read("db/idx/Q/QQ.idx"), "0\r\n3 sorted\r\n");
    scratch.write("kivlo.cfg", scratch.path("db") + "\r\n");
    for (std::size_t i = 0; i < c.calls.size(); ++i) {
      // A call sign held twice is looked up twice, once for each of its texts: in the second case
      // QQ1AA must show "r0" and later "r2". Finding only one record of a pair therefore fails.
      RunResult lookup = scratch.run("dx", {"a", "b", "c", "d", c.calls[i]});
      EXPECT_NE(lookup.output.find("\r\nr" + std::to_string(i)), std::string::npos)
          << c.calls[i] << " record " << i << ": " << lookup.output;
    }
  }
}

// The names mix upper and lower case, even within one path (IDX/D/dl5.idx). Were they matched
// exactly, dx.dat or an index file would count as missing. The records also show that order
// matters only within a prefix: DL5 may come after QQ.
TEST(DxdbCheck, ReadsDosUpperCaseNamesAsTheLookupDoes) {
  Scratch scratch;
  scratch.write("db/DX.DAT", rawRecord("QQ1AA", "text|") + rawRecord("DL5QQA", "text|"));
  scratch.write("db/IDX/Q/QQ.IDX", "0\r\n0\r\n");
  scratch.write("db/IDX/D/dl5.idx", "1\r\n1\r\n");
  RunResult result = scratch.run("dxdb", {"check", "db"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "db: 2 records and 2 index files checked; no problems found\n");
}

TEST(DxdbCheck, AnIndexFileThatCannotBeOpenedAsTheLookupSeesIt) {
  Scratch scratch;
  scratch.write("db/dx.dat", rawRecord("QQ1AA", "text|"));
  scratch.write("db/idx/Q/QQ.idx", "0\r\n0\r\n", 0000);
  // Root may open a file whatever its mode, so mode 0000 keeps nobody out if the tests run as
  // root. The run as another user makes the open fail.
  RunOptions nobody;
  nobody.asNobody = true;
  RunResult result = scratch.run("dxdb", {"check", scratch.path("db")}, nobody);
  EXPECT_EQ(result.status, 1);
  // One finding for the index file stands for all its call signs: record 0 is not reported as
  // never found as well, since a lookup of it ends in an error and does not say "not found".
  EXPECT_EQ(result.output,
            "index idx\\Q\\QQ.idx: cannot be opened (error 5, file access denied); a lookup "
            "of any call sign of prefix QQ ends in error 5\n" +
                scratch.path("db") + ": 1 record and 1 index file checked; 1 problem found\n");

  // The lookup agrees: the run ends in error 5, not with "not found".
  scratch.write("kivlo.cfg", scratch.path("db") + "\r\n");
  RunResult lookup = scratch.run("dx", {"-", "-", "-", "-", "QQ1AA"}, nobody);
  EXPECT_EQ(lookup.status, 5) << lookup.output;
}

TEST(DxdbCheck, AnIndexFileThatIsADirectoryIsNoIndexFile) {
  // As for the lookup, which reports the prefix's call signs as not found.
  Scratch scratch;
  scratch.write("db/dx.dat", rawRecord("QQ1AA", "text|"));
  scratch.makeDirectory("db/idx/Q/QQ.idx");
  RunResult result = scratch.run("dxdb", {"check", scratch.path("db")});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output,
            "record 0, call sign \"QQ1AA\", index idx\\Q\\QQ.idx: never found: there is no such "
            "index file\n" +
                scratch.path("db") + ": 1 record and 1 index file checked; 1 problem found\n");
}

TEST(DxdbCheck, UnreadableDatabasesExitWithStatus2) {
  // Standard output says what dx or kivlo will do, in DOS error numbers; standard error gives the
  // system's own reason. The two are compared apart, which is why runDxdb is used here.
  struct Case {
    const char* what;
    std::string output;
    std::string errors;  // the one diagnostic line on standard error
  };
  const Case cases[] = {
      {"no directory",
       "db: the database directory cannot be opened (error 3, path not found); every run of dx or "
       "kivlo ends in "
       "error 3\n",
       "dxdb: cannot open DIR db: No such file or directory\n"},
      {"no dx.dat",
       "db: dx.dat cannot be opened (error 2, file not found); every run of dx or kivlo ends in "
       "error 2\n",
       "dxdb: cannot open db/dx.dat: No such file or directory\n"},
      {"dx.dat is a directory",
       "db: dx.dat cannot be opened (error 5, file access denied); every run of dx or kivlo ends "
       "in error 5\n",
       "dxdb: cannot open db/dx.dat: Is a directory\n"},
  };
  for (const Case& c : cases) {
    Scratch scratch;
    std::string what = c.what;
    // The texts in `what` choose the setup as well as label the failures, so a changed text must
    // be changed here too. "no directory" creates nothing, "no dx.dat" gets db/idx alone, and the
    // third gets a directory in the place of dx.dat.
    if (what != "no directory") scratch.makeDirectory("db/idx");
    if (what == "dx.dat is a directory") scratch.makeDirectory("db/dx.dat");
    FullRun result = runDxdb(scratch, {"check", "db"});
    EXPECT_EQ(result.status, 2) << what;
    EXPECT_EQ(result.output, c.output) << what;
    EXPECT_EQ(result.errors, c.errors) << what;
  }
}

}  // namespace

namespace {

// More findings than check holds in memory, and call signs whose records lie apart in a range
// not marked, as in a database copied from DOS: every finding in record order, one a record,
// and nothing left in the directory of the scratch files.
TEST(DxdbCheck, ManyFindingsComeInRecordOrderFromScratchFiles) {
  Scratch scratch;
  scratch.makeDirectory("tmp");
  const int records = 60000;
  std::string data;
  for (int i = 0; i < records; ++i) {
    // Every third record is of a lower-case call sign, never found; the others alternate
    // between two call signs of prefix QQ, so that each of their records after the first two
    // is apart from the first run of its call sign.
    data += rawRecord(i % 3 == 0 ? "qq1aa" : i % 3 == 1 ? "QQ1AB" : "QQ2CD", "text");
  }
  scratch.write("db/dx.dat", data);
  // The one range covers all the records, 0 to 59999, and has no "sorted" mark, so check judges it
  // as a scan that stops at the first other call sign after a match.
  scratch.write("db/idx/Q/QQ.idx", "0\r\n" + std::to_string(records - 1) + "\r\n");
  RunOptions options;
  options.environment = {{"TMPDIR", scratch.path("tmp")}};
  RunResult result = scratch.run("dxdb", {"check", "db"}, options);
  EXPECT_EQ(result.status, 1);
  std::string expected;
  for (int i = 0; i < records; ++i) {
    const std::string n = std::to_string(i);
    if (i % 3 == 0) {
      expected += "record " + n +
                  ", call sign \"qq1aa\", index idx\\Q\\QQ.idx: never found: the call sign holds "
                  "the lower-case letter \"q\"; every request is looked up in upper case\n";
    } else if (i > 2) {
      const std::string call = i % 3 == 1 ? "QQ1AB" : "QQ2CD";
      // QQ1AB is first met at record 1 and QQ2CD at record 2. Their runs are one record long, so
      // the lookup stops at record 2 or 3, the first number plus one. Records 1 and 2 are
      // themselves found, hence the test for i > 2 above.
      const std::string first = i % 3 == 1 ? "1" : "2";
      expected += "record " + n + ", call sign \"" + call +
                  "\", index idx\\Q\\QQ.idx: never found: it is not next to the earlier records "
                  "of this call sign (record " +
                  first + "), and the lookup stops at record " +
                  std::to_string(std::stoi(first) + 1) + "\n";
    }
  }
  // 20000 lower-case records, and the 40000 others less the two that are found: 59998 problems.
  const int problems = records / 3 + (records - records / 3 - 2);
  expected += "db: " + std::to_string(records) + " records and 1 index file checked; " +
              std::to_string(problems) + " problems found\n";
  // EXPECT_EQ would print both texts on a failure, and they run to several megabytes; this shows
  // the first 2000 characters only.
  EXPECT_TRUE(result.output == expected) << result.output.substr(0, 2000);
  EXPECT_TRUE(std::filesystem::is_empty(scratch.path("tmp")));

  // Without a directory for them, the findings that do not fit are a failure, said in one line;
  // a database with few findings needs none.
  options.environment = {{"TMPDIR", scratch.path("missing")}};
  FullRun failed = runDxdb(scratch, {"check", "db"}, options.environment);
  EXPECT_EQ(failed.status, 2);
  // Not even the findings that did fit in memory are written, so a failed check cannot be taken
  // for a short report.
  EXPECT_EQ(failed.output, "");
  EXPECT_EQ(failed.errors, "dxdb: cannot write a scratch file of the check in " +
                               scratch.path("missing") + ": No such file or directory\n");
  // The first 30 records of 159 bytes: 10 lower-case ones and 20 others, of which two are found,
  // make the 28 problems expected below.
  scratch.write("small/dx.dat", data.substr(0, 30 * 159));
  scratch.write("small/idx/Q/QQ.idx", "0\r\n29\r\n");
  // TMPDIR still names the missing directory, so status 1 and an empty standard error show that no
  // scratch file was asked for.
  FullRun small = runDxdb(scratch, {"check", "small"}, options.environment);
  EXPECT_EQ(small.status, 1);
  EXPECT_EQ(small.errors, "");
  EXPECT_TRUE(
      small.output.ends_with("small: 30 records and 1 index file checked; 28 problems found\n"))
      << small.output;
}

}  // namespace
