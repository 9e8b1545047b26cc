// Helpers for the dxdb tests: whole database trees as bytes, runs that keep standard error, and
// the deliberately broken database that shows every problem `dxdb check` knows.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/support/scratch.h"

// Every regular file below `directory`, by path relative to it, with its bytes; directories
// appear with the value "<dir>". Of a name stamp (idx.stamp) each line that parses is kept as
// "NAME <stamped>" with its line end, as the inode numbers and times of two builds differ.
std::map<std::string, std::string> treeSnapshot(const std::string& directory);

struct FullRun {
  int status = -1;
  std::string output;  // standard output
  std::string errors;  // standard error
};

// Runs `dxdb` with `arguments` in the scratch directory, keeping both output streams (standard
// output goes to `standardOutput` instead when that is set, /dev/full say). Drive C
// (KIVLO_DRIVE_C) is the scratch directory unless `environment` sets it. Standard input is the
// scratch file `standardInput`, or /dev/null.
FullRun runDxdb(const Scratch& scratch, const std::vector<std::string>& arguments,
                const std::map<std::string, std::string>& environment = {},
                const std::string& standardOutput = "", const std::string& standardInput = "");

// The sample source shipped in data/sample/dx.txt.
std::string sampleSource();

// Writes into `relative` a database with one of each problem: an incomplete last record, length
// bytes out of range, call signs no request can match, records of one call sign apart, records
// outside their range or with no index file, an index file holding '12abc', an empty range, a
// negative one, one that runs past the end, and an information text with byte 26, CR and LF.
void writeBrokenDatabase(const Scratch& scratch, const std::string& relative);

// A source of `count` records made from `seed`: call signs of every prefix length, some with
// several records (not all adjacent in the source), and information texts of 0 to 150 bytes of
// every value a source line can carry.
std::string generatedSource(unsigned seed, int count);
