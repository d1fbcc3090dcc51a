# Sourced by the tests that run the Windows build under wine, with the .exe
# in $exe. Exits 77 (reported by ctest as skipped) when wine or the .exe is
# missing, unless CRLFHEX_REQUIRE_WINE=1, as in CI, where that is a failure.
skip() {
    echo "SKIPPED: $1"
    if [ "${CRLFHEX_REQUIRE_WINE:-0}" = 1 ]; then exit 1; fi
    exit 77
}
command -v wine >/dev/null 2>&1 || skip "the wine command is missing (Debian package wine; 64-bit programs also need wine64)"
[ -f "$exe" ] || skip "$exe is missing: build it with cmake --workflow --preset windows (Debian package g++-mingw-w64-x86-64)"
export WINEDEBUG=-all
