#!/usr/bin/env bash
# Builds the libFuzzer targets with clang++ in build-fuzz and runs each of them for SECONDS
# (default 20): side by side where the machine has a core for every worker of every target, else
# one after another:
#   fuzz/run.sh [-j WORKERS] [-n EXECUTIONS] [SECONDS] [TARGET...]
# -j runs each target in WORKERS processes at once on its one corpus (libFuzzer's -jobs and
# -workers), one core each; -n ends a target after EXECUTIONS executions in all, SECONDS being
# then its limit. fuzz/README tells how to run a long campaign.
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

all_targets=(request_file_fuzz config_file_fuzz config_check_fuzz prefix_index_fuzz database_fuzz
  arguments_fuzz import_file_fuzz)
usage() {
  echo "usage: fuzz/run.sh [-j WORKERS] [-n EXECUTIONS] [SECONDS] [TARGET...]" >&2
  exit 2
}
workers=1
executions_limit=-1
while getopts j:n: option; do
  case $option in
    j) workers=$OPTARG ;;
    n) executions_limit=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[[ $workers =~ ^[1-9][0-9]*$ ]] || usage
[[ $executions_limit =~ ^(-1|[1-9][0-9]*)$ ]] || usage
seconds=${1:-20}
[[ $seconds =~ ^[1-9][0-9]*$ ]] || usage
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

# Each target keeps its files in a scratch directory of its own, so that two runs of different
# targets can go on side by side. The targets write their files for every input, so the scratch
# directories are in memory: below /dev/shm where that is a tmpfs, else on a tmpfs mounted on
# build-fuzz/tmp (as root), else, slower, on the disk in build-fuzz/tmp. KIVLO_FUZZ_SCRATCH names
# another directory to use instead.
scratch=${KIVLO_FUZZ_SCRATCH:-}
mounted=
if [[ -z $scratch ]]; then
  if [[ $(stat -f -c %T /dev/shm 2>/dev/null) == tmpfs && -w /dev/shm ]]; then
    scratch=$(mktemp -d /dev/shm/kivlo-fuzz.XXXXXX)
  else
    scratch=$build/tmp
    mkdir -p "$scratch"
    if [[ $(stat -f -c %T "$scratch") != tmpfs ]]; then
      if mount -t tmpfs -o size=1g,mode=0700 kivlo-fuzz "$scratch" 2>/dev/null; then
        mounted=$scratch
      else
        echo "fuzz/run.sh: no tmpfs for the scratch files; they go to the disk, which is slower" >&2
      fi
    fi
  fi
fi
cleanup() {
  if [[ -n $mounted ]]; then
    umount "$mounted"
  elif [[ -z ${KIVLO_FUZZ_SCRATCH:-} && $scratch == /dev/shm/kivlo-fuzz.* ]]; then
    rm -rf "$scratch"
  fi
}
trap cleanup EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# run_target TARGET: runs one target as the options say and writes its line; status 1 on a
# finding.
run_target() {
  local target=$1 name=${1%_fuzz}
  local corpus findings log status jobs runs parallel logs counted executions elapsed inputs
  corpus=$build/corpus/$name
  findings=$build/findings/$name
  log=$build/logs/$name.log
  rm -rf "${scratch:?}/$name" "$findings"
  mkdir -p "$corpus" "$findings" "$(dirname "$log")" "$scratch/$name"
  # Paths are absolute: the configuration target changes its working directory.
  status=0
  # With -j, each worker fuzzes on its own and writes its log, fuzz-N.log, in the directory it
  # starts in; it takes up what the others add to the corpus as it goes. libFuzzer's -fork would
  # keep to one log, but its short jobs, each starting afresh, cost the slow targets half their
  # speed.
  jobs=$build/logs/$name.workers
  rm -rf "$jobs"
  runs=$executions_limit
  parallel=()
  if ((workers > 1)); then
    parallel=(-jobs="$workers" -workers="$workers")
    if ((runs > 0)); then runs=$(((runs + workers - 1) / workers)); fi
    mkdir -p "$jobs"
  fi
  (
    if ((workers > 1)); then cd "$jobs"; fi
    TMPDIR=$scratch/$name exec "$build/$target" "${parallel[@]}" -runs="$runs" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$findings/" "$corpus" "$root/fuzz/corpus/$name"
  ) >"$log" 2>&1 || status=$?
  # With -j, the main log repeats each worker's log once that worker has ended.
  logs=("$log")
  counted=("$log")
  if ((workers > 1)); then
    logs+=("$jobs"/fuzz-*.log)
    counted=("$jobs"/fuzz-*.log)
  fi
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "${counted[@]}" |
    awk '{ total += $1 } END { print total }')
  elapsed=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "${counted[@]}" |
    awk '$1 > most { most = $1 } END { print most + 0 }')
  inputs=$(find "$corpus" -type f | wc -l)
  if ((status != 0)) || grep -q -e '^==[0-9]*==ERROR' -e 'runtime error:' -e 'invariant broken' "${logs[@]}"; then
    echo "$target: FINDING (status $status) after ${executions:-?} executions; log ${logs[*]}"
    grep -h -m 1 -e 'invariant broken' -e '^==[0-9]*==ERROR' -e 'runtime error:' "${logs[@]}" || true
    ls "$findings" | sed "s|^|  input: $findings/|"
    return 1
  else
    echo "$target: ${executions:-?} executions in ${elapsed:-?} s on $workers core(s), no findings ($inputs inputs in the corpus); logs $(du -ck "${logs[@]}" | tail -n 1 | cut -f1) KB"
  fi
  rm -rf "${scratch:?}/$name"
}

failed=()
mkdir -p "$build/logs"
if ((${#targets[@]} > 1 && ${#targets[@]} * workers <= $(nproc))); then
  # With a core for every worker of every target, the targets run side by side, each in its own
  # scratch directory, corpus and logs; their lines come in the targets' order.
  pids=()
  for target in "${targets[@]}"; do
    run_target "$target" >"$build/logs/${target%_fuzz}.line" 2>&1 &
    pids+=($!)
  done
  for i in "${!targets[@]}"; do
    wait "${pids[$i]}" || failed+=("${targets[$i]}")
    cat "$build/logs/${targets[$i]%_fuzz}.line"
  done
else
  for target in "${targets[@]}"; do
    run_target "$target" || failed+=("$target")
  done
fi

if ((${#failed[@]} > 0)); then
  echo "fuzz/run.sh: findings in ${failed[*]}" >&2
  exit 1
fi
