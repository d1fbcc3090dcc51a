# Cross-builds for 32-bit ARM with hardware floating point (Debian's armhf)
# with Debian's g++-arm-linux-gnueabihf; the programs run under qemu-arm
# (qemu-user).
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(crlfhex_triple arm-linux-gnueabihf)
set(crlfhex_qemu_cpu arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
