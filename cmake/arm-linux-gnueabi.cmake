# Cross-builds for 32-bit ARM with software floating point (Debian's armel)
# with Debian's g++-arm-linux-gnueabi; the programs run under qemu-arm
# (qemu-user).
set(CMAKE_SYSTEM_PROCESSOR armv5tel)
set(crlfhex_triple arm-linux-gnueabi)
set(crlfhex_qemu_cpu arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
