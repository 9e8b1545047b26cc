/*
 * Closes inherited descriptors before anything else, then handles options ahead of the server run.
 */
#include "common/confinement.h"
#include "common/run_end.h"
#include "server/server.h"
#include "server/server_options.h"

int main(int argc, char** argv) {
  closeInheritedDescriptors();
  wantConfinement();
  startRun(argc, argv);
  runServerOption(argc, argv);
  runServer();
}
