// The order of kivlo's calls on the outbound file: after the last write of the reply, the file is
// synced before it is closed and before the run ends with 0, and nothing is written to it after
// that; a file that the run created also has its directory synced. The BBS deletes the request
// as soon as the run has ended with 0, so a reply still in the page cache at a power failure
// would be lost with nothing left to answer it again. A sync that fails ends the run as a failing
// write does.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/reliability/fixture.h"
#include "tests/reliability/program_child.h"
#include "tests/support/scratch.h"

namespace {

using faults::Call;
using faults::CallRecord;

std::string pathOf(const CallRecord& record) {
  return std::string(record.path, strnlen(record.path, sizeof record.path));
}

// The directory part of a relative file name: "." for a name alone.
std::string directoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// A directory's name as opened, without the "/" that may end it.
std::string withoutSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string describe(const std::vector<CallRecord>& calls) {
  std::string text;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    text += std::to_string(i) + " " + faults::callName(calls[i].call) + " fd " +
            std::to_string(calls[i].fd) + " " + pathOf(calls[i]) + " -> " +
            std::to_string(calls[i].result) + "\n";
  }
  return text;
}

TEST(SyncOrder, TheReplyIsOnTheDiskBeforeTheRunEnds) {
  struct Case {
    const char* name;
    std::string line2;  // kivlo.cfg's outbound file
    std::string path;   // the path kivlo opens it by
    bool exists;
  } cases[] = {
      {"an outbound file that exists", "mail.in", "mail.in", true},
      {"an outbound file that the run creates", "mail.in", "mail.in", false},
      {"an outbound file that the run creates in a directory", "out\\mail.in", "out/mail.in",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    fixture::build(scratch, "run", false);
    scratch.makeDirectory("run/out");
    scratch.write("run/kivlo.cfg", "db\r\n" + c.line2 + "\r\nQQ0BBS\r\nKIVLO\r\n");
    if (!c.exists) ::unlink(scratch.path("run/mail.in").c_str());
    ChildRun run = runInChild(Program::Kivlo, scratch.path("run"), {"request.in"},
                              {{"KIVLO_DRIVE_C", scratch.path("run/drive-c")}});
    ASSERT_EQ(run.status, 0);
    const std::vector<CallRecord>& calls = run.calls;
    SCOPED_TRACE(describe(calls));
    EXPECT_EQ(scratch.read("run/" + c.path),
              (c.exists ? fixture::oldOutbound(false) : "") + fixture::reply());

    // The outbound file is the one the reply is written to; a walk may have opened it by its
    // last part, below its directory.
    int fd = -1;
    for (const CallRecord& call : calls) {
      if (call.call == Call::Write && call.fd > 2) fd = call.fd;
    }
    std::optional<std::size_t> opened;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].call == Call::Openat && calls[i].result == fd &&
          c.path.ends_with(pathOf(calls[i]))) {
        opened = i;
      }
    }
    ASSERT_TRUE(opened) << "the outbound file was not opened by " << c.path;
    std::optional<std::size_t> lastWrite, synced, closed, directorySynced;
    int directory = -1;
    for (std::size_t i = *opened + 1; i < calls.size(); ++i) {
      const CallRecord& call = calls[i];
      if (directory < 0 && call.call == Call::Openat && call.fd == AT_FDCWD &&
          (call.flags & O_DIRECTORY) != 0 && call.result >= 0 &&
          withoutSlash(pathOf(call)) == directoryOf(c.path)) {
        directory = static_cast<int>(call.result);
      }
      if (call.fd == fd && !closed) {
        if (call.call == Call::Write || call.call == Call::Ftruncate) {
          lastWrite = i;
          EXPECT_FALSE(synced) << "call " << i << " changes the file after its sync";
        }
        if (call.call == Call::Fsync && call.result == 0) synced = i;
        if (call.call == Call::Close) closed = i;
      }
      if (call.call == Call::Fsync && directory >= 0 && call.fd == directory && call.result == 0)
        directorySynced = i;
    }
    ASSERT_TRUE(lastWrite) << "the reply was never written";
    ASSERT_TRUE(synced) << "the outbound file is not synced after its last write";
    EXPECT_GT(*synced, *lastWrite);
    ASSERT_TRUE(closed) << "the outbound file is not closed";
    EXPECT_LT(*synced, *closed) << "the outbound file is synced only after its close";
    if (c.exists) {
      EXPECT_FALSE(directorySynced) << "a directory is synced although the file was there";
    } else {
      EXPECT_TRUE(directorySynced) << "the directory of the new file is not synced";
    }
  }
}

// A sync that fails is a fatal I/O error like a failing write: its report line and diagnostic,
// and the reply cut back, with no failure reply in its place (the outbound file itself failed);
// a file that the run created is removed again.
TEST(SyncOrder, AFailedSyncCutsTheReplyBack) {
  for (bool exists : {true, false}) {
    Scratch scratch;
    fixture::build(scratch, "run", false);
    if (!exists) ::unlink(scratch.path("run/mail.in").c_str());
    std::vector<std::pair<std::string, std::string>> environment = {
        {"KIVLO_DRIVE_C", scratch.path("run/drive-c")}};
    ChildRun clean = runInChild(Program::Kivlo, scratch.path("run"), {"request.in"}, environment);
    ASSERT_EQ(clean.status, 0);
    std::vector<long> syncs;
    for (std::size_t i = 0; i < clean.calls.size(); ++i) {
      if (clean.calls[i].call == Call::Fsync) syncs.push_back(static_cast<long>(i));
    }
    ASSERT_EQ(syncs.size(), exists ? 1u : 2u);
    for (long index : syncs) {
      SCOPED_TRACE(std::string(exists ? "a file that was there" : "a new file") + ", call " +
                   std::to_string(index));
      if (exists) {
        scratch.write("run/mail.in", fixture::oldOutbound(false), 0666);
      } else {
        ::unlink(scratch.path("run/mail.in").c_str());
      }
      ChildRun run = runInChild(Program::Kivlo, scratch.path("run"), {"request.in"}, environment,
                                faults::Fault{faults::FaultKind::Errno, index, EIO, false});
      EXPECT_EQ(run.status, 160);
      EXPECT_TRUE(fixture::isReportLine(run.output, 160)) << run.output;
      EXPECT_TRUE(run.errors.starts_with("kivlo: cannot sync ")) << run.errors;
      EXPECT_TRUE(run.errors.ends_with(": Input/output error\n")) << run.errors;
      if (exists) {
        EXPECT_EQ(scratch.read("run/mail.in"), fixture::oldOutbound(false));
      } else {
        EXPECT_FALSE(scratch.exists("run/mail.in"));
      }
    }
  }
}

}  // namespace
