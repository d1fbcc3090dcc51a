# Cross-builds for IBM Z, a big-endian processor, with Debian's
# g++-s390x-linux-gnu; the programs run under qemu-s390x (qemu-user).
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(crlfhex_triple s390x-linux-gnu)
set(crlfhex_qemu_cpu s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
