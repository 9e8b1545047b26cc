// kivlo's confinement (common/confinement.h): what a run may reach once its configuration is
// read, and the system calls it may make from then on.
#pragma once

#include <string_view>

#include "server/server_config.h"

// Confines the run before the request file is read: it may read the request file and the
// database (with the directory that holds it), and append its reply to the outbound file.
void confineServer(const ServerConfig& config, std::string_view requestPath);
