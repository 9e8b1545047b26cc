// Refusing a configuration whose route or from field (lines 3 and 4 of kivlo.cfg) the BBS would
// not accept in a send line. The BBS drops such a reply silently, so a run that would write one
// ends instead, before it opens the request or the outbound file: with one diagnostic line on
// standard error, which under the BBS is its log, and status 3, the status of a configuration
// that cannot be used.
#pragma once

#include "server/server_config.h"

// Returns when both fields pass; otherwise writes the diagnostic line and ends the run.
void enforceSendFieldLimits(const ServerConfig& config);
