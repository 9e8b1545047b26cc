# Cross build for arm64 with Debian's g++-aarch64-linux-gnu (scripts/ci-cross.sh).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(KIVLO_CROSS_TRIPLET aarch64-linux-gnu)
set(KIVLO_CROSS_LOADER ld-linux-aarch64.so.1)
include(${CMAKE_CURRENT_LIST_DIR}/cross-toolchain.cmake)
