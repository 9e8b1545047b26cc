/*
 * Recognises --check, --help and --version by their whole spelling in argument 1 and hands over to
 * the check or the text asked for. For any other argument runServerOption returns, and it is
 * runServer that tells a request path from an unknown option. In the second case it writes the
 * usage text and then calls pointAtOptions.
 */
#include "server/server_options.h"

#include <cstring>
#include <string_view>

#include "common/diagnostic.h"
#include "common/program_text.h"
#include "common/run_end.h"
#include "server/kivlo_check.h"

#ifndef KIVLO_VERSION
#error "KIVLO_VERSION must name the project's version"
#endif

namespace {

constexpr const char* kHelp[] = {
    "Usage: kivlo REQUESTFILE",
    "       kivlo --check [CONFIG [FBBCONF]]",
    "       kivlo --help | --version",
    "",
    "DX information server for the F6FBB BBS. The BBS starts kivlo with the path of a request",
    "message; kivlo looks up the call signs asked for in the DX database and appends one reply",
    "to the outbound file. Both are named in kivlo.cfg, the first of c:\\fbb\\kivlo.cfg,",
    "kivlo.cfg and \\kivlo.cfg that opens.",
    "",
    "  --check [CONFIG [FBBCONF]]",
    "                    read kivlo.cfg (or CONFIG) as a run does and report every problem a",
    "                    request would meet, with the BBS's fbb.conf (FBBCONF, else $FBBCONF,",
    "                    else /etc/ax25/fbb/fbb.conf): its server line, import file, callsign",
    "                    and pg directory; status 0 when a request would be answered and its",
    "                    reply imported",
    "  --help            show this help",
    "  --version         show the version",
    "",
    "See kivlo(8) and kivlo.cfg(5).",
};

// One line on standard error for an option with arguments it does not take; status 1.
[[noreturn]] void refuseOption(std::string_view what) {
  MessageLine line(what);
  line.append("; try kivlo --help");
  writeDiagnosticLine(line);
  endProgram(1);
}

}  // namespace

// Quoting any non-empty `given` as an unknown option relies on runServer, which passes only an
// argument that is empty or begins with "-".
void pointAtOptions(std::string_view given) {
  MessageLine line;
  if (given.empty()) {
    line.append("no request file given");
  } else {
    line.append("unknown option \"");
    line.append(given);
    line.append("\"");
  }
  std::string_view program = diagnosticProgram();
  line.append("; see ");
  line.append(program);
  line.append(" --help, and ");
  line.append(program);
  line.append(" --check to test the set-up");
  writeDiagnosticLine(line);
}

void runServerOption(int argc, char** argv) {
  // The program name counts in argc, so 2 means one argument. A request path and "-h" both return
  // here.
  if (argc < 2 || std::strncmp(argv[1], "--", 2) != 0) return;
  std::string_view option = argv[1];
  if (option == "--check") {
    // The program name and --check make two, so two more arguments give 4. Below this test argc is
    // 2, 3 or 4, and a null pointer stands for an argument not given.
    if (argc > 4) {
      refuseOption("--check takes two arguments at most, a configuration file and fbb.conf");
    }
    runServerCheck(argc >= 3 ? argv[2] : nullptr, argc == 4 ? argv[3] : nullptr);
  }
  if (option != "--help" && option != "--version") return;
  if (argc > 2)
    refuseOption(option == "--help" ? "--help takes no argument" : "--version takes no argument");
  if (option == "--help") writeLinesAndEnd(kHelp, sizeof kHelp / sizeof kHelp[0]);
  writeVersionAndEnd("kivlo " KIVLO_VERSION);
}
