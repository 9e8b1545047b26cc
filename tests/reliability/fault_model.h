// What an injected fault must lead to, derived from the call log of a clean run.
//
// `classify` says for every call of the clean run which file it concerns and whether it is part
// of opening that file. A run opens a file with one openat of the whole path; when that finds no
// entry, a walk follows, part by part, with listings of the directories for names that differ
// in letter case. Those calls belong to the open they serve. The files are named by their place
// in the fixture (see fixture.h).
//
// `expectedOutcome` then derives the result of a fault from the role of the call it strikes and
// the error number table: a configuration candidate that cannot be opened is passed over; a
// prefix index file whose open fails is a fatal I/O error like every other file (only a missing
// one gives the not-found block, and that is the clean run's own outcome), except for the walk's
// open of its directory in one step, which a walk part by part makes up for; an outbound file that
// cannot be opened leaves the reply unwritten (105 at the database open), and any other failure
// than the outbound file's own, once that file is ready, leaves the failure reply in its place; a
// failing close inside a walk is of no account, and so is a failure to lock dx.dat or to test that
// it is still linked; every other failure is a fatal I/O error with the table's number for that
// errno and operation. A fault that goes on strikes every later call of its kind, so the outcome
// follows those calls until one of them ends the run.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "tests/reliability/fault_injection.h"

enum class Target {
  StandardStream,
  ConfigCandidate,
  Request,
  Outbound,
  DatabaseDirectory,
  Data,
  Index
};

struct ClassifiedCall {
  faults::CallRecord record;
  Target target = Target::StandardStream;
  int ordinal = 0;         // ConfigCandidate: 1 to 3; Index: the how-manieth index open, from 0
  int group = -1;          // the open this call belongs to or uses; -1 for standard streams
  bool walk = false;       // a step of a path walk, or a call on a directory that a walk opened
  bool openPhase = false;  // part of opening its file: the opens, the walk, preparing to append
  bool oneStep = false;    // the walk's open of the directory that holds the last part, in one step
  std::string name;        // the file, for messages
};

// Classifies the calls of a clean run. On a call that fits no file of the fixture, fills
// `problem` and stops.
std::vector<ClassifiedCall> classify(const std::vector<faults::CallRecord>& calls,
                                     std::string& problem);

struct Outcome {
  enum class Kind { Clean, NoConfig, Fatal };
  Kind kind = Kind::Clean;
  int number = 0;           // Fatal: the error number, which is the exit status
  bool reportLine = false;  // Fatal: the report line can reach standard output
  std::set<int> notFound;   // entries reported as not found beyond those of the clean run: none, as
                            // only a missing index file is "not found"
  long decidedAt = -1;      // the call that ends the run, -1 when it goes through
  bool failureReply = false;  // Fatal: the failure reply stands in place of the reply
};

Outcome expectedOutcome(const std::vector<ClassifiedCall>& calls, const faults::Fault& fault);

// The error number for `errnoValue` in an open, a read (reads, tests and closes of files opened
// for reading) or a write (writes and the close of a file opened for writing), for the errno
// values the tests inject.
enum class Use { Open, Read, Write, Close };
int expectedNumber(int errnoValue, Use use);

// "call 37: write on mail.in, EIO from then on", for assertion messages.
std::string describe(const ClassifiedCall& call, long index, const faults::Fault& fault);
