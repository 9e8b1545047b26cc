// Every system call of a representative run, made to fail in turn.
//
// A clean run of kivlo (and of dx on the same database) is logged first; then each call of that
// log is struck by EIO, ENOSPC, EMFILE and EROFS, once and from then on, each write is made short
// or made to take nothing, and each read, write and open is interrupted once. After every run: the
// exit status is the one the fault must give, the report line stands on standard output and the
// diagnostic line with the fault's reason on standard error exactly when the run ended as a fatal
// I/O error, the outbound file holds its old bytes, its old bytes and one whole reply, or (after
// a failure of the database or a lookup) its old bytes and the failure reply, dx's output is what
// it wrote before the failure, and the child neither crashed nor hung. The number of calls is taken
// from the clean run, so the enumeration follows the code as it changes.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/reliability/fault_model.h"
#include "tests/reliability/fixture.h"
#include "tests/reliability/program_child.h"
#include "tests/support/scratch.h"

namespace {

using faults::Call;
using faults::Fault;
using faults::FaultKind;

class InjectedFaults : public ::testing::Test {
 protected:
  void SetUp() override { fixture::build(scratch_, "run"); }

  ChildRun run(Program program, const Fault& fault = {}) {
    scratch_.write("run/mail.in", fixture::oldOutbound(true), 0666);
    std::vector<std::string> arguments =
        program == Program::Kivlo ? std::vector<std::string>{"request.in"} : fixture::dxArguments();
    return runInChild(program, scratch_.path("run"), arguments,
                      {{"KIVLO_DRIVE_C", scratch_.path("run/drive-c")}}, fault);
  }

  // The classified log of a clean run, after checking that run.
  std::vector<ClassifiedCall> cleanCalls(Program program) {
    ChildRun clean = run(program);
    EXPECT_EQ(clean.status, 0);
    if (program == Program::Kivlo) {
      EXPECT_EQ(clean.output, "");
      EXPECT_EQ(scratch_.read("run/mail.in"), fixture::cutOutbound(true) + fixture::reply());
    } else {
      EXPECT_EQ(clean.output, fixture::dxOutput());
    }
    EXPECT_LT(static_cast<long>(clean.calls.size()), faults::kLogCapacity);
    std::string problem;
    std::vector<ClassifiedCall> calls = classify(clean.calls, problem);
    EXPECT_EQ(problem, "");
    return calls;
  }

  // Checks one faulted run against what its fault must give; returns what is wrong, or "".
  std::string check(Program program, const std::vector<ClassifiedCall>& calls, const Fault& fault,
                    const ChildRun& got) {
    Outcome want = expectedOutcome(calls, fault);
    if (!got.exited())
      return "ended by signal " + std::to_string(got.signal) +
             (got.signal == SIGALRM ? " (hung)" : "");
    auto index = static_cast<std::size_t>(fault.index);
    if (got.calls.size() <= index || !got.calls[index].injected ||
        got.calls[index].call != calls[index].record.call) {
      return "the run did not reach the call to strike the way the clean run did";
    }
    int status = want.kind == Outcome::Kind::Clean      ? 0
                 : want.kind == Outcome::Kind::NoConfig ? 3
                                                        : want.number;
    if (got.status != status) {
      return "exit status " + std::to_string(got.status) + ", expected " + std::to_string(status);
    }
    bool fatal = want.kind == Outcome::Kind::Fatal;
    std::string output = got.output;
    if (fatal && want.reportLine) {
      if (output.size() < fixture::kReportLineLength ||
          !fixture::isReportLine(output.substr(output.size() - fixture::kReportLineLength),
                                 want.number)) {
        return "no report line for " + std::to_string(want.number) + " at the end of: " + output;
      }
      output.resize(output.size() - fixture::kReportLineLength);
    }
    if (output.find("Runtime error") != std::string::npos)
      return "a report line where none belongs: " + output;
    std::string errors = checkDiagnostic(program, want, fault, got.errors);
    if (!errors.empty()) return errors;

    if (program == Program::Dx) {
      std::string full = want.kind == Outcome::Kind::NoConfig ? fixture::kConfigMissing
                                                              : fixture::dxOutput(want.notFound);
      if (!fatal) return output == full ? "" : "standard output differs: " + output;
      if (output.size() > full.size() || full.compare(0, output.size(), output) != 0) {
        return "standard output is not a true beginning of the report: " + output;
      }
      // A failing write to standard output ends the run with exactly the bytes written before it.
      const ClassifiedCall& decided = calls[static_cast<std::size_t>(want.decidedAt)];
      if (decided.target == Target::StandardStream && decided.record.call == Call::Write) {
        std::size_t before = 0;
        for (long i = 0; i < want.decidedAt; ++i) {
          const ClassifiedCall& c = calls[static_cast<std::size_t>(i)];
          if (c.target == Target::StandardStream && c.record.call == Call::Write)
            before += c.record.count;
        }
        if (output.size() != before) {
          return std::to_string(output.size()) + " bytes on standard output, expected the " +
                 std::to_string(before) + " written before the failure";
        }
      }
      return "";
    }

    if (!output.empty()) return "standard output holds more than a report line: " + output;
    std::string outbound = scratch_.read("run/mail.in");
    std::string old = fixture::oldOutbound(true);
    std::string cut = fixture::cutOutbound(true);
    std::string complete = cut + fixture::reply(want.notFound);
    if (!fatal) {
      if (want.kind == Outcome::Kind::NoConfig)
        return outbound == old ? "" : "the outbound file changed without a configuration";
      return outbound == complete
                 ? ""
                 : "the outbound file does not hold the old bytes and the whole reply";
    }
    if (want.failureReply) {
      return outbound == cut + fixture::failureReply()
                 ? ""
                 : "the outbound file does not hold the old bytes and the failure reply (" +
                       std::to_string(outbound.size()) + " bytes)";
    }
    if (outbound == old || outbound == cut) return "";
    // Only a failure after the last byte went out may leave the whole reply behind it.
    const ClassifiedCall& decided = calls[static_cast<std::size_t>(want.decidedAt)];
    bool afterLastWrite = decided.target == Target::Outbound && decided.record.call == Call::Close;
    if (afterLastWrite && outbound == complete) return "";
    return "the outbound file holds part of a reply (" + std::to_string(outbound.size()) +
           " bytes, old " + std::to_string(old.size()) + ")";
  }

  // Standard error holds nothing after a run that went through, and exactly one diagnostic line
  // after one that failed: the program's name, what it could not do, and the system's reason for
  // the injected errno. (A fault that goes on strikes the write of that line too.)
  static std::string checkDiagnostic(Program program, const Outcome& want, const Fault& fault,
                                     const std::string& errors) {
    std::string name = program == Program::Kivlo ? "kivlo: " : "dx: ";
    switch (want.kind) {
      case Outcome::Kind::Clean:
        return errors.empty() ? "" : "a diagnostic line after a run that went through: " + errors;
      case Outcome::Kind::NoConfig:
        return errors.starts_with(name + "no configuration file: ")
                   ? ""
                   : "no line naming the candidates: " + errors;
      case Outcome::Kind::Fatal:
        break;
    }
    if (!want.reportLine) return "";
    if (errors.empty() || errors.find('\n') != errors.size() - 1)
      return "not one diagnostic line: '" + errors + "'";
    if (!errors.starts_with(name + "cannot "))
      return "the diagnostic line does not say what failed: " + errors;
    std::string reason = fault.kind == FaultKind::NoProgress
                             ? "the disk took no more bytes (disk full)"
                             : strerrordesc_np(fault.errnoValue);
    if (!errors.ends_with(": " + reason + "\n"))
      return "the diagnostic line does not give the reason: " + errors;
    return "";
  }

  // Runs every fault of `faultsToRun` and reports each wrong outcome; returns the number of runs.
  int runAll(Program program, const std::vector<ClassifiedCall>& calls,
             const std::vector<Fault>& faultsToRun) {
    int failures = 0;
    for (const Fault& fault : faultsToRun) {
      ChildRun got = run(program, fault);
      std::string wrong = check(program, calls, fault, got);
      if (!wrong.empty() && ++failures <= 25) {
        ADD_FAILURE() << describe(calls[static_cast<std::size_t>(fault.index)], fault.index, fault)
                      << ": " << wrong;
      }
    }
    EXPECT_EQ(failures, 0) << "faulted runs with a wrong outcome";
    return static_cast<int>(faultsToRun.size());
  }

  static std::vector<Fault> errnoFaults(const std::vector<ClassifiedCall>& calls) {
    std::vector<Fault> list;
    for (int errnoValue : {EIO, ENOSPC, EMFILE, EROFS}) {
      for (bool persistent : {false, true}) {
        for (std::size_t i = 0; i < calls.size(); ++i) {
          list.push_back(Fault{FaultKind::Errno, static_cast<long>(i), errnoValue, persistent});
        }
      }
    }
    return list;
  }

  static std::vector<Fault> writeFaults(const std::vector<ClassifiedCall>& calls) {
    std::vector<Fault> list;
    for (FaultKind kind : {FaultKind::ShortWrite, FaultKind::NoProgress}) {
      for (bool persistent : {false, true}) {
        for (std::size_t i = 0; i < calls.size(); ++i) {
          if (calls[i].record.call == Call::Write)
            list.push_back(Fault{kind, static_cast<long>(i), 0, persistent});
        }
      }
    }
    return list;
  }

  void report(const char* what, Program program, const std::vector<ClassifiedCall>& calls,
              int runs) {
    std::printf("%s: %zu system calls in the clean %s run, %d faulted runs\n", what, calls.size(),
                program == Program::Kivlo ? "kivlo" : "dx", runs);
  }

  Scratch scratch_;
};

TEST_F(InjectedFaults, KivloSurvivesEveryCallFailing) {
  std::vector<ClassifiedCall> calls = cleanCalls(Program::Kivlo);
  ASSERT_FALSE(calls.empty());
  report("errno faults", Program::Kivlo, calls, runAll(Program::Kivlo, calls, errnoFaults(calls)));
}

TEST_F(InjectedFaults, KivloShortAndStalledWrites) {
  std::vector<ClassifiedCall> calls = cleanCalls(Program::Kivlo);
  ASSERT_FALSE(calls.empty());
  report("write faults", Program::Kivlo, calls, runAll(Program::Kivlo, calls, writeFaults(calls)));
}

TEST_F(InjectedFaults, DxSurvivesEveryCallFailing) {
  std::vector<ClassifiedCall> calls = cleanCalls(Program::Dx);
  ASSERT_FALSE(calls.empty());
  report("errno faults", Program::Dx, calls, runAll(Program::Dx, calls, errnoFaults(calls)));
}

TEST_F(InjectedFaults, DxShortAndStalledWrites) {
  std::vector<ClassifiedCall> calls = cleanCalls(Program::Dx);
  ASSERT_FALSE(calls.empty());
  report("write faults", Program::Dx, calls, runAll(Program::Dx, calls, writeFaults(calls)));
}

// EINTR is no failure: every read, write, open, lock, listing and cut that is interrupted once is
// made again, and the run ends as if nothing had happened.
TEST_F(InjectedFaults, InterruptedCallsGoOn) {
  for (Program program : {Program::Kivlo, Program::Dx}) {
    std::vector<ClassifiedCall> calls = cleanCalls(program);
    ASSERT_FALSE(calls.empty());
    int runs = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      Call call = calls[i].record.call;
      bool retried = call == Call::Read || call == Call::Pread || call == Call::Write ||
                     call == Call::Openat || call == Call::Flock || call == Call::Getdents ||
                     call == Call::Ftruncate;
      if (!retried) continue;
      Fault fault{FaultKind::Errno, static_cast<long>(i), EINTR, false};
      ChildRun got = run(program, fault);
      ++runs;
      std::string what = describe(calls[i], static_cast<long>(i), fault);
      ASSERT_TRUE(got.exited()) << what << ": signal " << got.signal;
      EXPECT_EQ(got.status, 0) << what;
      if (program == Program::Kivlo) {
        EXPECT_EQ(got.output, "") << what;
        EXPECT_EQ(scratch_.read("run/mail.in"), fixture::cutOutbound(true) + fixture::reply())
            << what;
      } else {
        EXPECT_EQ(got.output, fixture::dxOutput()) << what;
      }
    }
    report("interrupted calls", program, calls, runs);
  }
}

}  // namespace
