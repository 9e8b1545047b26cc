#!/usr/bin/env bash
# Checks that every C and C++ file git tracks is laid out as .clang-format says, and names each
# one that is not. To lay a file out: clang-format -i FILE. Installs clang-format with apt-get
# when it is missing. The layout is clang-format 14's, Debian 12's.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang-format >/dev/null; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq -o DPkg::Lock::Timeout=120
    apt-get install -y -qq -o DPkg::Lock::Timeout=300 clang-format >/dev/null
fi

mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
bad=()
for file in "${files[@]}"; do
    clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || bad+=("$file")
done
if ((${#bad[@]} > 0)); then
    printf 'check-format: not laid out as .clang-format says (clang-format -i FILE):\n' >&2
    printf '  %s\n' "${bad[@]}" >&2
    exit 1
fi
echo "check-format: ${#files[@]} files, all laid out as .clang-format says"
