// `kivlo --check [CONFIG [FBBCONF]]`: reads kivlo.cfg as a run of kivlo does (or the file
// CONFIG) and reports every problem a request would meet: the database of line 1, the outbound
// file of line 2 (its directory exists, the user running the check may append to it or create
// it), the route and from fields of lines 3 and 4 against what the BBS accepts, missing lines,
// lines longer than kivlo reads and blanks at the ends of lines. Then, from the BBS's fbb.conf
// (FBBCONF, else $FBBCONF, else /etc/ax25/fbb/fbb.conf): line 2 against the import file, compared
// as files; a server line whose program in sdir is this kivlo, and the name users send to; line
// 3 against the BBS's callsign; the dx of the pg directory. Writes nothing but its report: the
// outbound file is neither written nor created. Ends with status 0 when a request would be
// answered and its reply imported, 1 otherwise.
#pragma once

// `named` is the configuration file given on the command line, or null for the usual search;
// `fbbConf` the BBS's fbb.conf given on the command line, or null for $FBBCONF or the default.
[[noreturn]] void runServerCheck(const char* named, const char* fbbConf);
