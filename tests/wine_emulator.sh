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
output=$(mktemp)
status_file=$(mktemp)
run() {
    { wine "$@" 2>"$errors"; echo $? >"$status_file"; } | tee "$output"
    status=$(cat "$status_file")
}
run "$@"
# Now and then, with tests starting side by side (a full run in 15 to 30 on
# nine cores), wine exits 1 without starting the program, and says nothing.
# Every program here writes before it can fail, so a failure with no word
# on either stream is wine's: the program gets one more start.
if [ "$status" != 0 ] && [ ! -s "$output" ] && [ ! -s "$errors" ]; then
    echo "wine_emulator.sh: wine exited $status without a word; starting $1 once more" >&2
    run "$@"
fi
cat "$errors" >&2
rm -f "$errors" "$output" "$status_file"
exit "$status"
