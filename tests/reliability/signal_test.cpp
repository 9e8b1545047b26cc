// User breaks in the middle of a reply. The prefix index file of the third call sign is a FIFO,
// so kivlo blocks opening it after the first block of the reply went to the outbound file.
// SIGINT or SIGTERM then ends the run with 255, no report line, and the outbound file cut back to
// its old bytes. Started as the BBS starts it, with SIGINT ignored, the run does not notice
// SIGINT and finishes its reply once the FIFO is fed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/reliability/fixture.h"
#include "tests/reliability/spawn.h"
#include "tests/support/scratch.h"

namespace {

class Break : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture::build(scratch_, "run", false);
    range_ = scratch_.read("run/db/idx/D/DL1.idx");
    ASSERT_EQ(::unlink(scratch_.path("run/db/idx/D/DL1.idx").c_str()), 0);
    ASSERT_EQ(::mkfifo(scratch_.path("run/db/idx/D/DL1.idx").c_str(), 0644), 0);
  }

  // Starts kivlo and waits until it blocks on the FIFO with part of its reply written out.
  Spawned startBlocked(const std::vector<int>& ignored) {
    SpawnOptions options;
    options.directory = scratch_.path("run");
    options.environment = {{"KIVLO_DRIVE_C", scratch_.path("run/drive-c")}};
    options.ignoredSignals = ignored;
    Spawned spawned = spawnProgram("kivlo", {"request.in"}, options);
    const std::size_t oldSize = fixture::oldOutbound(false).size();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (scratch_.read("run/mail.in").size() <= oldSize &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GT(scratch_.read("run/mail.in").size(), oldSize)
        << "no part of the reply went out before the FIFO";
    EXPECT_TRUE(waitUntilBlocked(spawned));
    return spawned;
  }

  Scratch scratch_;
  std::string range_;
};

TEST_F(Break, SigintAndSigtermEndTheRunAndLeaveNoPartOfTheReply) {
  for (int signalNumber : {SIGINT, SIGTERM}) {
    scratch_.write("run/mail.in", fixture::oldOutbound(false), 0666);
    Spawned spawned = startBlocked({});
    // Sent again until the run ends, so that a signal that arrives just before the blocking
    // open cannot leave the test waiting.
    for (int i = 0; i < 200 && stillRunning(spawned); ++i) {
      ::kill(spawned.pid, signalNumber);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Finished finished = finishProgram(spawned, 5);
    ASSERT_FALSE(finished.timedOut) << strsignal(signalNumber);
    EXPECT_EQ(finished.signal, 0) << strsignal(signalNumber);
    EXPECT_EQ(finished.status, 255) << strsignal(signalNumber);
    EXPECT_EQ(finished.output, "") << strsignal(signalNumber);
    EXPECT_EQ(scratch_.read("run/mail.in"), fixture::oldOutbound(false)) << strsignal(signalNumber);
  }
}

TEST_F(Break, WithSigintIgnoredTheReplyIsCompleted) {
  scratch_.write("run/mail.in", fixture::oldOutbound(false), 0666);
  Spawned spawned = startBlocked({SIGINT});
  ::kill(spawned.pid, SIGINT);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(stillRunning(spawned)) << "SIGINT ended a run that started with it ignored";
  int fifo = ::open(scratch_.path("run/db/idx/D/DL1.idx").c_str(), O_WRONLY);
  ASSERT_GE(fifo, 0);
  ASSERT_EQ(::write(fifo, range_.data(), range_.size()), static_cast<ssize_t>(range_.size()));
  ::close(fifo);
  Finished finished = finishProgram(spawned, 10);
  ASSERT_FALSE(finished.timedOut);
  EXPECT_EQ(finished.status, 0);
  EXPECT_EQ(finished.output, "");
  EXPECT_EQ(scratch_.read("run/mail.in"), fixture::oldOutbound(false) + fixture::reply());
}

}  // namespace
