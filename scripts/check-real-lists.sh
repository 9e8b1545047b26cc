#!/usr/bin/env bash
# Builds a database from the public lists in Debian's cqrlog-data (the QSL managers and the LoTW
# users) by the recipe of dxdb(1), "Building from public lists", run exactly as the page writes
# it, and checks the result against the lists themselves: what the recipe's commands print (as
# the page shows it), `dxdb check`, the lines left out, every record stored, and the answers of
# dx and kivlo for a long call sign, a call sign in both lists, one in neither and one whose index
# file is missing where the name stamp vouches (active call signs of hamradio-files' MASTER.SCP).
# Also checks that `man dxdb` shows the recipe as this script
# reads it. Installs cqrlog-data, hamradio-files and man-db when they are missing. Run after the
# build, as root in CI:
#
#   bash scripts/check-real-lists.sh [BUILD_DIR]     (default: build)
#   bash scripts/check-real-lists.sh --recipe        only write the recipe's commands, as taken
#                                                    from the page, each ended by a NUL byte
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C

fail() {
  echo "check-real-lists: FAILED: $*" >&2
  exit 1
}

# The recipe: the first example of the section, the page's roff escapes undone. A line that
# starts with "$ " begins a command, which goes on over the lines after one that ends in "\" or
# "|"; every other line is what the command before it writes to standard output.
recipe_block() {
  awk '
    /^\.SS / { inside = ($0 == ".SS Building from public lists"); next }
    inside && /^\.EX$/ && !done { taking = 1; next }
    taking && /^\.EE$/ { taking = 0; done = 1; next }
    taking { print }' man/dxdb.1 |
    sed -e 's/\\(aq/'"'"'/g' -e 's/\\-/-/g' -e 's/\\e/\\/g'
}

block=$(recipe_block)
[[ -n $block ]] || fail "dxdb(1) has no example in \"Building from public lists\""
if grep -q '\\[^r]' <<<"${block//\\$'\n'/}"; then
  fail "the recipe in dxdb(1) holds a roff escape this script does not know"$'\n'"$block"
fi
commands=() outputs=()
continued=0
while IFS= read -r line; do
  if ((continued)); then
    commands[-1]+=$'\n'$line
  elif [[ $line == '$ '* ]]; then
    commands+=("${line#\$ }")
    outputs+=("")
  else
    ((${#commands[@]})) || fail "the recipe starts with a line that is no command: $line"
    outputs[-1]+=$line$'\n'
    continue
  fi
  [[ $line == *\\ || $line == *\| ]] && continued=1 || continued=0
done <<<"$block"

if [[ ${1:-} == --recipe ]]; then
  printf '%s\0' "${commands[@]}"
  exit 0
fi

build=${1:-build}
build=$(cd "$build" && pwd) || fail "no build directory $build"
for program in dx dxdb kivlo; do
  [[ -x $build/$program ]] || fail "$build/$program is missing; build first"
done

lists=/usr/share/cqrlog/ctyfiles
scp=/usr/share/hamradio-files/MASTER.SCP
missing=()
[[ -f $lists/qslmgr.csv && -f $lists/lotw1.txt ]] || missing+=(cqrlog-data)
[[ -f $scp ]] || missing+=(hamradio-files)
command -v man >/dev/null || missing+=(man-db)
if ((${#missing[@]})); then
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
    --no-install-recommends "${missing[@]}" >/dev/null
fi

# What the script takes from the page is what a reader of the page sees and copies.
shown=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 -l man/dxdb.1 2>/dev/null | sed 's/^       //')
[[ $shown == *"$block"* ]] ||
  fail "man dxdb does not show the recipe as this script reads it:"$'\n'"$block"

# A short path: kivlo takes at most 79 characters of one.
work=$(mktemp -d /tmp/kreal.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/drive-c"
export KIVLO_DRIVE_C=$work/drive-c

# ---- the recipe, as written ----
for i in "${!commands[@]}"; do
  echo "check-real-lists: \$ ${commands[$i]}"
  (cd "$work" && PATH=$build:$PATH bash -o pipefail -c "${commands[$i]}") >"$work/.out" 2>"$work/.err" ||
    fail "the recipe's command failed (status $?):"$'\n'"${commands[$i]}"$'\n'"$(head -n 20 "$work/.err")"
  [[ ! -s $work/.err ]] || fail "the recipe's command wrote to standard error:"$'\n'"$(head -n 20 "$work/.err")"
  printf '%s' "${outputs[$i]}" | cmp -s - "$work/.out" ||
    fail "the recipe's command wrote"$'\n'"$(cat "$work/.out")"$'\n'"where dxdb(1) shows"$'\n'"${outputs[$i]}"
done
[[ -f $work/db/dx.dat && -f $work/left-out.txt ]] || fail "the recipe left no db and no left-out.txt"
"$build/dxdb" check "$work/db" >"$work/check.txt" || fail "dxdb check finds problems in the database"
# The name stamp holds for every sub-directory of idx, as the build left them.
! grep -q '^idx.stamp: note' "$work/check.txt" || fail "dxdb check: $(grep '^idx.stamp: note' "$work/check.txt")"

# ---- what the lists themselves give ----
# Every line of the two lists, in order, as "SOURCE<TAB>LINE<TAB>CALL<TAB>TEXT": the call sign in
# upper case, the CR of a CR LF line end taken off.
{
  awk -F';' '{ sub(/\r$/, ""); printf "qslmgr.txt\t%d\t%s\tQSL via %s (%s)\n", NR, toupper($1), $2, $3 }' \
    "$lists/qslmgr.csv"
  awk '{ sub(/\r$/, ""); printf "(standard input)\t%d\t%s\tUses LoTW\n", NR, toupper($1) }' \
    "$lists/lotw1.txt"
} >"$work/lines.tsv"
# By the prefix rule: a call sign whose prefix holds "/" or "\" is left out, with its line; every
# other one is stored under its first 7 characters, a longer one with its name opening the text.
awk -F'\t' -v left="$work/expected-left-out.txt" -v stored="$work/expected-stored.txt" '
  function prefix(call, two) {
    two = substr(call, 1, 2)
    if (two ~ /^(VA|VE|VY)$/) return substr(call, 1, 4)
    if (two ~ /^(DL|EA|EL|HB|HL|UA|UB|VK|VP|Y2|Y3|Y4|Y6|ZF|ZK)$/) return substr(call, 1, 3)
    return substr(call, 1, 2)
  }
  {
    p = prefix($3)
    if (p ~ /[\/\\]/ || $3 ~ /^\./) {
      printf "%s:%d: the call sign \"%s\" has the prefix \"%s\",\n", $1, $2, $3, p > left
      next
    }
    text = length($3) > 7 ? $3 ": " $4 : $4
    if (length(text) > 150) { print "text over 150 bytes: " $0 > "/dev/stderr"; exit 1 }
    printf "%s %s\n", substr($3, 1, 7), text > stored
  }' "$work/lines.tsv"
sed 's/ which cannot name an index file.*$//' "$work/left-out.txt" | cmp -s - "$work/expected-left-out.txt" ||
  fail "left-out.txt is not the list of lines whose prefix holds \"/\":"$'\n'"$(diff "$work/expected-left-out.txt" - <<<"$(sed 's/ which cannot name an index file.*$//' "$work/left-out.txt")" | head -n 20)"
# Every record, and the records of each call sign in the order of the lists and their lines.
"$build/dxdb" dump "$work/db" | sort -s -t ' ' -k1,1 >"$work/stored.txt"
sort -s -t ' ' -k1,1 "$work/expected-stored.txt" | cmp -s - "$work/stored.txt" ||
  fail "the database does not hold the lists' records:"$'\n'"$(sort -s -t ' ' -k1,1 "$work/expected-stored.txt" | diff - "$work/stored.txt" | head -n 20)"

# ---- lookups, with dx and with kivlo ----
long=3B8/OK1BIL
grep -q "^$long;" "$lists/qslmgr.csv" || fail "qslmgr.csv no longer lists $long"
both=$(awk -F'\t' 'length($3) <= 7 && $3 !~ /\// { if ($1 == "qslmgr.txt") q[$3] = 1; else if ($3 in q) { print $3; exit } }' \
  "$work/lines.tsv")
# An active call sign that neither list holds, in a prefix the database has.
neither=$(awk -F'\t' -v scp="$scp" '
  { held[substr($3, 1, 7)] = 1; prefixes[substr($3, 1, 2)] = 1 }
  END {
    while ((getline call <scp) > 0)
      if (call !~ /^#/ && call ~ /^[A-Z0-9]+$/ && length(call) <= 7 && !(call in held) &&
          substr(call, 1, 2) in prefixes) { print call; exit }
  }' "$work/lines.tsv")
# An active call sign whose index file is missing, in a sub-directory of idx that the name stamp
# vouches for: its first character begins stored call signs, its first two (its whole prefix)
# none.
unindexed=$(awk -F'\t' -v scp="$scp" '
  { firsts[substr($3, 1, 1)] = 1; prefixes[substr($3, 1, 2)] = 1 }
  END {
    while ((getline call <scp) > 0)
      if (call ~ /^[A-Z][A-Z0-9]+$/ && length(call) <= 6 && substr(call, 1, 1) in firsts &&
          !(substr(call, 1, 2) in prefixes) &&
          substr(call, 1, 2) !~ /^(DL|EA|EL|HB|HL|UA|UB|VK|VP|ZF|ZK|VA|VE|VY)$/) { print call; exit }
  }' "$work/lines.tsv")
[[ -n $both && -n $neither && -n $unindexed ]] ||
  fail "found no call sign in both lists, none in neither, or none without an index file"
[[ ! -e $work/db/idx/${unindexed:0:1}/${unindexed:0:2}.idx && -d $work/db/idx/${unindexed:0:1} ]] ||
  fail "$unindexed has an index file, or no sub-directory of idx"
echo "check-real-lists: looking up $long (long), $both (in both lists), $neither (in neither), $unindexed (no index file)"

# The lookup report of CALL, from the expected records: one found block a record, in order. A
# call sign of more than 7 characters gets the records under its first 7 whose text opens with
# it and ": " (or is it alone), under its whole name and without that opening; where there are
# none, every record under its first 7.
report() {
  awk -v whole="$1" -v call="$(printf '%.7s' "$1")" '
    $1 == call { texts[++n] = substr($0, length($1) + 2) }
    END {
      if (length(whole) > 7)
        for (i = 1; i <= n; i++)
          if (texts[i] == whole || index(texts[i], whole ": ") == 1) {
            printf "\r\nInfo on: %s\r\n%s", whole, substr(texts[i], length(whole) + 3)
            found = 1
          }
      if (!found)
        for (i = 1; i <= n; i++) printf "\r\nInfo on: %s\r\n%s", call, texts[i]
      if (!n) printf "\r\n%s - not found.\r\n\r\n", call
    }' "$work/expected-stored.txt"
}
printf '%s\r\n%s\r\nQQ0BBS\r\nKIVLO\r\n' "$work/db" "$work/mail.in" >"$work/kivlo.cfg"
for call in "$long" "$both" "$neither" "$unindexed"; do
  (cd "$work" && "$build/dx" - - - - "$call") | tail -n +3 >"$work/dx.out"
  report "$call" | cmp -s - "$work/dx.out" ||
    fail "dx $call answered"$'\n'"$(cat -A "$work/dx.out")"$'\n'"where the lists give"$'\n'"$(report "$call" | cat -A)"
done
[[ $(report "$long" | grep -c "Info on: ") -ge 2 ]] || fail "$long is no longer in both lists"
[[ $(report "$both" | grep -c "Info on: ") -ge 2 ]] || fail "$both gives fewer than two records"
[[ $(report "$neither") == *" - not found."* ]] || fail "$neither is found"
[[ $(report "$unindexed") == *" - not found."* ]] || fail "$unindexed is found"

# kivlo, with the four call signs in the title: its reports after the reply's four opening lines,
# then "/EX".
printf 'SP KIVLO < QQ1AA\n%s %s %s %s\n/EX\n' "$long" "$both" "$neither" "$unindexed" >"$work/request.txt"
: >"$work/mail.in"
(cd "$work" && "$build/kivlo" request.txt) || fail "kivlo ended with status $?"
{
  report "$long"
  report "$both"
  report "$neither"
  report "$unindexed"
  printf '/EX\r\n'
} >"$work/expected.mail"
tail -n +5 "$work/mail.in" | cmp -s - "$work/expected.mail" ||
  fail "kivlo replied"$'\n'"$(cat -A "$work/mail.in")"$'\n'"where the lists give"$'\n'"$(cat -A "$work/expected.mail")"
echo "check-real-lists: OK ($(wc -l <"$work/stored.txt") records, $(wc -l <"$work/left-out.txt") lines left out, as dxdb(1) shows)"
