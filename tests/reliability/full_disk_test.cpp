// A real full disk: the programs run with a small file size limit (RLIMIT_FSIZE, SIGXFSZ ignored),
// so the kernel takes part of a write and refuses the next one with EFBIG, as a full disk does.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/reliability/fixture.h"
#include "tests/reliability/spawn.h"
#include "tests/support/scratch.h"

namespace {

SpawnOptions inFixture(const Scratch& scratch, long limit) {
  SpawnOptions options;
  options.directory = scratch.path("run");
  options.environment = {{"KIVLO_DRIVE_C", scratch.path("run/drive-c")}};
  options.ignoredSignals = {SIGXFSZ};
  options.fileSizeLimit = limit;
  return options;
}

// Limits at which the reply stops: before its first byte, inside it, and a few bytes before its
// end. The reply goes out in one write, which the disk takes in part and then refuses.
TEST(FullDisk, KivloEndsWith101AndLeavesTheOutboundFileAsItWas) {
  Scratch scratch;
  fixture::build(scratch, "run", false);
  const std::string old = fixture::oldOutbound(false);
  const long oldSize = static_cast<long>(old.size());
  const long replySize = static_cast<long>(fixture::reply().size());
  for (long limit : {oldSize, oldSize + 50, oldSize + replySize - 10}) {
    scratch.write("run/mail.in", old, 0666);
    Spawned spawned = spawnProgram("kivlo", {"request.in"}, inFixture(scratch, limit));
    Finished finished = finishProgram(spawned);
    ASSERT_FALSE(finished.timedOut) << limit;
    EXPECT_EQ(finished.status, 101) << "limit " << limit;
    EXPECT_TRUE(fixture::isReportLine(finished.output, 101))
        << "limit " << limit << ": " << finished.output;
    EXPECT_EQ(scratch.read("run/mail.in"), old) << "limit " << limit;
  }
  // With room for the whole reply the run goes through.
  scratch.write("run/mail.in", old, 0666);
  Spawned spawned = spawnProgram("kivlo", {"request.in"}, inFixture(scratch, oldSize + replySize));
  Finished finished = finishProgram(spawned);
  EXPECT_EQ(finished.status, 0);
  EXPECT_EQ(scratch.read("run/mail.in"), old + fixture::reply());
}

// A run that created the outbound file and could not write its reply there removes the file
// again, so that no empty or partial file is left; the run still ends with 101 and its report.
TEST(FullDisk, KivloRemovesAnOutboundFileThatItCreated) {
  Scratch scratch;
  fixture::build(scratch, "run", false);
  for (long limit : {0L, 50L}) {
    ::unlink(scratch.path("run/mail.in").c_str());
    Spawned spawned = spawnProgram("kivlo", {"request.in"}, inFixture(scratch, limit));
    Finished finished = finishProgram(spawned);
    ASSERT_FALSE(finished.timedOut) << limit;
    EXPECT_EQ(finished.status, 101) << "limit " << limit;
    EXPECT_TRUE(fixture::isReportLine(finished.output, 101))
        << "limit " << limit << ": " << finished.output;
    EXPECT_FALSE(scratch.exists("run/mail.in")) << "limit " << limit;
  }
}

// The file removed is the one the run created, also where its last part holds "c:", which is
// part of the name there and no drive: another file of the directory is left alone.
TEST(FullDisk, KivloRemovesTheFileItCreatedAndNoOther) {
  Scratch scratch;
  fixture::build(scratch, "run", false);
  scratch.write("run/kivlo.cfg", "db\r\nmail\\c:in\r\nQQ0BBS\r\nKIVLO\r\n");
  scratch.write("run/mail/in", "the sysop's own file\n");
  Spawned spawned = spawnProgram("kivlo", {"request.in"}, inFixture(scratch, 0));
  Finished finished = finishProgram(spawned);
  ASSERT_FALSE(finished.timedOut);
  EXPECT_EQ(finished.status, 101) << finished.output;
  EXPECT_FALSE(scratch.exists("run/mail/c:in"));
  EXPECT_EQ(scratch.read("run/mail/in"), "the sysop's own file\n");
}

// dx writing to a file on a full disk: 101 wherever the disk fills up, the last write-out
// included, and the file holds the beginning of the report. The report line cannot reach the
// full disk either.
TEST(FullDisk, DxEndsWith101) {
  Scratch scratch;
  fixture::build(scratch, "run", false);
  const long full = static_cast<long>(fixture::dxOutput().size());
  for (long limit : {0L, 50L, 200L, full - 10, full - 1}) {
    SpawnOptions options = inFixture(scratch, limit);
    options.standardOutputFile = scratch.path("run/out.txt");
    Spawned spawned = spawnProgram("dx", fixture::dxArguments(), options);
    Finished finished = finishProgram(spawned);
    ASSERT_FALSE(finished.timedOut) << limit;
    EXPECT_EQ(finished.status, 101) << "limit " << limit;
    EXPECT_EQ(scratch.read("run/out.txt"),
              fixture::dxOutput().substr(0, static_cast<std::size_t>(limit)))
        << "limit " << limit;
  }
}

// A character device that is full (/dev/full): each write statement is written out at once, so
// the first line end fails.
TEST(FullDisk, DxToAFullDeviceEndsWith101) {
  Scratch scratch;
  fixture::build(scratch, "run", false);
  SpawnOptions options = inFixture(scratch, -1);
  options.standardOutputFile = "/dev/full";
  Spawned spawned = spawnProgram("dx", fixture::dxArguments(), options);
  Finished finished = finishProgram(spawned);
  EXPECT_EQ(finished.status, 101);
}

}  // namespace
