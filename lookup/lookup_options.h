// The options of `dx` for a user at a shell: --help, --version and --check [CONFIG].
//
// As a PG program of the BBS, dx always gets at least four arguments, the first the user's call
// with its SSID ("QQ1AA-0"); at a shell its first four arguments are placeholders. So an option
// is taken only as the whole command line: --help or --version alone, or --check with at most a
// configuration file after it. Any other command line is a lookup, as it always was (with
// "--help" then only an unused first argument). --help writes the usage, --version "dx" and the
// version, both to standard output with status 0.
#pragma once

// Runs the option that argv holds and ends the run; returns when argv is no option.
void runLookupOption(int argc, char** argv);

// For a run from a shell without a call sign (four arguments or fewer), which writes nothing to
// standard output: when a user reads standard output at a terminal, one line on standard error
// says that call signs start at the fifth argument and points at --help. Standard output and the
// exit status are not touched, so a script or a file sees the run as before.
void hintAtUsageOnTerminal();
