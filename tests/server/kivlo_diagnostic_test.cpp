// kivlo end to end: every way a run fails, with its standard output, its exit status, the
// outbound file it leaves (as it was, or with the short failure reply that tells the requester
// when only the database or a lookup failed) and the diagnostic line it writes to standard error,
// which is where the BBS's sysop reads it (the BBS's log).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/scratch.h"

namespace {

// It ends with a complete "/EX" line, so kivlo has nothing to close before it appends, and the
// bytes expected after a run are just these, with or without the failure reply.
const std::string kOld = "old\r\n/EX\r\n";
// The fields come from the other helpers: QQ1AA from the request header, WW and QQ0ZZ from
// config(). WW is padded to six characters, which with the blank of " < " gives five blanks before
// the "<". A change in either helper must be made here as well.
const std::string kFailureReply =
    "SP QQ1AA  @ WW     < QQ0ZZ\r\nTAVRO DX Search Results\r\n"
    "The DX service could not answer this request; the sysop has been told.\r\n/EX\r\n";

// The title asks for two call signs with different prefixes, so a run opens the QQ index first and
// the DL5 index second. Damage to the DL5 index therefore strikes after QQ1AA has been looked up.
std::string request(const std::string& header = "SP KIVLO < QQ1AA") {
  return header + "\nQQ1AA DL5QQA\n\n/EX\n";
}

// kivlo.cfg with the given lines 1 and 2 and a route and from field.
void config(const Scratch& s, const std::string& line1, const std::string& line2) {
  s.write("kivlo.cfg", line1 + "\r\n" + line2 + "\r\nWW\r\nQQ0ZZ\r\n");
}

struct Case {
  const char* name;
  // It runs last, so it can replace any of the prepared files, and through the options it can
  // change the conditions of the run.
  std::function<void(Scratch&, RunOptions&)>
      setUp;             // after the database, kivlo.cfg, mail.in, request.in
  std::string argument;  // below the scratch directory
  int status;
  std::string errors;  // "@" stands for the scratch directory
  // True only where the request was read and the outbound file works, so that there is both
  // someone to tell and a place to write. It stays false for failures of the request, the
  // configuration or the outbound file itself.
  bool told = false;   // the failure reply follows the old bytes of the outbound file
};

TEST(KivloDiagnostic, EachFailureNamesItsCauseOnStandardError) {
  // These endings tell the sysop where a path came from, and thus which line or argument to
  // correct.
  const std::string line1 = " (from line 1 of @/kivlo.cfg)";
  const std::string line2 = " (from line 2 of @/kivlo.cfg)";
  const std::string argument = " (the request file argument)";
  // The number that opens a name is the expected exit status. The system's text alone does not
  // settle it: "No such file or directory" goes with 2 when the file is missing, with 3 when its
  // directory is missing, and with 105 for the outbound file.
  const Case cases[] = {
      {"no kivlo.cfg", [](Scratch& s, RunOptions&) { ::unlink(s.path("kivlo.cfg").c_str()); },
       "request.in", 3,
       "kivlo: no configuration file: @/fbb/kivlo.cfg: No such file or directory; @/kivlo.cfg: No "
       "such file or "
       "directory; @/kivlo.cfg: No such file or directory\n"},
      {"2: request file missing", [](Scratch&, RunOptions&) {}, "nothere.in", 2,
       "kivlo: cannot open request file @/nothere.in" + argument + ": No such file or directory\n"},
      {"2: the request file is a directory",
       [](Scratch& s, RunOptions&) { s.makeDirectory("requests"); }, "requests", 2,
       "kivlo: cannot open request file @/requests" + argument + ": Is a directory\n"},
      {"2: dx.dat missing", [](Scratch& s, RunOptions&) { ::unlink(s.path("db/dx.dat").c_str()); },
       "request.in", 2, "kivlo: cannot open data file @/db/dx.dat: No such file or directory\n",
       true},
      {"3: request file in a missing directory", [](Scratch&, RunOptions&) {}, "nowhere/request.in",
       3,
       "kivlo: cannot open request file @/nowhere/request.in" + argument +
           ": No such file or directory\n"},
      {"3: a wrong line 1", [](Scratch& s, RunOptions&) { config(s, s.path("nodb"), "mail.in"); },
       "request.in", 3,
       "kivlo: cannot open database directory @/nodb" + line1 + ": No such file or directory\n",
       true},
      {"3: a blank at the end of line 1",
       [](Scratch& s, RunOptions&) { config(s, s.path("db") + " ", "mail.in"); }, "request.in", 3,
       "kivlo: cannot open database directory '@/db '" + line1 + ": No such file or directory\n",
       true},
      {"4: too many open files", [](Scratch&, RunOptions& o) { o.openFileLimit = 6; }, "request.in",
       4,
       "kivlo: cannot open index file @/db/idx/Q/QQ.idx (the index file of prefix QQ): Too many "
       "open files\n",
       true},
      {"5: the request file may not be read",
       [](Scratch& s, RunOptions& o) {
         ::chmod(s.path("request.in").c_str(), 0200);
         // The mode alone would not stop root from reading the file, so the run has to be made as
         // the unprivileged user.
         o.asNobody = true;
       },
       "request.in", 5,
       "kivlo: cannot open request file @/request.in" + argument + ": Permission denied\n"},
      {"5: dx.dat may not be read",
       [](Scratch& s, RunOptions& o) {
         ::chmod(s.path("db/dx.dat").c_str(), 0200);
         o.asNobody = true;
       },
       "request.in", 5, "kivlo: cannot open data file @/db/dx.dat: Permission denied\n", true},
      {"5: an index file that may not be read",
       [](Scratch& s, RunOptions& o) {
         ::chmod(s.path("db/idx/D/DL5.idx").c_str(), 0000);
         // The QQ index stays readable, so the first lookup succeeds and the run fails at the
         // second. The outbound file must then hold the failure reply and no part of the first
         // report.
         o.asNobody = true;
       },
       "request.in", 5,
       "kivlo: cannot open index file @/db/idx/D/DL5.idx (the index file of prefix DL5): "
       "Permission denied\n",
       true},
      {"13: line 2 longer than 250 characters",
       [](Scratch& s, RunOptions&) { config(s, s.path("db"), std::string(251, 'm')); },
       "request.in", 13, "kivlo: line 2 of @/kivlo.cfg is longer than 250 characters\n"},
      {"13: a request without a sender",
       [](Scratch& s, RunOptions&) { s.write("request.in", request("SP KIVLO")); }, "request.in",
       13,
       "kivlo: cannot answer request file @/request.in" + argument +
           ": its header line names no sender\n"},
      {"29: no line 2, and standard output is a pipe that nobody reads",
       [](Scratch& s, RunOptions& o) {
         config(s, s.path("db"), "");
         o.brokenStandardOutput = true;
         // By default SIGPIPE would kill the process at the write. Ignored, it lets the write
         // return an error that kivlo can report with status 29.
         o.ignoredSignals = {SIGPIPE};
       },
       "request.in", 29, "kivlo: cannot write standard output: Broken pipe\n"},
      {"100: an incomplete record",
       [](Scratch& s, RunOptions&) {
         // One byte after the last whole record is enough to leave an incomplete one.
         s.write("db/dx.dat", s.read("db/dx.dat") + "x");
         // The range reaches far past the two records of the database, so a lookup under QQ is led
         // on to the stray byte.
         s.write("db/idx/Q/QQ.idx", "0\r\n9\r\n");
         // QQ1AC stands in no record, so the search cannot stop at a match before it reaches the
         // end of the data.
         s.write("request.in", "SP KIVLO < QQ1AA\nQQ1AC\n\n/EX\n");
       },
       "request.in", 100,
       "kivlo: cannot read data file @/db/dx.dat: it ends in an incomplete record\n", true},
      {"101: the outbound file on a full disk",
       [](Scratch& s, RunOptions&) { config(s, s.path("db"), "/dev/full"); }, "request.in", 101,
       "kivlo: cannot write outbound file /dev/full" + line2 + ": No space left on device\n"},
      {"105: the outbound file's directory is missing",
       [](Scratch& s, RunOptions&) { config(s, s.path("db"), s.path("nowhere/mail.in")); },
       "request.in", 105,
       "kivlo: cannot open outbound file @/nowhere/mail.in" + line2 +
           ": No such file or directory\n"},
      {"105: the outbound file may not be written",
       [](Scratch& s, RunOptions& o) {
         ::chmod(s.path("mail.in").c_str(), 0444);
         o.asNobody = true;
       },
       "request.in", 105,
       "kivlo: cannot open outbound file @/mail.in" + line2 + ": Permission denied\n"},
      {"105: the outbound file is a directory",
       [](Scratch& s, RunOptions&) { config(s, s.path("db"), s.path("db")); }, "request.in", 105,
       "kivlo: cannot open outbound file @/db" + line2 + ": Is a directory\n"},
      {"106: an index file that is not a number",
       [](Scratch& s, RunOptions&) { s.write("db/idx/D/DL5.idx", "12abc\r\n"); }, "request.in", 106,
       "kivlo: cannot read index file @/db/idx/D/DL5.idx (the index file of prefix DL5): it holds "
       "text that is not "
       "a number\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, because the setup steps delete files, change modes and damage
    // the database.
    Scratch scratch;
    scratch.buildDatabase("db", "QQ1AA First line|\nDL5QQA Near the coast|\n");
    config(scratch, scratch.path("db"), "mail.in");
    // Mode 0666 lets the unprivileged user append, without which the cases with an unreadable
    // database could not leave their failure reply.
    scratch.write("mail.in", kOld, 0666);
    scratch.write("request.in", request());
    RunOptions options;
    c.setUp(scratch, options);
    RunResult result = scratch.run("kivlo", {scratch.path(c.argument)}, options);
    EXPECT_EQ(result.status, c.status);
    // Status 3 has several causes, so the text of the diagnostic picks out the missing
    // configuration, the one case here that prints no "Runtime error" line.
    if (c.status == 3 && c.errors.find("no configuration") != std::string::npos) {
      EXPECT_EQ(result.output, "");
    } else if (!options.brokenStandardOutput) {
      // Three digits and the closing NUL fill the array exactly: status 2 becomes "002" and 105
      // stays "105".
      char number[4];
      std::snprintf(number, sizeof number, "%03d", c.status);
      // The address may be any two groups of four hexadecimal digits, but regex_match must cover
      // the entire output, so nothing may stand before or after the line.
      EXPECT_TRUE(
          std::regex_match(result.output, std::regex(std::string("Runtime error ") + number +
                                                     " at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")))
          << result.output;
    }
    EXPECT_EQ(result.errors, inScratch(scratch, c.errors));
    EXPECT_EQ(scratch.read("mail.in"), c.told ? kOld + kFailureReply : kOld);
  }
}

// A run that answers writes nothing to standard error, whatever it does not find.
TEST(KivloDiagnostic, ARunThatAnswersIsSilentOnStandardError) {
  Scratch scratch;
  scratch.buildDatabase("db", "QQ1AA First line|\n");
  config(scratch, scratch.path("db"), "mail.in");
  // The default request also asks for DL5QQA, which this database lacks, so the run meets both a
  // call sign it finds and one it does not. No mail.in exists yet, so there is no open message to
  // close, which would itself be told on standard error.
  scratch.write("request.in", request());
  RunResult result = scratch.run("kivlo", {scratch.path("request.in")});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.errors, "");
}

}  // namespace
