// Access rights, for real: the built programs run as uid 65534, so that file modes count while
// the tests run as root. Cases that tests/server and tests/lookup already cover as nobody (a
// read-only outbound file; dx with a read-only and an unwritable-but-unreadable dx.dat) are not
// repeated here.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <regex>

#include "tests/reliability/fixture.h"
#include "tests/support/scratch.h"

namespace {

// Each case gets its own scratch directory, so neither changed modes nor text appended to the
// outbound file reach the next one. The status picks the checks: 0 asks for exact output and no
// error text, anything else for a report line and an access message.
TEST(Permissions, AsAnUnprivilegedUser) {
  struct Case {
    const char* name;
    const char* program;
    std::function<void(Scratch&)> setUp;
    int status;
    std::string expected;  // kivlo: the outbound file's bytes after the run; dx: standard output
  };
  // Without the end-of-file mark nothing is cut from the old replies, so the expected file is
  // simply these bytes with the new reply after them.
  const std::string old = fixture::oldOutbound(false);
  const Case cases[] = {
      {"kivlo passes over an unreadable c:\\fbb\\kivlo.cfg", "kivlo",
       [](Scratch& s) {
         // The contents are a decoy: a run that did read them would take its outbound file from
         // the second line, which the check for elsewhere.in at the end of the loop would show.
         s.write("run/drive-c/fbb/kivlo.cfg", "nowhere\r\nelsewhere.in\r\nXX\r\nYY\r\n", 0000);
       },
       0, old + fixture::reply()},
      {"dx passes over an unreadable c:\\fbb\\kivlo.cfg", "dx",
       [](Scratch& s) { s.write("run/drive-c/fbb/kivlo.cfg", "nowhere\r\n", 0000); }, 0,
       fixture::dxOutput()},
      {"kivlo ends in error 5 at an index file that it may not read", "kivlo",
       [](Scratch& s) { ::chmod(s.path("run/db/idx/D/DL1.idx").c_str(), 0000); }, 5,
       old + fixture::failureReply()},
      {"dx ends in error 5 at an index file that it may not read", "dx",
       [](Scratch& s) { ::chmod(s.path("run/db/idx/D/DL1.idx").c_str(), 0000); }, 5, ""},
      {"kivlo works with a read-only dx.dat", "kivlo",
       [](Scratch& s) { ::chmod(s.path("run/db/dx.dat").c_str(), 0444); }, 0,
       old + fixture::reply()},
      {"kivlo cannot open an unreadable dx.dat", "kivlo",
       [](Scratch& s) { ::chmod(s.path("run/db/dx.dat").c_str(), 0200); }, 5,
       old + fixture::failureReply()},
  };
  for (const Case& c : cases) {
    Scratch scratch;
    fixture::build(scratch, "run", false);
    // This has to follow the build, since most cases change the mode of a file that the build
    // creates.
    c.setUp(scratch);
    RunOptions options;
    options.directory = "run";
    options.environment = {{"KIVLO_DRIVE_C", scratch.path("run/drive-c")}};
    options.asNobody = true;
    bool kivlo = std::string(c.program) == "kivlo";
    RunResult result = scratch.run(
        c.program, kivlo ? std::vector<std::string>{"request.in"} : fixture::dxArguments(),
        options);
    EXPECT_EQ(result.status, c.status) << c.name << ": " << result.output;
    if (c.status == 0) {
      EXPECT_EQ(kivlo ? result.output : "", "") << c.name;
    } else {
      // The report line is the last 33 bytes, as other output may precede it: 40 bytes of output
      // start the cut at 7. The minimum keeps the subtraction from wrapping around when the output
      // is shorter, so 10 bytes are taken whole.
      std::string last = result.output.substr(
          result.output.size() - std::min(result.output.size(), fixture::kReportLineLength));
      EXPECT_TRUE(fixture::isReportLine(last, c.status)) << c.name << ": " << result.output;
    }
    // The outbound file is compared after a failure too, because the failure reply must stand
    // there. A failed dx run is judged by its last line alone, so its expected text is not
    // compared.
    if (kivlo || c.status == 0) {
      EXPECT_EQ(kivlo ? scratch.read("run/mail.in") : result.output, c.expected) << c.name;
    }
    if (c.status == 0) {
      EXPECT_EQ(result.errors, "") << c.name;
    } else {
      EXPECT_TRUE(result.errors.starts_with(std::string(c.program) + ": cannot open "))
          << c.name << ": " << result.errors;
      EXPECT_TRUE(result.errors.ends_with(": Permission denied\n"))
          << c.name << ": " << result.errors;
    }
    EXPECT_FALSE(scratch.exists("run/elsewhere.in")) << c.name;
  }
}

}  // namespace
