#!/bin/sh
# Checks that the build chooses the kernel that this processor calls for,
# as tests/expected_kernel.sh reads it from /proc/cpuinfo, and that its
# kernels convert as the rules do.
#   kernel_choice.sh PROBE TARGET
# PROBE is crlfhex_kernel_probe, run after $CRLFHEX_LAUNCHER if that is set;
# TARGET is expected_kernel.sh's.
probe=$1
target=$2
expected=$(sh "$(dirname "$0")/expected_kernel.sh" "$target")
case $? in
    0) ;;
    77) echo "SKIPPED: $expected"; exit 77 ;;
    *) exit 1 ;;
esac
# Under an emulator the program sees the emulated processor, but
# /proc/cpuinfo is the host's. A dynamic loader runs the program itself.
launcher=${CRLFHEX_LAUNCHER:-}
if [ "$target" = x86_64 ] && [ -n "$launcher" ]; then
    case $(basename "${launcher%% *}") in
        ld-*) ;;
        *)
            echo "SKIPPED: under ${launcher%% *}, /proc/cpuinfo describes the host, not the processor the probe runs on"
            exit 77
            ;;
    esac
fi
# Unquoted: the launcher is a command and its arguments.
chosen=$($launcher "$probe" </dev/null) || {
    echo "$probe failed with exit status $?"
    exit 1
}
echo "this processor calls for: $expected; the build chose: $chosen"
[ "$chosen" = "$expected" ]
