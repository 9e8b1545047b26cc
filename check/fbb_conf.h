// The BBS's own configuration file, fbb.conf, read as the BBS reads it, for `kivlo --check` and
// `dx --check`.
//
// Contract. `readFbbConf` reads the file at `path` and fills an `FbbConf` with the settings that
// the checks compare with kivlo.cfg: `import`, `sdir`, `pg`, `callsign` and every `server` line,
// and `sysop`, whom kivlo tells of a failed run.
// It never ends the run, never writes to standard output or standard error, keeps no state of its
// own between calls and changes no file; every outcome is in its return value and in the
// `FbbConf`. Any bytes at all may stand in the file: a value that does not fit is cut, a line the
// reader does not understand is passed over, server lines beyond `kMaxServers` are counted only.
//
// How it reads. Where Debian's `fbbgetconf` (package fbb) is installed, in /usr/sbin or /usr/bin
// (those two places only, never a search of PATH), the reader runs it as `fbbgetconf -a -f PATH`,
// by fork and exec of that fixed argument vector, without a shell and with an empty environment,
// and takes the values it prints: the BBS's own parser, with the BBS's defaults for the keys the
// file does not set. Otherwise, or when its output is not what it prints for a readable file, the
// reader parses the file itself by the rules that fbbgetconf was measured to follow:
// - the file is read in pieces of at most 255 bytes, each ending at a LF or at that length, so
//   the rest of a longer line is a piece of its own; the LF is dropped, a CR stays in the value;
// - blanks and TABs before the key are passed over; an empty piece, or one whose first character
//   is "#", holds nothing;
// - the key runs up to a blank, a TAB or "=" (at least one character) and is known by its first
//   four characters in any letter case ("importfile" is `import`, "imp" is no key);
// - after the key and blanks comes "=", then blanks, then the value: up to the next '"' when it
//   starts with '"', else the rest of the piece, blanks at its end included; without "=" the
//   value is empty;
// - where a key stands more than once, the last one counts (the BBS looks at the last first);
//   `server` lines are all kept, in the order of the file.
// The file's own reader applies no defaults: a key the file does not set is unset.
//
// Where fbbgetconf is started, and what the file is read through, are the system-call table's
// (common/system_calls.h): fbb.conf is opened, read and closed through its entries, and
// fbbgetconf started through its `spawn` entry. A `spawn` that refuses, as one that cannot run
// the program, leaves the reader to read the file itself, just as where fbbgetconf is not
// installed: that is how a harness that may start no process (the fuzz target of the checks)
// has `readFbbConf` read with its own reader, the checks otherwise running as they run.
#pragma once

#include <cstddef>

#include "common/bounded_string.h"

// The longest value a piece can hold (a piece is 255 bytes, the key and "=" take at least two).
inline constexpr std::size_t kFbbValueCapacity = 255;
using FbbValue = BoundedString<kFbbValueCapacity>;

struct FbbSetting {
  FbbValue value;
  bool set = false;  // the file sets it, or the BBS has a default for it
};

struct FbbConf {
  // The BBS serves more than 32 server lines (a KIVLO line as the 33rd was served); the reader
  // keeps far more than any BBS declares, so that none is passed over in practice.
  static constexpr int kMaxServers = 1024;
  FbbSetting import;              // the import file the BBS reads the replies from
  FbbSetting sdir;                // the directory of the servers' programs
  FbbSetting pg;                  // the directory of the PG programs
  FbbSetting callsign;            // the BBS's own call, plain or hierarchical
  FbbSetting sysop;               // the sysop's call, to whom kivlo reports a failed run
  FbbValue servers[kMaxServers];  // "NAME PROGRAM DESCRIPTION", in the order of the file
  int serverCount = 0;            // how many are in `servers`
  int serversPassedOver = 0;      // server lines beyond kMaxServers
  bool withDefaults = false;      // read by fbbgetconf: unset keys have the BBS's defaults
};

// Reads fbb.conf at `path` (a native path) into `conf`, which is reset first. Returns 0, or the
// errno of the open, the read or the status of the file (EISDIR for a directory, EINVAL for any
// other file that is not a regular one, which is not read at all, so that a FIFO cannot hold the
// check up). fbbgetconf runs only on a regular file that opened.
int readFbbConf(const char* path, FbbConf& conf);

// As `readFbbConf` reads a file where fbbgetconf is not installed: the file's own reader alone,
// which runs no program (for tests and fuzzing).
int readFbbConfItself(const char* path, FbbConf& conf);

// The parser of the file's own reader, on the whole text of a file (for tests and fuzzing): as
// `readFbbConf` reads a file without fbbgetconf.
void parseFbbConf(const char* text, std::size_t size, FbbConf& conf);

// Where fbbgetconf is installed (/usr/sbin/fbbgetconf or /usr/bin/fbbgetconf, the first that is
// an executable file), or null.
const char* findFbbgetconf();
