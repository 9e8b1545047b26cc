// `dx --check [CONFIG]`: reads line 1 of kivlo.cfg as a run of dx does (or of the file CONFIG)
// and reports every problem a lookup would meet: the line itself (missing, longer than dx reads,
// a blank at its end) and the database it names (the directory, dx.dat, the idx tree); and, from
// the BBS's fbb.conf, the entry dx in its pg directory, by which users reach dx. Writes
// nothing but its report. Ends with status 0 when a lookup would work, 1 otherwise.
#pragma once

// `named` is the configuration file given on the command line, or null for the usual search;
// `fbbConf` the BBS's fbb.conf given on the command line, or null for $FBBCONF or the default.
[[noreturn]] void runLookupCheck(const char* named, const char* fbbConf);
