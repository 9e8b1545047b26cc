#include "common/pending_error.h"
#include "lookup/lookup_command.h"

int main(int argc, char** argv) {
  startRun(argc, argv);
  runLookupCommand();
}
