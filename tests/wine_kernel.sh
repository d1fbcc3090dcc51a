#!/bin/sh
# Checks that the Windows build chooses the kernel that this processor
# calls for, as its flags in /proc/cpuinfo say, and that its kernels
# convert as the rules do.
#   wine_kernel.sh WINDOWS_PROBE_EXE
exe=$1
. "$(dirname "$0")/wine_setup.sh"

flags=" $(grep -m1 '^flags' /proc/cpuinfo | cut -d: -f2) "
has() {
    for flag in "$@"; do
        case "$flags" in *" $flag "*) ;; *) return 1 ;; esac
    done
}
# LZCNT is reported as abm.
if has avx2 bmi1 bmi2 abm popcnt; then
    expected=avx2
elif has ssse3 popcnt; then
    expected=ssse3
else
    expected=portable
fi

chosen=$(wine "$exe" </dev/null | tr -d '\r') || exit 1
wineserver -k </dev/null >/dev/null 2>&1
echo "this processor calls for: $expected; the Windows build under wine chose: $chosen"
[ "$chosen" = "$expected" ]
