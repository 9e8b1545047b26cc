#!/usr/bin/env bash
# Builds the libFuzzer targets with clang++ in build-fuzz and runs each of them for SECONDS
# (default 20), one after another:
#   fuzz/run.sh [SECONDS] [TARGET...]
# Every target starts from its seeds in fuzz/corpus/<target> and the corpus that earlier runs in
# this build tree grew in build-fuzz/corpus/<target>. Any finding (a crash, a sanitizer report, a
# broken invariant, a leak, a timeout, running out of memory) fails the run; the input that caused
# it is kept under build-fuzz/findings/<target>/ until that target runs again, and can be
# replayed with
#   build-fuzz/<target>_fuzz build-fuzz/findings/<target>/<file>
# Installs clang and the libFuzzer run time with apt-get when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd -P)

all_targets=(request_file_fuzz config_file_fuzz prefix_index_fuzz database_fuzz arguments_fuzz)
seconds=${1:-20}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: fuzz/run.sh [SECONDS] [TARGET...]" >&2
  exit 2
fi
shift $(($# > 0 ? 1 : 0))
targets=("$@")
if ((${#targets[@]} == 0)); then targets=("${all_targets[@]}"); fi
for target in "${targets[@]}"; do
  if ! printf '%s\n' "${all_targets[@]}" | grep -qx -- "$target"; then
    echo "fuzz/run.sh: no target $target (targets: ${all_targets[*]})" >&2
    exit 2
  fi
done

# clang++ that can link a libFuzzer target.
have_libfuzzer() {
  command -v clang++ >/dev/null 2>&1 || return 1
  local probe
  probe=$(mktemp -d)
  printf '%s\n' 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
    >"$probe/probe.cpp"
  clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" >/dev/null 2>&1
  local status=$?
  rm -rf "$probe"
  return $status
}
if ! have_libfuzzer; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y clang libclang-rt-dev
fi
if ! command -v cmake >/dev/null 2>&1; then
  apt-get install -y cmake
fi

build=$root/build-fuzz
CC=clang CXX=clang++ cmake -S fuzz -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)"

# Each target keeps its files in a scratch directory of its own below build-fuzz/tmp, so that
# two runs of different targets can go on side by side.
scratch=$build/tmp
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=()
for target in "${targets[@]}"; do
  name=${target%_fuzz}
  corpus=$build/corpus/$name
  findings=$build/findings/$name
  log=$build/logs/$name.log
  rm -rf "${scratch:?}/$name" "$findings"
  mkdir -p "$corpus" "$findings" "$(dirname "$log")" "$scratch/$name"
  # Paths are absolute: the configuration target changes its working directory.
  status=0
  TMPDIR=$scratch/$name "$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "$root/fuzz/corpus/$name" >"$log" 2>&1 ||
    status=$?
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  inputs=$(find "$corpus" -type f | wc -l)
  if ((status != 0)) || grep -q -e '^==[0-9]*==ERROR' -e 'runtime error:' -e 'invariant broken' "$log"; then
    echo "$target: FINDING (status $status) after ${executions:-?} executions; log $log"
    grep -m 1 -e 'invariant broken' -e '^==[0-9]*==ERROR' -e 'runtime error:' "$log" || true
    ls "$findings" | sed "s|^|  input: $findings/|"
    failed+=("$target")
  else
    echo "$target: ${executions:-?} executions in $seconds s, no findings ($inputs inputs in the corpus)"
  fi
  rm -rf "${scratch:?}/$name"
done

if ((${#failed[@]} > 0)); then
  echo "fuzz/run.sh: findings in ${failed[*]}" >&2
  exit 1
fi
