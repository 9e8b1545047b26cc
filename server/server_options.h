// The options of `kivlo` for a sysop at a shell: --help, --version and --check [CONFIG].
//
// The BBS starts kivlo with exactly one argument, the absolute path of a request file, so an
// argument 1 that begins with "-" never comes from the BBS. --help writes the usage to standard
// output, --version "kivlo" and the version; both end with status 0. One of these options with
// arguments it does not take gets a line on standard error and status 1, the status of the usage
// text. Any other argument 1 that begins with "-" (an unknown option such as -h) is no request
// file either: the run writes its usage text as without an argument (see server.h).
#pragma once

#include <string_view>

// Runs the option in argv[1] and ends the run; returns when argv[1] is none of kivlo's options.
void runServerOption(int argc, char** argv);

// The line on standard error that follows the usage text: why no request was read (no argument,
// or `given`, an argument 1 that begins with "-"), and where to look instead: --help and
// --check.
void pointAtOptions(std::string_view given);
