// User breaks in the middle of a reply. The prefix index file of the third call sign is a FIFO,
// so kivlo blocks reading it, with the reply's first reports in its buffer. SIGINT, SIGTERM or
// SIGHUP then ends the run with 255, no report line, one line on standard error that names the
// signal, and the outbound file as it was: where another run had left a message open there, the
// bytes that end it stay, and nothing of the reply; a file that the run created is removed
// again. Started as the BBS starts it, with SIGINT ignored, the run does not notice SIGINT and
// finishes its reply once the FIFO is fed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "tests/reliability/fixture.h"
#include "tests/reliability/spawn.h"
#include "tests/support/scratch.h"

namespace {

// The start of a reply whose run was killed: its message has no "/EX".
const std::string kFragment =
    "SP QQ7ZZ  @ QQ0BBS < KIVLO\r\nTAVRO DX Search Results\r\nKIVLO 1.0\r\n \r\n\r\nInfo on: QQ7";

class Break : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture::build(scratch_, "run", false);
    range_ = scratch_.read("run/db/idx/D/DL1.idx");
    ASSERT_EQ(::unlink(scratch_.path("run/db/idx/D/DL1.idx").c_str()), 0);
    ASSERT_EQ(::mkfifo(scratch_.path("run/db/idx/D/DL1.idx").c_str(), 0644), 0);
  }

  // Starts kivlo and waits until it has opened the FIFO and blocks reading it. `fifo_` is then
  // the FIFO's writing end.
  Spawned startBlocked(const std::vector<int>& ignored) {
    SpawnOptions options;
    options.directory = scratch_.path("run");
    options.environment = {{"KIVLO_DRIVE_C", scratch_.path("run/drive-c")}};
    options.ignoredSignals = ignored;
    options.standardErrorFile = scratch_.path("errors");
    Spawned spawned = spawnProgram("kivlo", {"request.in"}, options);
    // Opening the writing end without blocking succeeds once kivlo waits in its open.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (fifo_ < 0 && std::chrono::steady_clock::now() < deadline) {
      fifo_ = ::open(scratch_.path("run/db/idx/D/DL1.idx").c_str(), O_WRONLY | O_NONBLOCK);
      if (fifo_ < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(fifo_, 0) << "kivlo never opened the index file";
    EXPECT_TRUE(waitUntilBlocked(spawned));
    return spawned;
  }

  void TearDown() override {
    if (fifo_ >= 0) ::close(fifo_);
  }

  std::string breakLine(int signalNumber) const {
    return "kivlo: stopped by SIG" + std::string(sigabbrev_np(signalNumber)) +
           "; the unfinished reply was cut back from outbound file " +
           scratch_.path("run/mail.in") + " (from line 2 of " + scratch_.path("run/kivlo.cfg") +
           ")\n";
  }

  Scratch scratch_;
  std::string range_;
  int fifo_ = -1;
};

TEST_F(Break, ABreakEndsTheRunAndLeavesNoPartOfTheReply) {
  struct Case {
    int signalNumber;
    std::string before;       // the outbound file before the run; "-" for none
    std::string after;        // the outbound file after it; "-" for none
    std::string closingLine;  // the line that says the open message was ended, if one was
  };
  const std::string old = fixture::oldOutbound(false);
  const std::string closing = "kivlo: outbound file " + scratch_.path("run/mail.in") +
                              " (from line 2 of " + scratch_.path("run/kivlo.cfg") +
                              ") ended in a message without \"/EX\" (a run that was stopped "
                              "half-way); ended it with \"/EX\" before this reply\n";
  const Case cases[] = {
      {SIGINT, old, old, ""},
      {SIGTERM, old, old, ""},
      {SIGHUP, old, old, ""},
      // The bytes that end another run's message stay, so that nothing is ever glued to it.
      {SIGTERM, old + kFragment, old + kFragment + "\r\n/EX\r\n", closing},
      // A file that the run created is removed again.
      {SIGTERM, "-", "-", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signalNumber)) + ", outbound file of " +
                 std::to_string(c.before.size()) + " bytes");
    if (c.before == "-") {
      ::unlink(scratch_.path("run/mail.in").c_str());
    } else {
      scratch_.write("run/mail.in", c.before, 0666);
    }
    Spawned spawned = startBlocked({});
    // Sent again until the run ends, so that a signal that arrives just before the blocking
    // read cannot leave the test waiting.
    for (int i = 0; i < 200 && stillRunning(spawned); ++i) {
      ::kill(spawned.pid, c.signalNumber);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Finished finished = finishProgram(spawned, 5);
    ::close(fifo_);
    fifo_ = -1;
    ASSERT_FALSE(finished.timedOut);
    EXPECT_EQ(finished.signal, 0);
    EXPECT_EQ(finished.status, 255);
    EXPECT_EQ(finished.output, "");
    EXPECT_EQ(scratch_.read("errors"), c.closingLine + breakLine(c.signalNumber));
    if (c.after == "-") {
      EXPECT_FALSE(scratch_.exists("run/mail.in"));
    } else {
      EXPECT_EQ(scratch_.read("run/mail.in"), c.after);
    }
  }
}

TEST_F(Break, WithSigintIgnoredTheReplyIsCompleted) {
  scratch_.write("run/mail.in", fixture::oldOutbound(false), 0666);
  Spawned spawned = startBlocked({SIGINT});
  ::kill(spawned.pid, SIGINT);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(stillRunning(spawned)) << "SIGINT ended a run that started with it ignored";
  ASSERT_EQ(::write(fifo_, range_.data(), range_.size()), static_cast<ssize_t>(range_.size()));
  ::close(fifo_);
  fifo_ = -1;
  Finished finished = finishProgram(spawned, 10);
  ASSERT_FALSE(finished.timedOut);
  EXPECT_EQ(finished.status, 0);
  EXPECT_EQ(finished.output, "");
  EXPECT_EQ(scratch_.read("errors"), "");
  EXPECT_EQ(scratch_.read("run/mail.in"), fixture::oldOutbound(false) + fixture::reply());
}

}  // namespace
