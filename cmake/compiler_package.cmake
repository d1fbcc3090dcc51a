# Stops a configure whose C++ compiler is not installed with the Debian
# package that brings it: CMake's own errors name none, and for a cross
# compiler go on to one about CMAKE_MAKE_PROGRAM. Included before project(),
# for a compiler a preset or the command line names (the fuzz preset's
# clang++), and by the cross toolchain files, for theirs.

# The Debian package of a compiler by its name: clang++ and clang++-14 are
# clang and clang-14's, g++-12 g++-12's, aarch64-linux-gnu-g++
# g++-aarch64-linux-gnu's.
function(crlfhex_compiler_package name out)
    get_filename_component(name "${name}" NAME)
    if(name MATCHES "^clang\\+\\+(-[0-9]+)?$")
        set(package "clang${CMAKE_MATCH_1}")
    elseif(name MATCHES "^g\\+\\+(-[0-9]+)?$")
        set(package "g++${CMAKE_MATCH_1}")
    elseif(name MATCHES "^(.+)-g\\+\\+(-[0-9]+)?$")
        set(package "g++${CMAKE_MATCH_2}-${CMAKE_MATCH_1}")
    else()
        set(package "")
    endif()
    set(${out} "${package}" PARENT_SCOPE)
endfunction()

# Stops unless NAME (a name to look up on PATH, or a full path) is there;
# `why` says what needs it.
function(crlfhex_require_compiler name why)
    if(IS_ABSOLUTE "${name}")
        if(EXISTS "${name}")
            return()
        endif()
    else()
        find_program(crlfhex_compiler_found NAMES "${name}" NO_CACHE)
        if(crlfhex_compiler_found)
            return()
        endif()
    endif()
    crlfhex_compiler_package("${name}" package)
    if(package)
        set(how "apt-get install ${package}")
    else()
        set(how "install it, or name another with -DCMAKE_CXX_COMPILER=...")
    endif()
    message(FATAL_ERROR "${why} needs the C++ compiler ${name}, which is not installed: ${how}")
endfunction()
