// dxdb: builds, checks and dumps the DX database that dx and kivlo read.
#include <cstdio>
#include <cstring>

#include "tools/dxdb_build.h"
#include "tools/dxdb_check.h"
#include "tools/dxdb_dump.h"

namespace {

int usage() {
  std::fputs(
      "usage: dxdb build SOURCE DIR   build dx.dat and the idx tree in DIR from a text source\n"
      "       dxdb check DIR          report every problem a lookup would meet in the database DIR\n"
      "       dxdb dump DIR           write the database DIR as build source to standard output\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "build") == 0) return buildDatabase(argv[2], argv[3], stderr);
  if (argc == 3 && std::strcmp(argv[1], "check") == 0) return checkDatabase(argv[2], stdout);
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return dumpDatabase(argv[2], stdout, stderr);
  return usage();
}
