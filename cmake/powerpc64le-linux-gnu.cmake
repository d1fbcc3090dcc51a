# Cross-builds for little-endian 64-bit POWER (Debian's ppc64el) with
# Debian's g++-powerpc64le-linux-gnu; the programs run under qemu-ppc64le
# (qemu-user).
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(crlfhex_triple powerpc64le-linux-gnu)
set(crlfhex_qemu_cpu ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
