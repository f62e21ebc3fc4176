# 64-bit ARM (Debian arm64): Raspberry Pi 3, 4 and 5 with a 64-bit system.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CR_CROSS_TRIPLE aarch64-linux-gnu)
set(CR_DEB_ARCH arm64)
set(CR_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
