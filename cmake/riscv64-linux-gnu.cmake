# Cross-builds for 64-bit RISC-V with Debian's g++-riscv64-linux-gnu; the
# programs run under qemu-riscv64 (qemu-user).
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(crlfhex_triple riscv64-linux-gnu)
set(crlfhex_qemu_cpu riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
