#!/bin/sh
# Prints the kernel that a build should choose on this processor: the rule
# that the kernel tests and bench/instructions hold the build's choice to.
#   expected_kernel.sh TARGET
# TARGET is the processor the build is for (CMake's CMAKE_SYSTEM_PROCESSOR),
# or none for a build without the instruction-set kernels (CRLFHEX_NO_SIMD).
# Only an x86-64 build's choice depends on the processor: there the flags in
# /proc/cpuinfo decide, and where that file cannot be read this prints why
# instead and exits 77.
case "$1" in
    x86_64 | AMD64 | amd64) ;;
    aarch64 | arm64 | ARM64) echo neon; exit 0 ;;
    *) echo portable; exit 0 ;;
esac

if [ ! -r /proc/cpuinfo ]; then
    echo "/proc/cpuinfo cannot be read: this processor's flags are unknown"
    exit 77
fi
flags=" $(grep -m1 '^flags' /proc/cpuinfo | cut -d: -f2) "
has() {
    for flag in "$@"; do
        case "$flags" in *" $flag "*) ;; *) return 1 ;; esac
    done
}
# LZCNT is reported as abm. The AVX-512 flags are listed only where the
# system has enabled the opmask and ZMM state too.
if has avx2 bmi1 bmi2 abm popcnt avx512f avx512bw avx512vl avx512vbmi avx512_vbmi2; then
    echo avx512
elif has avx2 bmi1 bmi2 abm popcnt; then
    echo avx2
elif has ssse3 popcnt; then
    echo ssse3
else
    echo portable
fi
