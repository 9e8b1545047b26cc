// dx's confinement (common/confinement.h): what a run may reach once line 1 of kivlo.cfg is read,
// and the system calls it may make from then on.
#pragma once

#include <string_view>

// Confines the run before its arguments are read: it may read only the database `directory`
// (with the directory that holds it) and write to what it was given open.
void confineLookup(std::string_view directory);
