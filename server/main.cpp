/*
 * Runs start-up first, then options, and the server run last.
 */
#include "common/run_end.h"
#include "server/server.h"
#include "server/server_options.h"

int main(int argc, char** argv) {
  startRun(argc, argv);
  runServerOption(argc, argv);
  runServer();
}
