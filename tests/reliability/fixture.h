// The representative run that the reliability tests put under stress.
//
// A request in the form the BBS writes (a forwarded one, with its "R:" line) asks for six call
// signs: two with records (one of them twice, one with a text that leaves its last line open), one
// whose prefix index exists but holds no record for it, one whose index directory is missing and
// one whose index file is missing. The outbound file already holds two replies and, optionally,
// an end-of-file mark at its end. kivlo.cfg stands in the current directory, as under the BBS,
// and drive C (KIVLO_DRIVE_C) holds no configuration, so the first candidate is passed over.
//
// Layout below the fixture directory:
//   kivlo.cfg      db\ mail.in QQ0BBS KIVLO
//   request.in     the request
//   mail.in        the outbound file
//   db/            dx.dat and idx\ built by dxdb
//   drive-c/       the directory of drive C
#pragma once

#include <set>
#include <string>
#include <vector>

class Scratch;

namespace fixture {

struct Entry {
  std::string callSign;  // as the request table holds it
  std::string report;    // its lookup report in the fixture's database
};

// The request table's entries, in order, with their reports.
const std::vector<Entry>& entries();

// The outbound file before the run, and as the end-of-file-mark cut leaves it.
std::string oldOutbound(bool markAtEnd);
std::string cutOutbound(bool markAtEnd);

// Builds the fixture in `relative` below the scratch directory.
void build(const Scratch& scratch, const std::string& relative, bool markAtEnd = true);

// The request file's bytes.
const std::string& request();

// The not-found block of `callSign`.
std::string notFound(const std::string& callSign);

// The reply to the request, with the reports of the entries numbered in `notFound` (from 0)
// replaced by their not-found blocks.
std::string reply(const std::set<int>& notFoundEntries = {});

// What stands in place of the reply after a failure of the database or a lookup.
std::string failureReply();

// What `dx - - - - <the entries>` writes, with the same replacement.
std::string dxOutput(const std::set<int>& notFoundEntries = {});
// dx's arguments for that.
std::vector<std::string> dxArguments();

// dx's message for a missing configuration file, with its line end.
extern const char* const kConfigMissing;

// True when `text` is a report line "Runtime error NNN at XXXX:YYYY." CR LF for `number`.
bool isReportLine(const std::string& text, int number);
inline constexpr std::size_t kReportLineLength = 33;

}  // namespace fixture
