#!/usr/bin/env bash
# Benchmarks dx and kivlo against two yardsticks (the least work a lookup needs, reading a
# prefix's range in blocks, or finding the call sign in it by binary search) and against the
# tools a sysop could use instead: look(1) on a sorted export, grep -F over it, and the sqlite3
# shell on an indexed table. Prints one table and keeps it in bench/README.md.
#
#   bench/run.sh                          databases of 10,000, 1,000,000 and 3,000,000 records
#   BENCH_SIZES=10000 bench/run.sh        only the small one, for a quick try
#   BENCH_SEED=7 bench/run.sh             another database (default seed 1)
#   BENCH_ROUNDS=20 bench/run.sh          rounds of 20 timed runs per command (default 10)
#   BENCH_REAL=0 bench/run.sh             without the database of the real lists (cqrlog-data)
#
# Everything is built and generated below build-bench/ in the source tree; generated databases
# are kept there and made again only when the generator, dxdb or the seed changed. Not part of
# CI: it takes a few minutes, and its figures depend on the machine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
work=$root/build-bench
seed=${BENCH_SEED:-1}
all_sizes="10000 1000000 3000000"
sizes=${BENCH_SIZES:-$all_sizes}
rounds=${BENCH_ROUNDS:-10}
export LC_ALL=C

say() { printf '%s\n' "$*" >&2; }
fail() { say "run.sh: $*"; exit 1; }

# ---- tools, from Debian's packages ----
declare -A package=([look]=bsdextrautils [sqlite3]=sqlite3 [hyperfine]=hyperfine [strace]=strace
                    [valgrind]=valgrind [gdb]=gdb [/usr/bin/time]=time [cmake]=cmake [g++]=g++ [gcc]=gcc
                    [truncate]=coreutils)
missing=()
for tool in "${!package[@]}"; do command -v "$tool" >/dev/null || missing+=("${package[$tool]}"); done
if ((${#missing[@]} > 0)); then
  say "installing ${missing[*]}"
  if [[ $(id -u) -ne 0 ]]; then fail "run as root, or install first: apt-get install ${missing[*]}"; fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi
hyperfine --help | grep -q -- '--output' || fail "hyperfine is too old: it has no --output=pipe"

# ---- the programs, built as the README builds them ----
mkdir -p "$work"
cmake -S . -B "$work/build" -DKIVLO_TESTS=OFF >/dev/null
cmake --build "$work/build" -j"$(nproc)" --target dx dxdb kivlo sample_database >/dev/null
dx=$work/build/dx
kivlo=$work/build/kivlo
dxdb=$work/build/dxdb

# dx's banner line, which the yardstick and the expected output repeat.
banner=$(cd "$work/build/sample" && "$dx" - - - - Q | sed -n 2p | tr -d '\r')
[[ -n $banner ]] || fail "cannot read dx's banner line"
banner_c=$(printf '%s' "$banner" | sed 's/[\\"]/\\&/g')

cc -O2 -Wall -Wextra -o "$work/gen" bench/gen.c
cc -O2 -Wall -Wextra -static -DBANNER="\"$banner_c\"" -o "$work/yardstick" bench/yardstick.c
yardstick=$work/yardstick
cc -O2 -Wall -Wextra -static -DBANNER="\"$banner_c\"" -o "$work/yardstick_search" bench/yardstick_search.c
yardstick_search=$work/yardstick_search

# ---- the databases ----
# make_data SIZE: generates the database of SIZE records and everything around it.
make_data() {
  local size=$1 data=$work/data/$1
  local stamp
  stamp="$(cat bench/gen.c "$dxdb" | sha256sum | cut -c1-16) seed $seed banner $banner"
  if [[ -f $data/stamp && $(cat "$data/stamp") == "$stamp" ]]; then return; fi
  say "generating $size records"
  rm -rf "$data"
  mkdir -p "$data/drive-c"
  "$work/gen" "$size" "$seed" "$data" "$banner"
  "$dxdb" build "$data/dx.txt" "$data/db" >/dev/null
  sqlite3 "$data/dx.sqlite" <"$data/dx.sql" >/dev/null
  printf '%s\r\n%s\r\nQQ0BBS\r\nKIVLO\r\n' "$data/db" "$data/mail.in" >"$data/kivlo.cfg"
  # A request with no call sign, for the allocation count.
  printf 'SP KIVLO < QQ1AA\n\n\n/EX\n' >"$data/request0.txt"
  for n in 1 50; do
    sed 's/$/\t/' "$data/calls$n.txt" >"$data/grep$n.pat"
    { while read -r call; do printf 'look "%s\t" export.tsv\n' "$call"; done <"$data/calls$n.txt"
      echo 'exit 0'; } >"$data/look$n.sh"
  done
  echo "$stamp" >"$data/stamp"
}

# ---- the real lists: the database of dxdb(1)'s recipe ----
# make_real_data: the database that the recipe of dxdb(1), "Building from public lists", makes
# from the QSL-manager and LoTW lists of Debian's cqrlog-data (its commands taken from the page,
# as scripts/check-real-lists.sh takes them), and everything around it as make_data writes it for
# a generated database: the export, the SQLite data, the query sets and the expected answers. The
# call signs asked for are active ones, from hamradio-files' MASTER.SCP: of those of at most 6
# characters (what a line of a kivlo request can ask for), every k-th for 50 of them, and the
# first of these that the database holds for the 1-call set. A call sign that ends another stored
# one (K1AB in WK1AB) is passed over, since grep -F would find that one too.
make_real_data() {
  local data=$work/data/real
  local lists=/usr/share/cqrlog/ctyfiles scp=/usr/share/hamradio-files/MASTER.SCP
  if [[ ! -f $lists/qslmgr.csv || ! -f $scp ]]; then
    say "installing cqrlog-data"
    [[ $(id -u) -eq 0 ]] || fail "run as root, or install first: apt-get install cqrlog-data hamradio-files"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq cqrlog-data hamradio-files >/dev/null
  fi
  local stamp
  stamp="$(cat "$dxdb" man/dxdb.1 "$lists/qslmgr.csv" "$lists/lotw1.txt" "$scp" | sha256sum | cut -c1-16) banner $banner"
  if [[ -f $data/stamp && $(cat "$data/stamp") == "$stamp" ]]; then return; fi
  say "building the database of the public lists"
  rm -rf "$data"
  mkdir -p "$data/drive-c"
  local command
  while IFS= read -r -d '' command; do
    (cd "$data" && PATH=$work/build:$PATH bash -o pipefail -c "$command") >/dev/null ||
      fail "the recipe of dxdb(1) failed: $command"
  done < <(bash scripts/check-real-lists.sh --recipe)
  [[ -f $data/db/dx.dat ]] || fail "the recipe of dxdb(1) made no database"
  # The two lists as the recipe turns them into sources, for timing the build alone.
  awk '{ sub(/\r$/, ""); print $1, "Uses LoTW" }' "$lists/lotw1.txt" >"$data/lotw.txt"

  # The export, in record order within each call sign, sorted by call sign for look; the same
  # records in SQLite, inserted in that order.
  "$dxdb" dump "$data/db" | sed 's/ /\t/' | sort -s -t '	' -k1,1 >"$data/export.tsv"
  awk -F'\t' -v q="'" '
    BEGIN { print "PRAGMA journal_mode=OFF;\nBEGIN;\nCREATE TABLE dx(call TEXT NOT NULL, info TEXT NOT NULL);" }
    { gsub(q, q q, $2); printf "INSERT INTO dx VALUES(%s%s%s,%s%s%s);\n", q, $1, q, q, $2, q }
    END { print "CREATE INDEX dx_call ON dx(call);\nCOMMIT;\nANALYZE;" }' "$data/export.tsv" >"$data/dx.sql"
  sqlite3 "$data/dx.sqlite" <"$data/dx.sql" >/dev/null

  # The query sets.
  cut -f1 "$data/export.tsv" | uniq >"$data/stored-calls.txt"
  awk 'NR == FNR { for (k = 2; k <= length($1); k++) inside[substr($1, k)] = 1; next }
       !/^#/ && NF == 1 && length($1) <= 6 && !($1 in inside) { print $1 }' \
    "$data/stored-calls.txt" "$scp" >"$data/eligible.txt"
  awk -v n="$(wc -l <"$data/eligible.txt")" 'BEGIN { k = int(n / 50) } NR % k == int(k / 2) && taken < 50 { print; ++taken }' \
    "$data/eligible.txt" >"$data/calls50.txt"
  awk 'NR == FNR { held[$1] = 1; next } $1 in held { print; exit }' "$data/stored-calls.txt" "$data/calls50.txt" >"$data/calls1.txt"
  [[ $(wc -l <"$data/calls50.txt") -eq 50 && $(wc -l <"$data/calls1.txt") -eq 1 ]] || fail "cannot draw the call signs"
  local n
  for n in 1 50; do
    awk -F'\t' 'NR == FNR { asked[$1] = 1; next } $1 in asked' "$data/calls$n.txt" "$data/export.tsv" >"$data/expect$n.tsv"
    # dx's output and kivlo's reports, from the export (no text holds "|").
    awk -F'\t' -v banner="$banner" -v out="$data/expect$n.out" -v mail="$data/expect$n.mail" '
      NR == FNR { texts[$1] = texts[$1] "\r\nInfo on: " $1 "\r\n" $2; next }
      {
        report = $1 in texts ? texts[$1] : "\r\n" $1 " - not found.\r\n\r\n"
        printf "\r\n%s\r\n%s", banner, report > out
        printf "%s", report > mail
        open = $1 in texts
      }
      END { printf "%s/EX\r\n", open ? "\r\n" : "" > mail }' "$data/export.tsv" "$data/calls$n.txt"
    sed 's/$/\t/' "$data/calls$n.txt" >"$data/grep$n.pat"
    { while read -r call; do printf 'look "%s\t" export.tsv\n' "$call"; done <"$data/calls$n.txt"
      echo 'exit 0'; } >"$data/look$n.sh"
  done
  { printf 'SP KIVLO < QQ1AA\n\n'; sed 's/$/\r/' "$data/calls50.txt"; printf '\n/EX\n'; } >"$data/request50.txt"
  printf '%s\r\n%s\r\nQQ0BBS\r\nKIVLO\r\n' "$data/db" "$data/mail.in" >"$data/kivlo.cfg"
  printf 'SP KIVLO < QQ1AA\n\n\n/EX\n' >"$data/request0.txt"
  say "real lists: $(wc -l <"$data/export.tsv") records; of the 50 call signs $(cut -f1 "$data/expect50.tsv" | uniq | wc -l) are found"
  echo "$stamp" >"$data/stamp"
}

# measure_real_build: the median time of `dxdb build` of the two lists into a database that is
# there already, as a rebuild meets it (its syncs included), over 10 runs.
measure_real_build() {
  local data=$work/data/real
  cd "$data"
  hyperfine -N --style=basic --warmup 1 --runs 10 --export-csv "$work/build-times.csv" \
    "$(quote "$dxdb") build --skip-bad --long-calls qslmgr.txt lotw.txt rebuilt" >"$work/hyperfine-build.log" 2>&1 ||
    { cat "$work/hyperfine-build.log" >&2; fail "hyperfine failed on the build"; }
  real_build=$(awk -F, 'NR == 2 { printf "%.0f", $4 * 1000 }' "$work/build-times.csv")
  real_records=$(wc -l <export.tsv)
  cd "$root"
}

# ---- one cell: a database size and a query set ----
# Each command is a string that both hyperfine -N and bash's eval split the same way; it runs in
# the database's directory, where dx and kivlo find kivlo.cfg. Drive C is an empty directory, so
# that a c:\fbb\kivlo.cfg of the machine is never used.
names=() commands=()
add() { names+=("$1"); commands+=("$2"); }

quote() { printf "'%s'" "$1"; }

is_static() { ! readelf -l "$1" 2>/dev/null | grep -q INTERP; }

# run_quietly COMMAND: runs it with standard output into a pipe.
run_quietly() { eval "$1" | cat >/dev/null; }

syscalls() {
  local log=$work/strace.log
  eval "strace -f -c -o $(quote "$log") $1" | cat >/dev/null
  awk '$NF == "total" { print $4 }' "$log"
}

peak_rss() {
  local log=$work/time.log
  eval "/usr/bin/time -f %M -o $(quote "$log") $1" | cat >/dev/null
  tail -n 1 "$log"
}

# Heap allocations of every process of COMMAND, summed. valgrind counts them in a dynamically
# linked program, but cannot replace the malloc that a static program carries inside itself, so
# there gdb counts the calls of malloc, calloc and realloc from the first instruction on. The
# static C library makes 5 of them while it starts (the yardstick shows them); a dynamic program
# makes the like in its loader, which valgrind does not count.
count_script=$work/count-allocations.gdb
{
  echo 'set pagination off'
  echo 'set confirm off'
  echo 'set $n = 0'
  for function in malloc calloc realloc; do
    printf 'break %s\ncommands\nsilent\nset $n = $n + 1\ncontinue\nend\n' "$function"
  done
  echo 'run'
  echo "eval \"shell echo %d >'$work/allocations'\", \$n"
} >"$count_script"

heap_allocations() {
  local command=$1 program=${1%% *}
  program=${program//\'/}
  if [[ -x $program ]] && is_static "$program"; then
    rm -f "$work/allocations"
    eval "gdb -batch -nx -x $(quote "$count_script") --args $command" 2>/dev/null | cat >/dev/null
    cat "$work/allocations"
    return
  fi
  rm -f "$work"/valgrind.log.*
  eval "valgrind --tool=memcheck --undef-value-errors=no --leak-check=no --trace-children=yes \
        --log-file=$(quote "$work/valgrind.log.%p") $command" | cat >/dev/null
  cat "$work"/valgrind.log.* | awk '/total heap usage:/ { gsub(",", "", $5); n += $5 } END { print n + 0 }'
}

rows=()
declare -A median

# cell_commands SIZE N: goes into the database's directory and sets names and commands for
# the cell.
cell_commands() {
  local size=$1 n=$2 data=$work/data/$1
  cd "$data"
  export KIVLO_DRIVE_C=$data/drive-c
  local calls
  calls=$(tr '\n' ' ' <"calls$n.txt")
  calls=${calls% }
  local in
  in=$(sed "s/.*/'&'/" "calls$n.txt" | paste -sd, -)
  names=() commands=()
  add yardstick "$(quote "$yardstick") - - - - $calls"
  add yardstick-search "$(quote "$yardstick_search") - - - - $calls"
  add dx "$(quote "$dx") - - - - $calls"
  if ((n == 50)); then add kivlo "$(quote "$kivlo") request50.txt"; fi
  if ((n == 1)); then
    add look "look \"$calls	\" export.tsv"
  else
    add look "sh look$n.sh"
  fi
  add grep "grep -F -f grep$n.pat export.tsv"
  add sqlite3 "sqlite3 -batch -readonly dx.sqlite \"SELECT call||char(9)||info FROM dx WHERE call IN ($in) ORDER BY call, rowid;\""
}

measure_cell() {
  local size=$1 n=$2
  cell_commands "$size" "$n"

  # Every command must give the right answer before it is timed.
  eval "${commands[0]}" | cmp -s - "expect$n.out" || fail "$size/$n: the yardstick's output differs from the expected"
  eval "${commands[1]}" | cmp -s - "expect$n.out" || fail "$size/$n: the search yardstick's output differs from the expected"
  eval "${commands[2]}" | cmp -s - "expect$n.out" || fail "$size/$n: dx's output differs from the yardstick's"
  local i
  for i in "${!names[@]}"; do
    case ${names[$i]} in
      kivlo)
        : >mail.in
        eval "${commands[$i]}" >/dev/null
        head -n 1 mail.in | grep -q '^SP QQ1AA  @ QQ0BBS < KIVLO' || fail "$size/$n: kivlo's send line is wrong"
        tail -n +5 mail.in | cmp -s - "expect$n.mail" || fail "$size/$n: kivlo's reports differ from dx's"
        ;;
      look) eval "${commands[$i]}" | sort -s -t '	' -k1,1 | cmp -s - "expect$n.tsv" || fail "$size/$n: look found other records" ;;
      grep | sqlite3) eval "${commands[$i]}" | cmp -s - "expect$n.tsv" || fail "$size/$n: ${names[$i]} found other records" ;;
    esac
  done

  # Wall time: the median over repeated runs, standard output a pipe. The outbound file is
  # emptied before every run of every command. The runs come in rounds, each command in turn
  # and in another order each round, so that a change in the machine's load meets every
  # command alike; a command's figure is the median of its round medians.
  local round count=${#names[@]} medians=()
  say "timing $size records, $n call signs"
  for ((round = 0; round < rounds; round++)); do
    local args=() k
    for ((k = 0; k < count; k++)); do
      i=$(((k + round) % count))
      args+=(-n "${names[$i]}" "${commands[$i]}")
    done
    hyperfine -N --output=pipe --style=basic --warmup 5 --runs 20 --prepare 'truncate -s 0 mail.in' \
      --export-csv "$work/times.csv" "${args[@]}" >"$work/hyperfine-$size-$n-$round.log" 2>&1 ||
      { cat "$work/hyperfine-$size-$n-$round.log" >&2; fail "hyperfine failed"; }
    while IFS=, read -r name _ _ med _; do
      [[ $name == command ]] || medians+=("$name $med")
    done <"$work/times.csv"
  done
  for name in "${names[@]}"; do
    median[$size/$n/$name]=$(printf '%s\n' "${medians[@]}" | awk -v c="$name" '$1 == c { print $2 }' | sort -g |
      awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
  done

  local base=${median[$size/$n/yardstick]}
  for i in "${!names[@]}"; do
    local name=${names[$i]} command=${commands[$i]}
    : >mail.in
    local sc rss heap
    sc=$(syscalls "$command")
    : >mail.in
    rss=$(peak_rss "$command")
    : >mail.in
    heap=$(heap_allocations "$command")
    local med=${median[$size/$n/$name]}
    rows+=("$(awk -v s="$size" -v n="$n" -v c="$name" -v m="$med" -v b="$base" -v sc="$sc" -v r="$rss" -v h="$heap" \
      'BEGIN { printf "| %s | %s | %s | %.3f | %.2f | %s | %s | %s |", s, n, c, m * 1000, m / b, sc, r, h }')")
  done
  cd "$root"
}

# measure_growth SMALL LARGE: how each command's time grows from the database of SMALL records to
# that of LARGE, paired: in each round every command (grep, which takes up to a second a run,
# left out) runs on the small database and right after on the large one, and the growth is the
# median of the rounds' ratios, so that a change in the machine's load falls on both alike.
declare -A growth
measure_growth() {
  local small=$1 large=$2 n round size name
  say "timing the growth from $small to $large records"
  for n in 1 50; do
    local ratios=()
    for ((round = 0; round < rounds; round++)); do
      local -A took=()
      for size in "$small" "$large"; do
        cell_commands "$size" "$n"
        local args=() k
        for k in "${!names[@]}"; do
          [[ ${names[$k]} == grep ]] || args+=(-n "${names[$k]}" "${commands[$k]}")
        done
        hyperfine -N --output=pipe --style=basic --warmup 5 --runs 20 --prepare 'truncate -s 0 mail.in' \
          --export-csv "$work/times.csv" "${args[@]}" >"$work/hyperfine-growth.log" 2>&1 ||
          { cat "$work/hyperfine-growth.log" >&2; fail "hyperfine failed"; }
        while IFS=, read -r name _ _ med _; do
          [[ $name == command ]] || took[$size/$name]=$med
        done <"$work/times.csv"
      done
      for name in "${names[@]}"; do
        if [[ -n ${took[$small/$name]:-} ]]; then
          ratios+=("$name $(awk -v a="${took[$small/$name]}" -v b="${took[$large/$name]}" 'BEGIN { print b / a }')")
        fi
      done
    done
    for name in "${names[@]}"; do
      [[ $name == grep ]] && continue
      growth[$n/$name]=$(printf '%s\n' "${ratios[@]}" | awk -v c="$name" '$1 == c { print $2 }' | sort -g |
        awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
    done
  done
  cd "$root"
}

for size in $sizes; do make_data "$size"; done
for size in $sizes; do
  for n in 1 50; do measure_cell "$size" "$n"; done
done
# The database of the real lists (BENCH_REAL=0 leaves it out).
real=${BENCH_REAL:-1}
if [[ $real == 1 ]]; then
  make_real_data
  for n in 1 50; do measure_cell real "$n"; done
  measure_real_build
fi
small=${sizes%% *} large=${sizes##* }
if [[ $small != "$large" ]]; then measure_growth "$small" "$large"; fi

# Allocations with no call sign at all, for the comparison with 50.
data=$work/data/${sizes%% *}
cd "$data"
export KIVLO_DRIVE_C=$data/drive-c
dx_heap0=$(heap_allocations "$(quote "$dx") - - - -")
dx_heap50=$(heap_allocations "$(quote "$dx") - - - - $(tr '\n' ' ' <calls50.txt)")
: >mail.in
kivlo_heap0=$(heap_allocations "$(quote "$kivlo") request0.txt")
: >mail.in
kivlo_heap50=$(heap_allocations "$(quote "$kivlo") request50.txt")
cd "$root"

# ---- the cost of the sync ----
# kivlo syncs the outbound file before it ends with 0, and the file's directory as well when the
# run created the file. strace -T times each fsync of a run; the figure is the median over 100
# runs of their sum per run, the outbound file emptied (there) or removed (created) before each.
sync_ms() {
  local mode=$1 i
  for ((i = 0; i < 100; i++)); do
    if [[ $mode == created ]]; then rm -f mail.in; else : >mail.in; fi
    strace -f -T -e trace=fsync -o "$work/sync.log" "$kivlo" request50.txt
    awk -F'<' '/fsync/ { sub(">.*", "", $NF); t += $NF } END { printf "%.6f\n", t * 1000 }' "$work/sync.log"
  done | sort -g | awk '{ v[NR] = $1 } END { printf "%.3f", (v[50] + v[51]) / 2 }'
}
cd "$data"
sync_there=$(sync_ms there)
sync_created=$(sync_ms created)
: >mail.in
cd "$root"
sync_line="Sync per kivlo run ($(df --output=fstype "$data" | tail -n 1 | tr -d ' ')): ${sync_there} ms with the outbound file there, ${sync_created} ms when the run creates it (median of 100 runs, ${sizes%% *} records, 50 call signs)."

# ---- the table and the targets ----
table=$(
  echo "| records | calls | command | median ms | ratio | syscalls | peak RSS KiB | heap allocs |"
  echo "|---:|---:|---|---:|---:|---:|---:|---:|"
  printf '%s\n' "${rows[@]}"
)

verdict() { if [[ $1 == 1 ]]; then echo met; else echo MISSED; fi; }
targets=$(
  for size in $sizes; do
    for n in 1 50; do
      awk -v d="${median[$size/$n/dx]}" -v y="${median[$size/$n/yardstick]}" -v l="${median[$size/$n/look]}" \
          -v b="${median[$size/$n/yardstick-search]}" \
          -v g="${median[$size/$n/grep]}" -v s="${median[$size/$n/sqlite3]}" -v cell="$size records, $n calls" \
        'BEGIN { ok = d <= 1.2 * b && d <= 0.8 * s && d < l && d < g
                 printf "- %s: dx %.2fx the search yardstick (at most 1.2), %.2fx sqlite3 (at most 0.8), %.2fx the block yardstick; look %.2fx, grep %.2fx dx: %s\n",
                   cell, d / b, d / s, d / y, l / d, g / d, ok ? "met" : "MISSED" }'
      if ((n == 50)); then
        awk -v k="${median[$size/50/kivlo]}" -v d="${median[$size/50/dx]}" -v cell="$size records" \
          'BEGIN { printf "- %s, 50 calls: kivlo %.2fx dx: %s\n", cell, k / d, k <= 1.2 * d ? "met" : "MISSED" }'
      fi
    done
  done
  if [[ $real == 1 ]]; then
    for n in 1 50; do
      awk -v d="${median[real/$n/dx]}" -v s="${median[real/$n/sqlite3]}" -v cell="real lists, $n calls" \
        'BEGIN { printf "- %s: dx %.2fx sqlite3'"'"'s time: %s\n", cell, d / s, d < s ? "met" : "MISSED" }'
    done
    echo "- real lists: dxdb build of $real_records records into an existing database: $real_build ms"
  fi
  # How each command's time grows from the smallest database to the largest: paired round by
  # round (see measure_growth), and for grep from the two cells' figures.
  if [[ $small != "$large" ]]; then
    for n in 1 50; do
      line="- growth from $small to $large records, $n calls:"
      for name in yardstick yardstick-search dx kivlo look sqlite3 grep; do
        if [[ $name == grep ]]; then
          g=$(awk -v a="${median[$small/$n/grep]}" -v b="${median[$large/$n/grep]}" 'BEGIN { print b / a }')
        else
          g=${growth[$n/$name]:-}
        fi
        if [[ -n $g ]]; then line+=$(awk -v c="$name" -v g="$g" 'BEGIN { printf " %s %.2fx,", c, g }'); fi
      done
      echo "${line%,}"
    done
    awk -v g="${growth[50/dx]}" 'BEGIN { printf "- dx, 50 calls, grows %.2fx from the smallest to the largest database (at most 1.3): %s\n", g, g <= 1.3 ? "met" : "MISSED" }'
  fi
  worst=0
  for row in "${rows[@]}"; do
    name=$(echo "$row" | awk -F'|' '{ gsub(" ", "", $4); print $4 }')
    rss=$(echo "$row" | awk -F'|' '{ gsub(" ", "", $8); print $8 }')
    if [[ $name == dx || $name == kivlo ]] && ((rss > worst)); then worst=$rss; fi
  done
  echo "- peak RSS of dx and kivlo at most 1024 KiB: largest $worst KiB: $(verdict $((worst <= 1024)))"
  echo "- heap allocations, 0 and 50 call signs: dx $dx_heap0 and $dx_heap50, kivlo $kivlo_heap0 and $kivlo_heap50:" \
       "$(verdict $((dx_heap0 == dx_heap50 && kivlo_heap0 == kivlo_heap50)))"
)

machine="$(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), Linux $(uname -r)"
when="$(date -u +%Y-%m-%d), commit $(git rev-parse --short HEAD 2>/dev/null || echo unknown)"
report=$(
  echo "Machine: $machine. Run: $when, seed $seed."
  echo
  echo "$table"
  echo
  echo "Targets:"
  echo
  echo "$targets"
  echo
  echo "$sync_line"
)
printf '%s\n' "$report"

# Keep it in bench/README.md, between the two markers.
readme=$root/bench/README.md
if [[ -f $readme ]] && grep -q '^<!-- results -->$' "$readme" && [[ $sizes == "$all_sizes" ]]; then
  REPORT=$report awk '
    /^<!-- results -->$/ { print; print ENVIRON["REPORT"]; skip = 1; next }
    /^<!-- \/results -->$/ { skip = 0 }
    !skip { print }' "$readme" >"$readme.new"
  mv "$readme.new" "$readme"
  say "bench/README.md updated"
fi
