# What the Linux cross toolchains share: Debian's cross compilers
# (g++-<triple>) and their target libraries under /usr/<triple>, with the
# programs run under qemu-user. Included by the per-processor toolchain
# files, which set crlfhex_triple and CMAKE_SYSTEM_PROCESSOR first.
set(CMAKE_SYSTEM_NAME Linux)

find_program(CMAKE_CXX_COMPILER NAMES ${crlfhex_triple}-g++ REQUIRED)
# GoogleTest, built from source for the target, is a C and C++ project.
find_program(CMAKE_C_COMPILER NAMES ${crlfhex_triple}-gcc REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${crlfhex_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest runs every target program through this, and the tests that start
# crlfhex themselves put it before the binary. -L finds the target's dynamic
# loader and libraries, as binfmt_misc is not needed then.
find_program(crlfhex_qemu NAMES qemu-${crlfhex_qemu_cpu} qemu-${crlfhex_qemu_cpu}-static)
if(crlfhex_qemu)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${crlfhex_qemu} -L /usr/${crlfhex_triple})
else()
    message(WARNING "No qemu-${crlfhex_qemu_cpu} (Debian package qemu-user): "
                    "the programs can be built but not run here")
endif()
