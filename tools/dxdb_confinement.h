// dxdb's confinement (common/confinement.h): what a command may reach once its arguments are
// taken apart, before it reads a line of a source or a record, and the system calls it may make
// from then on.
#pragma once

#include <vector>

// `dxdb build`: it may read its sources and write only in the directory that holds DIR.
void confineBuild(const std::vector<const char*>& sources, const char* directory);
// `dxdb check` and `dxdb dump`: they may read only the database DIR (with the directory that
// holds it), and check may also make its scratch files in `scratch` (null for none).
void confineReading(const char* directory, const char* scratch);
