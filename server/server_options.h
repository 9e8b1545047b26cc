// The options of `kivlo` for a sysop at a shell: --help, --version and --check [CONFIG].
//
// The BBS starts kivlo with exactly one argument, the absolute path of a request file, so an
// argument 1 that begins with "--" never comes from the BBS: only such a first argument is taken
// as an option. --help writes the usage to standard output, --version "kivlo" and the version;
// both end with status 0. An unknown option, or an option with arguments it does not take, gets
// a line on standard error and status 1, the status of the usage text.
#pragma once

// Runs the option in argv[1] and ends the run; returns when argv[1] is no option.
void runServerOption(int argc, char** argv);
