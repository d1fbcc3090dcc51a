#!/bin/sh
# Checks that the Windows build chooses the kernel that the native build
# chooses on this processor, and that its kernels convert as the rules do.
#   wine_kernel.sh NATIVE_PROBE WINDOWS_PROBE_EXE
# Exits 77 (reported by ctest as skipped) when wine or the .exe is missing,
# unless CRLFHEX_REQUIRE_WINE=1, as in CI, where that is a failure.
native=$1
exe=$2
skip() {
    echo "SKIPPED: $1"
    if [ "${CRLFHEX_REQUIRE_WINE:-0}" = 1 ]; then exit 1; fi
    exit 77
}
command -v wine >/dev/null 2>&1 || skip "no wine (Debian package wine64)"
[ -f "$exe" ] || skip "no $exe: build it with cmake --workflow --preset windows"

export WINEDEBUG=-all
expected=$("$native") || exit 1
chosen=$(wine "$exe" </dev/null | tr -d '\r') || exit 1
wineserver -k </dev/null >/dev/null 2>&1
echo "native build: $expected; Windows build under wine: $chosen"
[ "$chosen" = "$expected" ]
