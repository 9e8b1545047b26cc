#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan and runs
# the whole test suite there. Any sanitizer report fails the run: in a test binary it ends the
# test, and in a program that a test runs it gives exit status 222, which the test does not
# expect. The output of every test, passed or not, is kept in build-asan/ctest-verbose.log and
# searched for reports as well, so that a report in a run whose status a test does not look at
# fails the run too. Warnings are the plain build's business, so they are not errors here.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build-asan -DKIVLO_SANITIZE=ON
cmake --build build-asan -j"$(nproc)"

log=build-asan/ctest-verbose.log
status=0
ctest --test-dir build-asan --output-on-failure -V -j"$(nproc)" >"$log" 2>&1 || status=$?
sed -n -e '/% tests passed/,$p' "$log"
# The first line of every report (ASan and LSan "==pid==ERROR: ...", UBSan "file:line:col:
# runtime error: ...") and the SUMMARY line that each sanitizer ends its report with; with -V
# ctest puts the test's number before each line.
if grep -E -e '==[0-9]+==(ERROR|WARNING): ' -e ': runtime error: ' -e 'SUMMARY: [A-Za-z]+Sanitizer' "$log"; then
  echo "ci-sanitize.sh: sanitizer reports in $log" >&2
  exit 1
fi
if ((status != 0)); then
  echo "ci-sanitize.sh: tests failed; their output is in $log" >&2
fi
exit "$status"
