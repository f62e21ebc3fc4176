# 32-bit ARM with hardware floating point (Debian armhf): every Raspberry Pi
# from the 2 on with a 32-bit system. time_t and file offsets are made 64-bit
# here, so that dates past 2038 and files past 2 GiB work as on amd64.
# None of the libraries the programs call passes a time_t; cpp-httplib, which
# the board's tests use as an HTTP client, does, so it is compiled from its
# source there (tests/CMakeLists.txt).
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(CR_CROSS_TRIPLE arm-linux-gnueabihf)
set(CR_DEB_ARCH armhf)
set(CR_CROSS_QEMU qemu-arm)
set(CMAKE_CXX_FLAGS_INIT "-D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64")
set(CMAKE_C_FLAGS_INIT "-D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64")
set(CR_HTTPLIB_FROM_SOURCE ON)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
