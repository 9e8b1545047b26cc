#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan and runs
# the whole test suite there. Any sanitizer report fails the run: in a test binary it aborts the
# test, in a program that a test runs it gives exit status 222, which the test does not expect.
# Warnings are the plain build's business, so they are not errors here.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build-asan -DKIVLO_SANITIZE=ON
cmake --build build-asan -j"$(nproc)"
ctest --test-dir build-asan --output-on-failure -j"$(nproc)"
