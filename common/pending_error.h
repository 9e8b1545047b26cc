// The pending error number: the one DOS error number that a run's failing file operations leave.
//
// A failing file operation stores its number here (a later failure overwrites an earlier one);
// only `takeError` sets it back to 0. It is a plain value: what a pending number does to the run,
// the error check, lives in run_end.h, above the file operations that store it.
#pragma once

#include <cstdint>

// Stores `number` as the pending error number. Used by the file operations.
void storeError(std::uint16_t number);
bool errorPending();
// The pending error number, left pending; 0 when none is.
std::uint16_t pendingError();

// Returns the pending error number and sets it back to 0.
std::uint16_t takeError();
