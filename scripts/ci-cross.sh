#!/usr/bin/env bash
# Cross builds for armhf, arm64 and i386 (or the architectures named as arguments) with Debian's
# cross compilers and -Werror, each in build-cross-ARCH with the toolchain file
# cmake/toolchain-ARCH.cmake, and the whole test suite of each run on this machine: armhf and
# arm64 under qemu-user, through the binfmt handlers of qemu-user-static, so that the programs
# that the tests start run as native ones do; i386 natively, through the amd64 kernel's 32-bit
# support (qemu-user-static has no i386 handler for an amd64 host; where the kernel runs no
# 32-bit program, one is registered for qemu-i386). GoogleTest is built for each target from
# Debian's sources (/usr/src/googletest) with the same large-file and 64-bit-time flags as the
# project. Run as root: registering a handler needs it. The handlers registered here, and the
# binfmt_misc mount if it was made here, are removed when the script ends, however it ends.
#
# No interpreter prefix is set (QEMU_LD_PREFIX, qemu's -L, /etc/qemu-binfmt/ARCH): qemu-user
# then redirects every absolute path that exists below the prefix, "/" always, so that a program
# that walks a path from "/" (the letter-case matching of a diagnostic's path) walks the prefix
# instead; that is how kivlo --check came to name a KIVLO.CFG as kivlo.cfg. The toolchain files
# name the target's loader and libraries in each executable instead.
#
# Everything that the tests lean on behaves under qemu-user as natively: runs as uid 65534 from
# a directory of mode 0700, /proc/PID/stat of a blocked program, signals, /proc/self/fd, and the
# deadlines of the tests that wait. The one difference met is stat("/proc/self/exe"), which
# names the emulator (readlink names the program), and kivlo --check stats what readlink names.
#
# The architectures are built and tested side by side (see the end). Each one's logs and times
# are kept in build-cross-ARCH/: gtest.log, build.log, ctest.log, build.seconds, ctest.seconds.
set -euo pipefail
cd "$(dirname "$0")/.."

arches=("$@")
((${#arches[@]})) || arches=(armhf arm64 i386)

declare -A triplet=([armhf]=arm-linux-gnueabihf [arm64]=aarch64-linux-gnu [i386]=i686-linux-gnu)
declare -A handler=([armhf]=qemu-arm [arm64]=qemu-aarch64 [i386]=)
packages=(cmake make googletest qemu-user-static)
for arch in "${arches[@]}"; do
  [[ -n ${triplet[$arch]+set} ]] || { echo "ci-cross.sh: unknown architecture $arch" >&2; exit 2; }
  packages+=("g++-${triplet[$arch]}")
done
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f '${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$' ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

jobs=$(nproc)
binfmt=/proc/sys/fs/binfmt_misc
mounted_here=
registered_here=()
unregister() {
  local name
  for name in "${registered_here[@]}"; do
    [[ -e $binfmt/$name ]] && echo -1 >"$binfmt/$name"
  done
  if [[ -n $mounted_here ]]; then umount "$binfmt"; fi
}
trap unregister EXIT
# register NAME LINE: registers LINE (the form of /usr/lib/binfmt.d) as NAME, unless a handler
# of that name is there already, which is then left as it is, now and at the end.
register() {
  [[ -e $binfmt/$1 ]] && return
  echo "$2" >"$binfmt/register"
  registered_here+=("$1")
}
if [[ ! -e $binfmt/register ]]; then
  mount -t binfmt_misc binfmt_misc "$binfmt"
  mounted_here=1
fi
for arch in "${arches[@]}"; do
  name=${handler[$arch]}
  [[ -n $name ]] && register "$name" "$(cat "/usr/lib/binfmt.d/$name.conf")"
done

# Whether the kernel runs a static i386 program itself; if not, qemu-i386 runs them.
if [[ " ${arches[*]} " == *" i386 "* ]]; then
  probe=$(mktemp -d)
  printf 'int main(void) { return 0; }\n' >"$probe/probe.c"
  i686-linux-gnu-gcc -static -o "$probe/probe" "$probe/probe.c"
  if ! "$probe/probe" 2>/dev/null; then
    echo "ci-cross.sh: this kernel runs no i386 program itself; i386 runs under qemu-i386"
    register qemu-i386 ':qemu-i386:M::\x7f\x45\x4c\x46\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:OF'
  fi
  rm -r "$probe"
fi

# build ARCH: GoogleTest for the target, then everything with the tests; the log of each in the
# build directory, the time beside them. The code is optimised as in the main build (-O2, the
# programs across files), without debug information, which takes a third of the compile time.
build() {
  local arch=$1 dir=build-cross-$1 start=$SECONDS
  local toolchain=$PWD/cmake/toolchain-$arch.cmake flags="-D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64"
  [[ $arch == arm64 ]] && flags=
  local type=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG"
              "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG")
  export KIVLO_CROSS_GTEST=$PWD/$dir/gtest
  {
    cmake -S /usr/src/googletest -B "$dir/googletest" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      "${type[@]}" -DCMAKE_CXX_FLAGS="$flags" -DBUILD_GMOCK=OFF \
      -DCMAKE_INSTALL_PREFIX="$KIVLO_CROSS_GTEST" &&
      cmake --build "$dir/googletest" -j"$jobs" && cmake --install "$dir/googletest"
  } >"$dir/gtest.log" 2>&1 || return 1
  {
    cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" "${type[@]}" -DKIVLO_WERROR=ON \
      -DKIVLO_TESTS=ON && cmake --build "$dir" -j"$jobs"
  } >"$dir/build.log" 2>&1 || return 1
  echo $((SECONDS - start)) >"$dir/build.seconds"
}

# check ARCH: the whole suite; its output goes to the log, its time beside it.
check() {
  local arch=$1 dir=build-cross-$1 start=$SECONDS status=0
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" >"$dir/ctest.log" 2>&1 || status=$?
  echo $((SECONDS - start)) >"$dir/ctest.seconds"
  return "$status"
}

# The architectures side by side, each built and then tested on every core: a build's links and
# a suite's waits for emulated programs leave cores idle that the others use.
declare -A pid
for arch in "${arches[@]}"; do
  rm -f "build-cross-$arch"/{build,ctest}.{log,seconds}
  mkdir -p "build-cross-$arch"
  { build "$arch" && check "$arch"; } &
  pid[$arch]=$!
done
failed=()
for arch in "${arches[@]}"; do
  dir=build-cross-$arch
  status=0
  wait "${pid[$arch]}" || status=$?
  if [[ ! -e $dir/build.seconds ]]; then
    echo "--- $arch: the build failed"
    cat "$dir/gtest.log" "$dir/build.log" 2>/dev/null | tail -n 100
    failed+=("$arch")
    continue
  fi
  echo "--- $arch: $(${triplet[$arch]}-readelf -h "$dir/dx" | grep -E '^ *(Class|Machine):' | tr -s ' ' | paste -sd ';')"
  if ((status)); then
    cat "$dir/ctest.log"
    failed+=("$arch")
  else
    sed -n -e '/% tests passed/,$p' "$dir/ctest.log"
  fi
done
for arch in "${arches[@]}"; do
  dir=build-cross-$arch
  [[ -e $dir/ctest.seconds ]] || continue
  printf 'ci-cross.sh: %-5s build %4s s, tests %4s s\n' "$arch" \
    "$(cat "$dir/build.seconds")" "$(cat "$dir/ctest.seconds")"
done
echo "ci-cross.sh: $SECONDS s in all"
if ((${#failed[@]})); then
  echo "ci-cross.sh: failed for ${failed[*]}" >&2
  exit 1
fi
