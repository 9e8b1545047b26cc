#include "tests/reliability/fault_model.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string_view>

namespace {

using faults::Call;

bool endsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

struct Group {
  Target target;
  int ordinal;
  bool walking;  // its first open found no entry, so a walk follows
  int base;      // the directory its path is taken from
  std::string name;
};

struct Owner {
  int group;
  bool walkFd;  // a directory or listing that a walk opened, not the file itself
};

// The file that an openat of `path` from `directory` starts to open; false when it is none of
// the fixture's.
bool groupFor(const std::string& path, int directory, const std::map<int, Owner>& owners,
              const std::vector<Group>& groups, int indexOpens, Group& group) {
  bool belowDatabase = false;
  if (directory != AT_FDCWD) {
    auto owner = owners.find(directory);
    if (owner == owners.end()) return false;
    belowDatabase =
        groups[static_cast<std::size_t>(owner->second.group)].target == Target::DatabaseDirectory;
    if (!belowDatabase) return false;
  }
  group = Group{Target::StandardStream, 0, false, directory, path};
  if (belowDatabase) {
    if (path == "dx.dat") {
      group.target = Target::Data;
    } else if (path.rfind("idx/", 0) == 0) {
      group.target = Target::Index;
      group.ordinal = indexOpens;
    } else {
      return false;
    }
  } else if (endsWith(path, "/drive-c/fbb/kivlo.cfg")) {
    group.target = Target::ConfigCandidate;
    group.ordinal = 1;
  } else if (path == "kivlo.cfg") {
    group.target = Target::ConfigCandidate;
    group.ordinal = 2;
  } else if (endsWith(path, "/drive-c/kivlo.cfg")) {
    group.target = Target::ConfigCandidate;
    group.ordinal = 3;
  } else if (path == "request.in") {
    group.target = Target::Request;
  } else if (path == "mail.in") {
    group.target = Target::Outbound;
  } else if (path == "db/") {
    group.target = Target::DatabaseDirectory;
  } else {
    return false;
  }
  return true;
}

// What the failure of one call leads to, before anything later is taken into account.
struct Effect {
  enum class Kind { Ignore, PassOver, OutboundFails, Fatal };
  Kind kind = Kind::Ignore;
  int value = 0;  // PassOver: the candidate; Fatal: the number
};

Effect effectOf(const ClassifiedCall& c, const faults::Fault& fault) {
  using Kind = Effect::Kind;
  Call call = c.record.call;
  if (fault.kind == faults::FaultKind::ShortWrite) return {Kind::Ignore, 0};
  if (fault.kind == faults::FaultKind::NoProgress) return {Kind::Fatal, 101};
  int e = fault.errnoValue;
  if (call == Call::Close && c.walk) return {Kind::Ignore, 0};  // a walk releases its steps quietly
  switch (c.target) {
    case Target::StandardStream:
      if (call == Call::Write) return {Kind::Fatal, expectedNumber(e, Use::Write)};
      return {Kind::Ignore, 0};  // the kind of standard output is only a hint
    case Target::ConfigCandidate:
      if (c.openPhase) return {Kind::PassOver, c.ordinal};
      return {Kind::Fatal, expectedNumber(e, call == Call::Close ? Use::Close : Use::Read)};
    case Target::Index:
      // The walk goes on part by part when its one-step open of the directory fails; a fault that
      // goes on strikes that walk's first open.
      if (c.oneStep && !fault.persistent) return {Kind::Ignore, 0};
      if (c.openPhase) return {Kind::Fatal, expectedNumber(e, Use::Open)};
      return {Kind::Fatal, expectedNumber(e, call == Call::Close ? Use::Close : Use::Read)};
    case Target::Outbound:
      if (c.openPhase) return {Kind::OutboundFails, 0};
      // Where a write landed is only asked to know what a failed run may take out again.
      if (call == Call::Lseek) return {Kind::Ignore, 0};
      // The read of how the file ends, the reply's write, its sync and the close.
      return {Kind::Fatal,
              expectedNumber(e, call == Call::Close                          ? Use::Close
                                : call == Call::Pread || call == Call::Fstat ? Use::Read
                                                                             : Use::Write)};
    case Target::Data:
      // The lock only keeps a rebuild from removing the files under the run; without it the run
      // goes on.
      if (c.openPhase && call != Call::Openat && !c.walk) return {Kind::Ignore, 0};
      [[fallthrough]];
    case Target::Request:
    case Target::DatabaseDirectory:
      if (call == Call::Openat || c.walk) return {Kind::Fatal, expectedNumber(e, Use::Open)};
      return {Kind::Fatal, expectedNumber(e, call == Call::Close ? Use::Close : Use::Read)};
  }
  return {Kind::Ignore, 0};
}

// Whether a fatal failure at call `decided` leaves the failure reply in the outbound file: the
// file was open and ready for the reply, the failure was not its own, and the fault does not go
// on to strike the seek and the write that put the failure reply in place.
bool failureReplyAfter(const std::vector<ClassifiedCall>& calls, std::size_t decided,
                       const faults::Fault& fault) {
  if (calls[decided].target == Target::Outbound) return false;
  Call kind = calls[static_cast<std::size_t>(fault.index)].record.call;
  if (fault.persistent && (kind == Call::Write || kind == Call::Lseek)) return false;
  if (fault.kind == faults::FaultKind::NoProgress && fault.persistent) return false;
  for (std::size_t i = 0; i < decided; ++i) {
    const ClassifiedCall& c = calls[i];
    if (c.target == Target::Outbound && c.openPhase && c.record.call == Call::Lseek) return true;
  }
  return false;
}

}  // namespace

std::vector<ClassifiedCall> classify(const std::vector<faults::CallRecord>& calls,
                                     std::string& problem) {
  std::vector<ClassifiedCall> out;
  std::vector<Group> groups;
  std::map<int, Owner> owners;
  std::set<int> outboundSought;  // outbound opens that reached the seek to the file's end
  int indexOpens = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const faults::CallRecord& r = calls[i];
    ClassifiedCall c;
    c.record = r;
    if (r.call == Call::Openat) {
      std::string path(r.path, strnlen(r.path, sizeof r.path));
      auto owner = owners.find(r.fd);
      // A walk goes part by part: from "/" for an absolute path, else from the directory the
      // whole path was taken from, then from the directories it opened.
      // A walk first tries the directory that holds the last part, as named, in one step.
      bool walkStep = owner != owners.end() && owner->second.walkFd;
      if (!walkStep && !groups.empty() && groups.back().walking) {
        const Group& last = groups.back();
        bool absolute = !last.name.empty() && last.name[0] == '/';
        if (path.find('/', 1) == std::string::npos) {
          walkStep = absolute ? r.fd == AT_FDCWD && path == "/" : r.fd == last.base && path != "/";
        }
        c.oneStep = !walkStep && r.fd == last.base && last.name.rfind(path + "/", 0) == 0;
        walkStep = walkStep || c.oneStep;
      }
      if (walkStep) {
        bool fromWalk = owner != owners.end() && owner->second.walkFd;
        c.group = fromWalk ? owner->second.group : static_cast<int>(groups.size()) - 1;
        c.walk = true;
      } else {
        Group group;
        if (!groupFor(path, r.fd, owners, groups, indexOpens, group)) {
          problem =
              "call " + std::to_string(i) + ": openat of " + path + " is no file of the fixture";
          return out;
        }
        if (group.target == Target::Index) ++indexOpens;
        group.walking = r.result < 0 && r.error == ENOENT;
        groups.push_back(group);
        c.group = static_cast<int>(groups.size()) - 1;
      }
      c.openPhase = true;
      if (r.result >= 0) {
        if (c.walk && (r.flags & (O_PATH | O_DIRECTORY)) == 0) {
          problem =
              "call " + std::to_string(i) + ": a walk opened a file, which the fixture never needs";
          return out;
        }
        owners[static_cast<int>(r.result)] = Owner{c.group, c.walk};
      }
    } else {
      auto owner = owners.find(r.fd);
      if (owner == owners.end()) {
        if (r.fd != 1 || (r.call != Call::Write && r.call != Call::Fstat)) {
          problem = "call " + std::to_string(i) + ": " + faults::callName(r.call) +
                    " on descriptor " + std::to_string(r.fd) + ", which no open of the run gave";
          return out;
        }
      } else {
        c.group = owner->second.group;
        c.walk = owner->second.walkFd;
        if (r.call == Call::Close) owners.erase(owner);
      }
      const Group* group = c.group >= 0 ? &groups[static_cast<std::size_t>(c.group)] : nullptr;
      Target target = group != nullptr ? group->target : Target::StandardStream;
      // Opening dx.dat takes a shared lock and tests, by fstat, that the file is still linked.
      bool lockTest = target == Target::Data && r.call == Call::Fstat && i > 0 &&
                      calls[i - 1].call == Call::Flock && calls[i - 1].fd == r.fd;
      // Opening the outbound file ends with the seek to its end; a read after it looks back at
      // how the file ends, before the reply is appended.
      bool outboundOpening = target == Target::Outbound && !outboundSought.count(c.group) &&
                             (r.call == Call::Fstat || r.call == Call::Pread ||
                              r.call == Call::Ftruncate || r.call == Call::Lseek);
      if (outboundOpening && r.call == Call::Lseek) outboundSought.insert(c.group);
      c.openPhase = c.walk || r.call == Call::Flock || lockTest || outboundOpening;
    }
    if (c.group >= 0) {
      const Group& group = groups[static_cast<std::size_t>(c.group)];
      c.target = group.target;
      c.ordinal = group.ordinal;
      c.name = group.name;
    } else {
      c.name = "standard output";
    }
    out.push_back(c);
  }
  return out;
}

Outcome expectedOutcome(const std::vector<ClassifiedCall>& calls, const faults::Fault& fault) {
  Outcome outcome;
  if (fault.kind == faults::FaultKind::None) return outcome;
  const auto start = static_cast<std::size_t>(fault.index);
  Call kind = calls[start].record.call;
  // Which configuration candidates the clean run opened: passing over one of those leaves only
  // candidates that the fixture does not have.
  std::set<int> openedCandidates;
  for (const ClassifiedCall& c : calls) {
    if (c.target == Target::ConfigCandidate && c.record.call == Call::Openat && !c.walk &&
        c.record.result >= 0) {
      openedCandidates.insert(c.ordinal);
    }
  }
  // Only the writes of the report line are at stake when the fault goes on: it strikes them too.
  bool reportLine =
      !(fault.persistent && kind == Call::Write && fault.kind != faults::FaultKind::ShortWrite);
  std::set<int> skipped;  // opens that failed: the rest of their calls do not happen
  bool outboundFailed = false;
  for (std::size_t j = start; j < calls.size(); ++j) {
    const ClassifiedCall& c = calls[j];
    if (c.record.call != kind || skipped.count(c.group) != 0) continue;
    if (j != start && !fault.persistent) break;
    // With the outbound file unopened the run goes on only up to the check after the database open.
    if (outboundFailed &&
        !((c.target == Target::DatabaseDirectory || c.target == Target::Data) && c.openPhase))
      break;
    Effect effect = effectOf(c, fault);
    switch (effect.kind) {
      case Effect::Kind::Ignore:
        break;
      case Effect::Kind::PassOver:
        if (openedCandidates.count(effect.value) != 0) {
          outcome.kind = Outcome::Kind::NoConfig;
          outcome.decidedAt = static_cast<long>(j);
          return outcome;
        }
        skipped.insert(c.group);
        break;
      case Effect::Kind::OutboundFails:
        outboundFailed = true;
        skipped.insert(c.group);
        break;
      case Effect::Kind::Fatal:
        outcome.kind = Outcome::Kind::Fatal;
        outcome.number = effect.value;
        outcome.reportLine = reportLine;
        outcome.decidedAt = static_cast<long>(j);
        outcome.failureReply = !outboundFailed && failureReplyAfter(calls, j, fault);
        return outcome;
    }
  }
  if (outboundFailed) {
    outcome.kind = Outcome::Kind::Fatal;
    outcome.number = 105;  // the send line, written to a file that is not open
    outcome.reportLine = reportLine;
  }
  return outcome;
}

int expectedNumber(int errnoValue, Use use) {
  struct Row {
    int errnoValue;
    int open, read, write, close;
  };
  // EIO is a device fault (150 + code: 12 general failure, 11 read fault, 10 write fault); a full
  // disk is the disk write error of a write; too many open files is 4, whatever the call, and a
  // read-only file system is the write-protected disk, 150. The
  // rest keep the general numbers below 100: 31 for an open, 30 for a read. A close fails in
  // writing back, so it counts as a write.
  static const Row kRows[] = {
      {EIO, 162, 161, 160, 160},
      {ENOSPC, 31, 30, 101, 101},
      {EMFILE, 4, 4, 4, 4},
      {EROFS, 150, 150, 150, 150},
  };
  for (const Row& row : kRows) {
    if (row.errnoValue != errnoValue) continue;
    switch (use) {
      case Use::Open:
        return row.open;
      case Use::Read:
        return row.read;
      case Use::Write:
        return row.write;
      case Use::Close:
        return row.close;
    }
  }
  return -1;
}

std::string describe(const ClassifiedCall& call, long index, const faults::Fault& fault) {
  std::string text = "call " + std::to_string(index) + ": " + faults::callName(call.record.call) +
                     " on " + call.name;
  if (call.walk) text += " (walk)";
  switch (fault.kind) {
    case faults::FaultKind::None:
      return text + ", no fault";
    case faults::FaultKind::ShortWrite:
      text += ", short write";
      break;
    case faults::FaultKind::NoProgress:
      text += ", write without progress";
      break;
    case faults::FaultKind::Errno:
      text += std::string(", ") + strerrorname_np(fault.errnoValue);
      break;
    case faults::FaultKind::KillBefore:
      return text + ", killed before it";
    case faults::FaultKind::KillHalfway:
      return text + ", killed half-way through it";
  }
  return text + (fault.persistent ? " from then on" : " once");
}
