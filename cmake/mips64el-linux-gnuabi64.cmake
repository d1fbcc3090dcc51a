# Cross-builds for little-endian 64-bit MIPS (Debian's mips64el) with
# Debian's g++-mips64el-linux-gnuabi64; the programs run under qemu-mips64el
# (qemu-user).
set(CMAKE_SYSTEM_PROCESSOR mips64)
set(crlfhex_triple mips64el-linux-gnuabi64)
set(crlfhex_qemu_cpu mips64el)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
