# Cross-building the Linux programs for the ARM boards that stage controls run
# on, with Debian's cross toolchains and the target architecture's own
# libraries installed beside this machine's (multiarch). CR_CROSS_TRIPLE names
# the toolchain (set by linux-arm64.cmake or linux-armhf.cmake). Test programs
# run under Debian's user-mode emulation, which finds the target's loader and
# libraries where multiarch puts them (/lib/ld-linux-*.so, /usr/lib/TRIPLE);
# the tests hand the same emulator to every program they start
# (CR_TEST_EMULATOR, tests/support/child_process.h).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${CR_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${CR_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${CR_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH /usr/${CR_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CR_CROSS_QEMU})
# pkg-config reads the target's .pc files, never this machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${CR_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
