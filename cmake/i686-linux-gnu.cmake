# Cross-builds for 32-bit x86 with Debian's g++-i686-linux-gnu. An x86-64
# kernel runs the programs itself, through the target's dynamic loader.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(crlfhex_triple i686-linux-gnu)
set(crlfhex_native_loader ld-linux.so.2)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
