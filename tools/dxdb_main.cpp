// dxdb: builds the DX database that dx and kivlo read.
#include <cstdio>
#include <cstring>

#include "tools/dxdb_build.h"

namespace {

int usage() {
  std::fputs(
      "usage: dxdb build SOURCE DIR   build dx.dat and the idx tree in DIR from a text source\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "build") == 0) return buildDatabase(argv[2], argv[3], stderr);
  return usage();
}
