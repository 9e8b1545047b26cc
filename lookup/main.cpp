/*
 * Prepares the process first, then tries argv as an option before running the lookup.
 */
#include "common/confinement.h"
#include "common/run_end.h"
#include "lookup/lookup_command.h"
#include "lookup/lookup_options.h"

int main(int argc, char** argv) {
  closeInheritedDescriptors();
  wantConfinement();
  startRun(argc, argv);
  runLookupOption(argc, argv);
  runLookupCommand();
}
