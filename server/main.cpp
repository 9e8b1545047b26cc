#include "common/pending_error.h"
#include "server/server.h"

int main(int argc, char** argv) {
  startRun(argc, argv);
  runServer();
}
