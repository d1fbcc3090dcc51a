# What a configure needs, checked where CMake's own errors would name no
# package, and the defaults that a plain configure gets.

# A configure without a build type gets the optimised build that users run,
# not CMake's empty one, which is about ten times slower.
get_property(crlfhex_multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
if(NOT crlfhex_multi_config AND NOT CMAKE_BUILD_TYPE)
    set(CMAKE_BUILD_TYPE Release CACHE STRING "Debug, Release, RelWithDebInfo or MinSizeRel" FORCE)
endif()

# The tests follow CTest's BUILD_TESTING, on by default at the top level.
# A configure that asked for them stops where GoogleTest is missing; one that
# only got the default warns and builds without them, and leaves no answer
# in the cache, so that a later configure looks again.
if(DEFINED CACHE{CRLFHEX_BUILD_TESTS} AND NOT DEFINED CACHE{BUILD_TESTING})
    message(DEPRECATION "CRLFHEX_BUILD_TESTS is now BUILD_TESTING; taking it as BUILD_TESTING=${CRLFHEX_BUILD_TESTS}")
    set(BUILD_TESTING ${CRLFHEX_BUILD_TESTS} CACHE BOOL "Build the testing tree.")
endif()
if(PROJECT_IS_TOP_LEVEL AND NOT CRLFHEX_GTEST_SOURCE_DIR AND (NOT DEFINED CACHE{BUILD_TESTING} OR BUILD_TESTING))
    find_package(GTest QUIET)
    if(NOT GTest_FOUND)
        string(CONCAT how "apt-get install libgtest-dev\n"
                          "Or, to build it from source (as cross builds do), apt-get install "
                          "googletest and configure with -DCRLFHEX_GTEST_SOURCE_DIR=/usr/src/googletest")
        if(DEFINED CACHE{BUILD_TESTING})
            message(FATAL_ERROR "The tests need GoogleTest: ${how}\n"
                                "To build without the tests, use the release preset, or configure "
                                "with -DBUILD_TESTING=OFF.")
        endif()
        message(WARNING "Building without the tests: they need GoogleTest: ${how}")
        set(BUILD_TESTING OFF)
    endif()
endif()

if(CRLFHEX_BUILD_BENCH)
    find_package(benchmark QUIET)
    if(NOT benchmark_FOUND)
        message(FATAL_ERROR "The benchmarks need Google Benchmark: apt-get install libbenchmark-dev\n"
                            "To build without them, configure with -DCRLFHEX_BUILD_BENCH=OFF.")
    endif()
endif()

# clang's sanitizers and libFuzzer are a package of their own on Debian;
# without it the first link fails with a message about a missing library.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND (CRLFHEX_SANITIZE OR CRLFHEX_BUILD_FUZZ))
    include(CheckCXXSourceCompiles)
    set(sanitizers "")
    if(CRLFHEX_SANITIZE)
        list(APPEND sanitizers address undefined)
    endif()
    if(CRLFHEX_BUILD_FUZZ)
        list(APPEND sanitizers fuzzer)
        set(program "#include <cstddef>\n#include <cstdint>\n"
                    "extern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }\n")
    else()
        set(program "int main() { return 0; }\n")
    endif()
    list(JOIN sanitizers "," sanitizers)
    set(CMAKE_REQUIRED_FLAGS "-fsanitize=${sanitizers}")
    set(CMAKE_REQUIRED_LINK_OPTIONS "-fsanitize=${sanitizers}")
    set(CMAKE_REQUIRED_QUIET ON)
    check_cxx_source_compiles("${program}" CRLFHEX_CLANG_RUNTIMES_WORK)
    unset(CMAKE_REQUIRED_FLAGS)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    unset(CMAKE_REQUIRED_QUIET)
    if(NOT CRLFHEX_CLANG_RUNTIMES_WORK)
        unset(CRLFHEX_CLANG_RUNTIMES_WORK CACHE)
        string(REGEX MATCH "^[0-9]+" clang_major "${CMAKE_CXX_COMPILER_VERSION}")
        message(FATAL_ERROR "clang cannot link with -fsanitize=${sanitizers}: its runtimes are "
                            "missing: apt-get install libclang-rt-${clang_major}-dev")
    endif()
endif()
if(CRLFHEX_BUILD_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # Coverage for libFuzzer in all the code, the core's included.
    add_compile_options(-fsanitize=fuzzer-no-link)
    add_link_options(-fsanitize=fuzzer-no-link)
endif()

if((PROJECT_IS_TOP_LEVEL AND (BUILD_TESTING OR NOT DEFINED BUILD_TESTING)) OR CRLFHEX_BUILD_FUZZ)
    # After the tests, ctest prints why each skipped test was skipped.
    file(CONFIGURE OUTPUT CTestCustom.cmake CONTENT
        "set(CTEST_CUSTOM_POST_TEST \"sh \\\"${PROJECT_SOURCE_DIR}/cmake/report_skipped.sh\\\" \\\"${PROJECT_BINARY_DIR}\\\"\")\n")
endif()
