# Cross-builds for 64-bit ARM with Debian's g++-aarch64-linux-gnu; the
# programs run under qemu-aarch64 (qemu-user).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(crlfhex_triple aarch64-linux-gnu)
set(crlfhex_qemu_cpu aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
