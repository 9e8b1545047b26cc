// The texts of --help and --version, and the programs' answers to options the BBS never passes,
// as the built dx and kivlo give them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/check_fixture.h"

namespace {

// --help and --version only where the BBS never passes them; everything else is as it was.
TEST_F(ConfigFixture, HelpAndVersion) {
  config();
  struct Case {
    const char* program;
    std::vector<std::string> arguments;
    int status;
    std::string outputStart;  // the whole output unless `prefix`
    bool prefix;
    std::string errors;
  };
  const std::string version = KIVLO_VERSION;
  const Case cases[] = {
      {"kivlo",
       {"--version"},
       0,
       "kivlo " + version + "\nCopyright (C) 2026 the kivlo developers.\n",
       true,
       ""},
      {"dx",
       {"--version"},
       0,
       "dx (kivlo) " + version + "\nCopyright (C) 2026 the kivlo developers.\n",
       true,
       ""},
      {"kivlo",
       {"--help"},
       0,
       "Usage: kivlo REQUESTFILE\n       kivlo --check [CONFIG [FBBCONF]]\n",
       true,
       ""},
      {"dx",
       {"--help"},
       0,
       "Usage: dx ARG1 ARG2 ARG3 ARG4 CALL...\n       dx --check [CONFIG [FBBCONF]]\n",
       true,
       ""},
      {"kivlo",
       {},
       1,
       "KIVLO 1.0 - DX information server for the F6FBB BBS\r\n"
       "KIVLO is a server for the F6FBB BBS program for use with the database\r\n"
       "included with the program. \r\n"
       "This program has to be run as a server under FBB, not DOS.\r\n",
       false,
       "kivlo: no request file given; see kivlo --help, and kivlo --check to test the set-up\n"},
      {"kivlo",
       {"--bogus"},
       1,
       "KIVLO 1.0 - DX information server for the F6FBB BBS\r\n",
       true,
       "kivlo: unknown option \"--bogus\"; see kivlo --help, and kivlo --check to test the "
       "set-up\n"},
      {"kivlo",
       {"--help", "x"},
       1,
       "",
       false,
       "kivlo: --help takes no argument; try kivlo --help\n"},
      {"kivlo",
       {"--check", "a", "b", "c"},
       1,
       "",
       false,
       "kivlo: --check takes two arguments at most, a configuration file and fbb.conf; try kivlo "
       "--help\n"},
      // dx takes an option only as the whole command line; otherwise argument 1 is a placeholder.
      {"dx",
       {"--help", "b", "c", "d", "QQ9ZZ"},
       0,
       "\r\nDX 1.0 - DX information from the KIVLO database\r\n\r\nQQ9ZZ - not found.\r\n\r\n",
       false,
       ""},
      {"dx", {"--version", "b", "c", "d"}, 0, "", false, ""},
      {"dx", {"--check", "b", "c", "d"}, 0, "", false, ""},
  };
  for (const Case& c : cases) {
    RunResult result = scratch_.run(c.program, c.arguments);
    std::string label = std::string(c.program) + (c.arguments.empty() ? "" : " " + c.arguments[0]);
    EXPECT_EQ(result.status, c.status) << label;
    EXPECT_EQ(c.prefix ? result.output.substr(0, c.outputStart.size()) : result.output,
              c.outputStart)
        << label;
    EXPECT_EQ(result.errors, c.errors) << label;
  }
  EXPECT_FALSE(scratch_.exists("mail.in"));
}

}  // namespace
