// dxdb: builds, checks and dumps the DX database that kivlo-dx (dx) and kivlo read.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/confinement.h"
#include "common/program_text.h"
#include "tools/dxdb_build.h"
#include "tools/dxdb_check.h"
#include "tools/dxdb_confinement.h"
#include "tools/dxdb_dump.h"

#ifndef KIVLO_VERSION
// A build may define this itself. It has to be a string literal, since main() joins it to the text
// before it at compile time for --version.
#define KIVLO_VERSION "unknown"
#endif

namespace {

// Ends in a newline because usageError() and the unknown-option messages print their "Try" line
// straight after it; --help prints it too, ahead of kHelp.
constexpr const char* kUsage =
    "Usage: dxdb build [--skip-bad] [--long-calls] [--allow-empty] SOURCE... DIR\n"
    "       dxdb check DIR\n"
    "       dxdb dump DIR\n";

constexpr const char* kHelp =
    "Build, check and dump the DX database (dx.dat and the idx tree) that kivlo and kivlo-dx "
    "read.\n"
    "\n"
    "  build SOURCE... DIR  build the database DIR from the text sources, in order (- for\n"
    "                       standard input); DIR must be new, or hold a database, which is\n"
    "                       then replaced whole in one step\n"
    "    --skip-bad         leave bad lines out (each one named) instead of refusing them all\n"
    "    --long-calls       store a call sign longer than 7 characters under its first 7,\n"
    "                       its text opened by the whole call sign and \": \"\n"
    "    --allow-empty      build a database of no record when the sources give none\n"
    "                       (without it, such a build is refused and changes nothing)\n"
    "  check DIR            report every problem a lookup would meet in the database DIR\n"
    "  dump DIR             write the database DIR to standard output as build source\n"
    "  --help               show this help and exit\n"
    "  --version            show the version and exit\n"
    "\n"
    "SOURCE and DIR are paths as in kivlo.cfg: a native path, or the DOS form (c:\\kivlo\\db,\n"
    "with drive X the directory in KIVLO_DRIVE_X).\n"
    "\n"
    "Exit status: 0 done; 1 a line was bad, or no record was left to build (build),\n"
    "problems were found (check) or records were left out (dump); 2 failure, with its reason on\n"
    "standard error.\n"
    "\n"
    "See dxdb(1) and kivlo-db(5).\n";

// Returns 2 without going through finish(): it is called before any command has run, so standard
// output holds nothing to flush.
int usageError(const char* why) {
  std::fprintf(stderr, "dxdb: %s\n%sTry 'dxdb --help' for more information.\n", why, kUsage);
  return 2;
}

// Writes out and closes standard output: a failed write or close is a failure of the command.
int finish(int status) {
  // Cleared so that an errno left by the command's earlier work is not given as the reason for a
  // failed write.
  errno = 0;
  bool failed = std::fflush(stdout) != 0;
  // The stream's error flag stays set from a write that failed earlier, even when this flush has
  // nothing left to write and succeeds. The reason may be gone by then, and with errno at 0 the
  // message falls back to "write error".
  failed = std::ferror(stdout) != 0 || failed;
  int error = errno;
  // Closing can report a failure that the flush did not. If one was already seen, its reason is
  // kept.
  if (std::fclose(stdout) != 0 && !failed) {
    failed = true;
    error = errno;
  }
  if (failed) {
    std::fprintf(stderr, "dxdb: cannot write standard output: %s\n",
                 error != 0 ? std::strerror(error) : "write error");
    // Replaces the command's own status, so a dump that returned 0 or 1 ends with 2 when its
    // output could not be written.
    return 2;
  }
  return status;
}

bool is(const char* argument, const char* text) { return std::strcmp(argument, text) == 0; }

// `dxdb build`: options anywhere before a "--", then the sources and DIR.
int build(int argc, char** argv) {
  BuildOptions options;
  std::vector<const char*> operands;
  bool optionsEnd = false;
  // Operands keep their order: `build a.txt - db` gathers a.txt, - and db, of which the last is
  // then taken off as DIR and the others stay as sources.
  for (int i = 2; i < argc; ++i) {
    const char* argument = argv[i];
    // The first "--" is dropped; a later one, or a name such as -x.txt after it, is an operand.
    if (!optionsEnd && is(argument, "--")) {
      optionsEnd = true;
    } else if (!optionsEnd && is(argument, "--skip-bad")) {
      options.skipBad = true;
    } else if (!optionsEnd && is(argument, "--long-calls")) {
      options.longCalls = true;
    } else if (!optionsEnd && is(argument, "--allow-empty")) {
      options.allowEmpty = true;
    } else if (!optionsEnd && argument[0] == '-' && argument[1] != '\0') {
      // A lone - does not get here, as the test asks for a second character; it becomes an
      // operand.
      std::fprintf(stderr, "dxdb: unknown option '%s'\n%sTry 'dxdb --help' for more information.\n",
                   argument, kUsage);
      return 2;
    } else {
      operands.push_back(argument);
    }
  }
  if (operands.size() < 2) return usageError("build takes one or more sources, then DIR");
  const char* directory = operands.back();
  operands.pop_back();
  if (is(directory, "-")) return usageError("build writes DIR, a directory; - cannot name it");
  int standardInputs = 0;
  for (const char* source : operands) standardInputs += is(source, "-") ? 1 : 0;
  if (standardInputs > 1) return usageError("build reads standard input (-) once only");
  // Needs the operands already split into sources and DIR, and comes before buildDatabase() is
  // given the same paths.
  confineBuild(operands, directory);
  return finish(buildDatabase(operands, directory, options, stdout, stderr));
}

}  // namespace

int main(int argc, char** argv) {
  // Stands first, before a command opens files of its own, so that those are not among the
  // descriptors it closes.
  closeInheritedDescriptors();
  wantConfinement();
  if (argc < 2) return usageError("no command given");
  const char* command = argv[1];
  // Recognised as the first argument only: after `build`, --help is an unknown option.
  if (is(command, "--help")) {
    std::fputs(kUsage, stdout);
    std::fputs(kHelp, stdout);
    return finish(0);
  }
  if (is(command, "--version")) {
    std::puts("dxdb (kivlo) " KIVLO_VERSION);
    for (const char* line : kCopyrightAndLicence) std::puts(line);
    return finish(0);
  }
  if (is(command, "build")) return build(argc, argv);
  if (is(command, "check") || is(command, "dump")) {
    // Program name, command and DIR make 3. No options are looked for here, so an argument that
    // starts with - is taken as DIR too.
    if (argc != 3)
      return usageError(is(command, "check") ? "check takes one argument, DIR"
                                             : "dump takes one argument, DIR");
    // Only check names a scratch directory here; dump passes null in its place.
    confineReading(argv[2], is(command, "check") ? checkScratchDirectory().c_str() : nullptr);
    return finish(is(command, "check") ? checkDatabase(argv[2], stdout, stderr)
                                       : dumpDatabase(argv[2], stdout, stderr));
  }
  std::fprintf(stderr, "dxdb: unknown %s '%s'\n%sTry 'dxdb --help' for more information.\n",
               command[0] == '-' ? "option" : "command", command, kUsage);
  return 2;
}
