// Built without the AVX-512 flags, so that a processor without them gets
// as far as the check, not to an illegal instruction.
#include <cstdio>

int probe_avx512_forms();

int main() {
    // __builtin_cpu_supports also checks that the system saves the opmask
    // and ZMM state (XCR0).
    if (!(__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
          __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
          __builtin_cpu_supports("avx512vbmi2"))) {
        // The line that ctest's report of skipped tests takes.
        std::puts(
            "SKIPPED: this processor lacks AVX-512 F, BW, VL, VBMI or VBMI2, or the system "
            "does not save their state: nothing probed");
        return 77;
    }
    return probe_avx512_forms();
}
