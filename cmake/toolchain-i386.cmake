# Cross build for i386 with Debian's g++-i686-linux-gnu (scripts/ci-cross.sh).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(KIVLO_CROSS_TRIPLET i686-linux-gnu)
set(KIVLO_CROSS_LOADER ld-linux.so.2)
include(${CMAKE_CURRENT_LIST_DIR}/cross-toolchain.cmake)
