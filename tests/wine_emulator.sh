#!/bin/sh
# Runs a program of the Windows test build under wine: ctest runs each of
# them through this (CMAKE_CROSSCOMPILING_EMULATOR, which the mingw-w64
# toolchain file sets), to list their tests and to run them.
#   wine_emulator.sh PROGRAM.exe [ARGUMENT...]
if ! command -v wine >/dev/null 2>&1; then
    echo "the Windows tests run under wine, which is missing (Debian packages wine and wine64)" >&2
    exit 1
fi
export WINEDEBUG=-all
prefix=${WINEPREFIX:-$HOME/.wine}
# The first start makes the prefix (some seconds), once for tests that
# start side by side.
if [ ! -f "$prefix/system.reg" ]; then
    mkdir -p "$prefix"
    (
        flock 9
        if [ ! -f "$prefix/system.reg" ]; then
            wine cmd /c exit </dev/null >/dev/null 2>&1 9>&-
        fi
    ) 9>"$prefix/.crlfhex-start.lock"
fi
# A persistent server, so that each start is quick; the test
# wine_server_stop stops it after the last test. With one running already,
# this fails at once.
wineserver -p </dev/null >/dev/null 2>&1
# The services that wine starts with a program keep its standard error, and
# outlive it: ctest would wait for them to close a test's own. They get a
# file instead, which is then copied.
errors=$(mktemp)
wine "$@" 2>"$errors"
status=$?
cat "$errors" >&2
rm -f "$errors"
exit $status
