#!/bin/sh
# Runs the end-to-end cases against the Windows build under wine.
#   under_wine.sh END_TO_END_TEST CRLFHEX_EXE
test_binary=$1
exe=$2
. "$(dirname "$0")/wine_setup.sh"
# The first start creates the prefix (some seconds) and a server, which is
# kept for all the runs, which makes each of them fast, and stopped at the
# end. Its descriptors are not ours, or ctest would wait for it.
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
wineserver -p </dev/null >/dev/null 2>&1 || true
CRLFHEX_BINARY="$exe" CRLFHEX_LAUNCHER=wine "$test_binary"
status=$?
wineserver -k </dev/null >/dev/null 2>&1
exit $status
