#!/bin/sh
# Checks that the Windows build chooses the kernel that this processor
# calls for, as tests/expected_kernel.sh reads it from /proc/cpuinfo, and
# that its kernels convert as the rules do.
#   wine_kernel.sh WINDOWS_PROBE_EXE
exe=$1
. "$(dirname "$0")/wine_setup.sh"

expected=$(sh "$(dirname "$0")/expected_kernel.sh" x86_64)
case $? in
    0) ;;
    77) skip "$expected" ;;
    *) exit 1 ;;
esac

# The probe's own status, which a pipe into tr would lose.
chosen=$(wine "$exe" </dev/null)
status=$?
wineserver -k </dev/null >/dev/null 2>&1
if [ "$status" != 0 ]; then
    echo "$exe failed under wine with exit status $status"
    exit 1
fi
chosen=$(printf '%s\n' "$chosen" | tr -d '\r')
echo "this processor calls for: $expected; the Windows build under wine chose: $chosen"
[ "$chosen" = "$expected" ]
