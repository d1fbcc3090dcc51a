# GoogleTest built with the project from its sources, for targets without a
# prebuilt one (the cross builds): CRLFHEX_GTEST_SOURCE_DIR names the
# sources, e.g. /usr/src/googletest from Debian's googletest package.
# Gives the same GTest::gtest and GTest::gtest_main as find_package(GTest).
if(NOT EXISTS ${CRLFHEX_GTEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "CRLFHEX_GTEST_SOURCE_DIR=${CRLFHEX_GTEST_SOURCE_DIR} holds no GoogleTest "
                        "sources (apt-get install googletest puts them in /usr/src/googletest)")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${CRLFHEX_GTEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# Its code is not ours to hold to our warnings.
target_compile_options(gtest PRIVATE -w)
target_compile_options(gtest_main PRIVATE -w)
if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
endif()
