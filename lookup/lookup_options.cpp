/*
 * Decides whether the command line is an option, which ends the run, or a lookup, for which
 * control returns to the caller. It also holds the help text and the terminal hint for a lookup
 * without call signs.
 */
#include "lookup/lookup_options.h"

#include <string_view>

#include "common/diagnostic.h"
#include "common/program_text.h"
#include "common/text_file.h"
#include "lookup/lookup_check.h"

#ifndef KIVLO_VERSION
#error "KIVLO_VERSION must name the project's version"
#endif

namespace {

constexpr const char* kHelp[] = {
    "Usage: dx ARG1 ARG2 ARG3 ARG4 CALL...",
    "       dx --check [CONFIG [FBBCONF]]",
    "       dx --help | --version",
    "",
    "Looks up each CALL (from the fifth argument on; the first four are not used) in the DX",
    "database named by line 1 of kivlo.cfg, the first of c:\\fbb\\kivlo.cfg, kivlo.cfg and",
    "\\kivlo.cfg that opens, and writes its report to standard output.",
    "",
    "  --check [CONFIG [FBBCONF]]",
    "                    read line 1 of kivlo.cfg (or CONFIG) as a run does and report every",
    "                    problem a lookup would meet, and the dx of the pg directory that the",
    "                    BBS's fbb.conf names (FBBCONF, else $FBBCONF, else",
    "                    /etc/ax25/fbb/fbb.conf); status 0 when a lookup would work",
    "  --help            show this help",
    "  --version         show the version",
    "",
    "See kivlo-dx(1) (installed as kivlo-dx) and kivlo.cfg(5).",
};

}  // namespace

void hintAtUsageOnTerminal() {
  // Output sent to a file or pipe gets no hint.
  if (!standardOutputIsTerminal()) return;
  std::string_view program = diagnosticProgram();
  MessageLine line("no call sign looked up: call signs start at the fifth argument, as in ");
  line.append(program);
  line.append(" - - - - CALL... (see ");
  line.append(program);
  line.append(" --help)");
  writeDiagnosticLine(line);
}

void runLookupOption(int argc, char** argv) {
  // Without arguments argv[1] is null, which a string_view must not be built from.
  if (argc < 2) return;
  std::string_view option = argv[1];
  // argc counts the program name: 2 is --check alone, 3 adds CONFIG and 4 adds FBBCONF. With 5 the
  // test fails and the line below returns, leaving a lookup.
  if (option == "--check" && argc <= 4) {
    runLookupCheck(argc >= 3 ? argv[2] : nullptr, argc == 4 ? argv[3] : nullptr);
  }
  if (argc != 2) return;
  // The count comes from the array's size, so help lines can be added or removed without touching
  // this call.
  if (option == "--help") writeLinesAndEnd(kHelp, sizeof kHelp / sizeof kHelp[0]);
  if (option == "--version") {
    writeVersionAndEnd("dx (kivlo) " KIVLO_VERSION);
  }
}
