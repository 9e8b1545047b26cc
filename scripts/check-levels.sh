#!/usr/bin/env bash
# Checks that the object files keep to the levels of the source tree, from what they define and
# what they leave undefined (nm): no circle between files (between the files of the run
# environment, common/, above all), and no call from a lower level into a higher one, nor between
# the server, the lookup command and dxdb's commands, which stand side by side. The levels, from
# the bottom: common/ (the run environment), database/, check/ (the configuration check), then
# server/, lookup/ and tools/.
#   scripts/check-levels.sh [BUILD-DIR]     (default: build, as the README builds it)
# Prints every offending reference or circle and exits 1; exits 0 when there is none.
set -euo pipefail
# A BUILD-DIR given is taken from where the script is called; the default from the source tree.
if (($# > 0)); then
  build=$(cd "$1" && pwd)
  cd "$(dirname "$0")/.."
else
  cd "$(dirname "$0")/.."
  build=build
fi

rank() {
  case $1 in
    common/*) echo 0 ;;
    database/*) echo 1 ;;
    check/*) echo 2 ;;
    server/* | lookup/* | tools/*) echo 3 ;;
    *) echo 9 ;;
  esac
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The library that each level's objects are built in.
library() {
  case $1 in
    common/*) echo kivlo_runtime ;;
    database/*) echo kivlo_database ;;
    check/*) echo kivlo_check ;;
    server/*) echo kivlo_server ;;
    lookup/*) echo kivlo_lookup ;;
    tools/*) echo dxdb_tools ;;
  esac
}

# The object file of each source that cmake/Sources.cmake lists, named by its source file.
found=0
for source in $(awk '/^  [a-z]+\/[a-z_]+\.cpp$/ { print $1 }' cmake/Sources.cmake); do
  object=$build/CMakeFiles/${KIVLO_LEVEL_LIBRARY:-$(library "$source")}.dir/$source.o
  if [[ ! -f $object ]]; then
    echo "check-levels: no $object: build first" >&2
    exit 2
  fi
  found=$((found + 1))
  # Strong definitions only: an inline function or a template that several files define (W, V)
  # belongs to none of them.
  nm -P --defined-only "$object" | awk -v file="$source" '$2 ~ /^[TDBRC]$/ { print $1, file }' >>"$work/defined"
  nm -P --undefined-only "$object" | awk -v file="$source" '{ print file, $1 }' >>"$work/undefined"
done

if ((found == 0)); then
  echo "check-levels: no sources found in cmake/Sources.cmake" >&2
  exit 2
fi

# Who uses whom: a reference from one file to a symbol another file defines.
sort -u -k1,1 "$work/defined" >"$work/definers"
sort -k2,2 "$work/undefined" | join -1 2 -2 1 -o 1.1,2.2,0 - "$work/definers" | sort -u >"$work/uses"
awk '$1 != $2 { print $1, $2 }' "$work/uses" | sort -u >"$work/edges"

status=0
while read -r from to symbol; do
  [[ $from == "$to" ]] && continue
  from_rank=$(rank "$from")
  to_rank=$(rank "$to")
  if ((from_rank < to_rank)) || { ((from_rank == to_rank)) && [[ ${from%%/*} != "${to%%/*}" ]]; }; then
    echo "check-levels: $from uses $(c++filt "$symbol") of $to, a level it must not use"
    status=1
  fi
done <"$work/uses"

# A circle between files: within a level, as the uses across levels go one way only.
if ! tsort "$work/edges" >/dev/null 2>"$work/loops"; then
  echo "check-levels: a circle between files:"
  grep -v 'input contains a loop' "$work/loops" | sed 's/^tsort: /  /'
  status=1
fi

if ((status == 0)); then
  echo "check-levels: $found object files, $(wc -l <"$work/edges") uses between them; no circle, no use of a higher level"
fi
exit $status
