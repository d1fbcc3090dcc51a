#!/bin/sh
# Runs the end-to-end cases against the Windows build under wine.
#   under_wine.sh END_TO_END_TEST CRLFHEX_EXE
# Exits 77 (reported by ctest as skipped) when wine or the .exe is missing,
# unless CRLFHEX_REQUIRE_WINE=1, as in CI, where that is a failure.
test_binary=$1
exe=$2
skip() {
    echo "SKIPPED: $1"
    if [ "${CRLFHEX_REQUIRE_WINE:-0}" = 1 ]; then exit 1; fi
    exit 77
}
command -v wine >/dev/null 2>&1 || skip "the wine command is missing (Debian package wine; 64-bit programs also need wine64)"
[ -f "$exe" ] || skip "$exe is missing: build it with cmake --workflow --preset windows (Debian package g++-mingw-w64-x86-64)"

export WINEDEBUG=-all
# The first start creates the prefix (some seconds) and a server, which is
# kept for all the runs, which makes each of them fast, and stopped at the
# end. Its descriptors are not ours, or ctest would wait for it.
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
wineserver -p </dev/null >/dev/null 2>&1 || true
CRLFHEX_BINARY="$exe" CRLFHEX_LAUNCHER=wine "$test_binary"
status=$?
wineserver -k </dev/null >/dev/null 2>&1
exit $status
