/*
 * Holds one number for the whole process in a static variable; 0 means that nothing is pending.
 */
#include "common/pending_error.h"

namespace {

std::uint16_t pending = 0;

}  // namespace

void storeError(std::uint16_t number) { pending = number; }

bool errorPending() { return pending != 0; }

std::uint16_t pendingError() { return pending; }

std::uint16_t takeError() {
  std::uint16_t number = pending;
  pending = 0;
  return number;
}
