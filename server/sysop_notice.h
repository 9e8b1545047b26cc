// The sysop hears of a failed run where he reads: in his BBS mailbox.
//
// Under Debian's start script the BBS's standard error goes to /dev/null, so a run's diagnostic
// line is lost, and the BBS itself only mails "Error starting server KIVLO". So when a run of
// kivlo fails, once its configuration was read, it also appends a private message to the sysop
// to the import file: who asked, the error, the diagnostic line (what failed, the path, and
// why), and the command that checks the set-up. So does a run that answered "not found" where an
// index file's range runs past the end of dx.dat (a damaged database). The sysop is fbb.conf's
// `sysop` ($FBBCONF, or fbb.conf in it when it names a directory, as Debian's start script sets it;
// else /etc/ax25/fbb/fbb.conf); without one, no message is written.
//
// At most one message a cause (the error and its diagnostic line) and day (UTC), whatever the
// load: the causes told today are kept in `kivlo.told` beside the import file. A failure to read
// or keep that file, or to write the message, changes nothing the run reports or exits with.
// The message is written as the reply is (no piece starts with "/EX", NUL and Ctrl-Z as "?"),
// after another program's message is finished, and never into a message left open.
#pragma once

#include "server/request_reader.h"
#include "server/server_config.h"

// From now on a run that fails tells the sysop. `request` may still be empty (not read yet);
// both must outlive the run.
void tellSysopOfFailures(const ServerConfig& config, const RequestState& request);

// The name of the file of causes told, beside the import file.
inline constexpr const char* kToldFileName = "kivlo.told";

// What a failed run's message needs, for the run's confinement: fbb.conf to read, and the file
// of causes told to append to. That file is made, empty, where it is missing, so that the
// confinement names the file alone and not every file beside the import file.
class Confinement;
void allowTellingTheSysop(Confinement& confinement);
