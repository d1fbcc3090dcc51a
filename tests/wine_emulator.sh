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
# A persistent server started away from ctest's descriptors, and the wine
# services that its first program starts: a server or a service started by
# a test would hold the test's output open, and ctest would wait for it to
# go. The first start also makes the prefix (some seconds). With a server
# running already, wineserver -p fails at once. The test wine_server_stop
# stops the server after the last test.
if wineserver -p </dev/null >/dev/null 2>&1 ||
    [ ! -f "${WINEPREFIX:-$HOME/.wine}/system.reg" ]; then
    wine cmd /c exit </dev/null >/dev/null 2>&1
fi
exec wine "$@"
