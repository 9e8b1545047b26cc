# What the toolchain files of the cross builds share (scripts/ci-cross.sh uses them): Debian's
# cross compiler for KIVLO_CROSS_TRIPLET, its libraries in /usr/TRIPLET, and GoogleTest built
# for the target in KIVLO_CROSS_GTEST (a prefix searched besides the target's own tree).
#
# The programs and tests of the build tree run on this machine: the foreign ones through
# qemu-user's binfmt handlers, i386 ones natively. Their dynamic loader and libraries are those
# of the cross toolchain, named in each executable (the loader's path and an RPATH, which also
# covers the libraries that libstdc++ needs), so that a run needs no QEMU_LD_PREFIX, survives a
# cleared environment and leaves the host's /lib alone. dx and kivlo are static and have neither.
# So these builds are for testing here only: dxdb and the tests name this machine's cross tree,
# and nothing built with these files is to be installed or packaged for a target.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${KIVLO_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${KIVLO_CROSS_TRIPLET}-g++)

set(KIVLO_CROSS_ROOT /usr/${KIVLO_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH ${KIVLO_CROSS_ROOT} $ENV{KIVLO_CROSS_GTEST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-Wl,--dynamic-linker=${KIVLO_CROSS_ROOT}/lib/${KIVLO_CROSS_LOADER} -Wl,-rpath,${KIVLO_CROSS_ROOT}/lib -Wl,--disable-new-dtags")
