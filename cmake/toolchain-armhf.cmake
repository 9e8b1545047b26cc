# Cross build for armhf with Debian's g++-arm-linux-gnueabihf (scripts/ci-cross.sh).
set(CMAKE_SYSTEM_PROCESSOR arm)
set(KIVLO_CROSS_TRIPLET arm-linux-gnueabihf)
set(KIVLO_CROSS_LOADER ld-linux-armhf.so.3)
include(${CMAKE_CURRENT_LIST_DIR}/cross-toolchain.cmake)
