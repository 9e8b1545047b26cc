/*
 * Fills the table with the system's own calls and starts `buildCalls` as a copy, so swapping an
 * entry leaves `realBuildCalls` intact.
 */
#include "tools/build_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace {

// openat is variadic, so its address does not fit the table's four-parameter type.
int realOpenat(int directory, const char* path, int flags, mode_t mode) {
  return ::openat(directory, path, flags, mode);
}

int realRenameat2(int fromDirectory, const char* from, int toDirectory, const char* to, unsigned flags) {
  return ::renameat2(fromDirectory, from, toDirectory, to, flags);
}

}  // namespace

// Filled by position, in the member order of BuildCalls.
const BuildCalls realBuildCalls = {
    realOpenat, ::mkdirat, ::write, ::fsync, ::close, realRenameat2, ::unlinkat,
};

BuildCalls buildCalls = realBuildCalls;
