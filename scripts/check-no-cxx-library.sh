#!/usr/bin/env bash
# Checks that dx and kivlo take nothing from the C++ library: links them as the build does
# (statically, against the C library and libgcc only), but without link-time optimisation, in
# BUILD-DIR/no-lto with the compilers, toolchain file and build type of BUILD-DIR. Link-time
# optimisation drops a function that nothing calls before the link looks for what it uses, so
# that in the build itself a std::string in such a function links; here every function of every
# object file that the programs take must link, and any use of the C++ library (operator new, a
# string, an exception) is an undefined reference.
#   scripts/check-no-cxx-library.sh [BUILD-DIR]     (default: build, as the README builds it)
# Prints the linker's complaints and exits 1 when either program does not link; exits 0 when both do.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
cd "$(dirname "$0")/.."

cache=$build/CMakeCache.txt
if [[ ! -f $cache ]]; then
  echo "check-no-cxx-library: no $cache: configure first" >&2
  exit 2
fi
# The settings of BUILD-DIR that decide how the programs are compiled and linked.
settings=()
for name in CMAKE_TOOLCHAIN_FILE CMAKE_C_COMPILER CMAKE_CXX_COMPILER CMAKE_BUILD_TYPE; do
  value=$(sed -n "s/^$name:[A-Z]*=//p" "$cache")
  [[ -n $value ]] && settings+=("-D$name=$value")
done

scratch=$build/no-lto
log=$scratch/build.log
mkdir -p "$scratch"
if ! { cmake -S . -B "$scratch" "${settings[@]}" -DKIVLO_LTO=OFF -DKIVLO_SANITIZE=OFF -DKIVLO_TESTS=OFF &&
  cmake --build "$scratch" --target dx kivlo -j"$(nproc)"; } >"$log" 2>&1; then
  # Each object file that uses something undefined, and what; every line once.
  grep -E -e 'in function' -e 'undefined reference' -e 'error' "$log" | awk '!seen[$0]++' | head -40 || true
  echo "check-no-cxx-library: dx or kivlo does not link without the C++ library; the build's output is in $log" >&2
  exit 1
fi
echo "check-no-cxx-library: dx and kivlo link without link-time optimisation and without the C++ library"
