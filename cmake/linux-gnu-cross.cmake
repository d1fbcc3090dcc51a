# What the Linux cross toolchains share: Debian's cross compilers
# (g++-<triple>) and their target libraries under /usr/<triple>, with the
# programs run under qemu-user or, where the kernel can, natively. Included
# by the per-processor toolchain files, which set crlfhex_triple,
# CMAKE_SYSTEM_PROCESSOR and either crlfhex_qemu_cpu or crlfhex_native_loader
# first.
set(CMAKE_SYSTEM_NAME Linux)

include(${CMAKE_CURRENT_LIST_DIR}/compiler_package.cmake)
crlfhex_require_compiler(${crlfhex_triple}-g++ "The ${CMAKE_SYSTEM_PROCESSOR} cross build")
find_program(CMAKE_CXX_COMPILER NAMES ${crlfhex_triple}-g++ REQUIRED)
# GoogleTest, built from source for the target, is a C and C++ project.
find_program(CMAKE_C_COMPILER NAMES ${crlfhex_triple}-gcc REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${crlfhex_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest runs every target program through this, and the tests that start
# crlfhex themselves put it before the binary. A processor that the kernel
# runs itself (32-bit x86 on x86-64) needs only the target's dynamic loader
# and libraries: under qemu the program would meet the rules of qemu's own
# 64-bit process, not the kernel's rules for 32-bit programs. Otherwise
# qemu-user runs it, and -L finds the loader and libraries, as binfmt_misc
# is not needed then. LeakSanitizer cannot stop the program's threads
# under qemu and fails every ASan program at its exit: it is turned off in
# qemu's own environment, for ctest, the test discovery, the tests that
# start crlfhex and the configure's probe alike. (qemu's -E would not do:
# ASan reads its options from /proc/self/environ, which is qemu's.)
if(crlfhex_native_loader)
    set(CMAKE_CROSSCOMPILING_EMULATOR /usr/${crlfhex_triple}/lib/${crlfhex_native_loader}
        --library-path /usr/${crlfhex_triple}/lib)
    return()
endif()
find_program(crlfhex_qemu NAMES qemu-${crlfhex_qemu_cpu} qemu-${crlfhex_qemu_cpu}-static)
if(crlfhex_qemu)
    set(CMAKE_CROSSCOMPILING_EMULATOR env ASAN_OPTIONS=detect_leaks=0
        ${crlfhex_qemu} -L /usr/${crlfhex_triple})
else()
    message(WARNING "No qemu-${crlfhex_qemu_cpu} (Debian package qemu-user): "
                    "the programs can be built but not run here")
endif()
