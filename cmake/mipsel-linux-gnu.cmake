# Cross-builds for little-endian 32-bit MIPS (Debian's mipsel) with Debian's
# g++-mipsel-linux-gnu; the programs run under qemu-mipsel (qemu-user).
set(CMAKE_SYSTEM_PROCESSOR mips)
set(crlfhex_triple mipsel-linux-gnu)
set(crlfhex_qemu_cpu mipsel)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
