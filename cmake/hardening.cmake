# The hardening that Debian gives its own packages, for every build that is
# not under the sanitizers: the .deb's binary passes hardening-check as a
# distribution's would. Flags that come from outside (CMAKE_CXX_FLAGS, as
# debhelper sets them from dpkg-buildflags) are kept and win: a level of
# _FORTIFY_SOURCE given there is not defined a second time.
if(NOT CRLFHEX_HARDEN OR CRLFHEX_SANITIZE)
    return()
endif()
include(CheckCXXCompilerFlag)
if(WIN32)
    # The PE linker already makes the .exe relocatable with high-entropy
    # addresses and its data not executable; the stack protector comes from
    # GCC's libssp, linked in statically like the rest of the runtime, so
    # that the .exe stays one file.
    add_compile_options(-fstack-protector-strong)
    add_link_options(-fstack-protector-strong)
    return()
endif()
include(CheckCXXSourceCompiles)
include(CheckPIESupported)

# Position-independent code for every object, the core library's too: CMake
# would build a static library with -fPIC, whose calls between its own
# functions may not be inlined, as they could be interposed.
check_pie_supported(OUTPUT_VARIABLE crlfhex_pie_output LANGUAGES CXX)
if(CMAKE_CXX_LINK_PIE_SUPPORTED)
    add_compile_options(-fPIE)
    add_link_options(-pie)
endif()

add_compile_options(-fstack-protector-strong)
# Probes every page of a large stack frame, so that a frame cannot jump over
# the guard page into other memory.
check_cxx_compiler_flag(-fstack-clash-protection CRLFHEX_HAVE_STACK_CLASH_PROTECTION)
if(CRLFHEX_HAVE_STACK_CLASH_PROTECTION)
    add_compile_options(-fstack-clash-protection)
endif()
check_cxx_compiler_flag(-fcf-protection CRLFHEX_HAVE_CF_PROTECTION)
if(CRLFHEX_HAVE_CF_PROTECTION AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    add_compile_options(-fcf-protection)
endif()

string(TOUPPER "${CMAKE_BUILD_TYPE}" crlfhex_build_type)
if(NOT "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${crlfhex_build_type}}" MATCHES "_FORTIFY_SOURCE")
    # Level 3 checks the sizes that are known only at run time; it needs
    # the compiler's __builtin_dynamic_object_size.
    set(CMAKE_REQUIRED_QUIET ON)
    check_cxx_source_compiles([[
        #if !defined(__has_builtin) || !__has_builtin(__builtin_dynamic_object_size)
        #error no dynamic object size
        #endif
        int main() { return 0; }]] CRLFHEX_HAVE_DYNAMIC_OBJECT_SIZE)
    unset(CMAKE_REQUIRED_QUIET)
    if(CRLFHEX_HAVE_DYNAMIC_OBJECT_SIZE)
        set(crlfhex_fortify 3)
    else()
        set(crlfhex_fortify 2)
    endif()
    # The checks work only in optimised code, and the C library warns
    # (an error with -Werror) where they are asked for without it: they go
    # to the optimised configurations, and to any other whose flags from
    # outside optimise.
    set(crlfhex_fortify_configs Release RelWithDebInfo MinSizeRel)
    if(CMAKE_CXX_FLAGS MATCHES "(^| )-O([1-3sgz]|fast)?( |$)")
        list(APPEND crlfhex_fortify_configs ${CMAKE_BUILD_TYPE})
    endif()
    list(JOIN crlfhex_fortify_configs "," crlfhex_fortify_configs)
    add_compile_definitions($<$<CONFIG:${crlfhex_fortify_configs}>:_FORTIFY_SOURCE=${crlfhex_fortify}>)
endif()

add_link_options(-Wl,-z,relro,-z,now)
