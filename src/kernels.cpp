#include "kernels.h"

#if defined(CRLFHEX_AVX2)
#include <cpuid.h>
#endif

namespace crlfhex {

#if defined(CRLFHEX_AVX512)
// In kernels_avx512.cpp, whose code may only run once the processor is known
// to have AVX-512 F, BW, VL, VBMI and VBMI2 and all that AVX2's needs.
const kernel& avx512_kernel_unchecked();
#endif
#if defined(CRLFHEX_AVX2)
// In kernels_avx2.cpp, whose code may only run once the processor is known
// to have AVX2, BMI1, BMI2, LZCNT and POPCNT.
const kernel& avx2_kernel_unchecked();
#endif
#if defined(CRLFHEX_SSSE3)
// In kernels_ssse3.cpp, whose code may only run once the processor is known
// to have SSSE3 and POPCNT.
const kernel& ssse3_kernel_unchecked();
#endif

cpu_features this_cpu() {
    cpu_features cpu{false, false, false};
#if defined(CRLFHEX_SSSE3)
    cpu.ssse3 = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
#endif
#if defined(CRLFHEX_AVX2)
    // The compiler's own check of "avx2" includes the system's support for
    // the AVX registers; not every compiler can be asked for LZCNT.
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    bool lzcnt = __get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_LZCNT) != 0;
    cpu.avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
               __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt") && lzcnt;
#endif
#if defined(CRLFHEX_AVX512)
    // The compiler's check of each AVX-512 feature includes the system's
    // support for the opmask and ZMM registers: libgcc takes them only where
    // XCR0 has the SSE, AVX, opmask and both ZMM states (XCR0 & 0xe6).
    cpu.avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                 __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
                 __builtin_cpu_supports("avx512vbmi2");
#endif
    return cpu;
}

const kernel* avx512_kernel([[maybe_unused]] cpu_features cpu) {
#if defined(CRLFHEX_AVX512)
    // Built with AVX2's flags too.
    if (cpu.avx512 && cpu.avx2) {
        return &avx512_kernel_unchecked();
    }
#endif
    return nullptr;
}

const kernel* avx2_kernel([[maybe_unused]] cpu_features cpu) {
#if defined(CRLFHEX_AVX2)
    if (cpu.avx2) {
        return &avx2_kernel_unchecked();
    }
#endif
    return nullptr;
}

const kernel* ssse3_kernel([[maybe_unused]] cpu_features cpu) {
#if defined(CRLFHEX_SSSE3)
    if (cpu.ssse3) {
        return &ssse3_kernel_unchecked();
    }
#endif
    return nullptr;
}

#if !defined(CRLFHEX_NEON)
// kernels_neon.cpp has the one for aarch64.
const kernel* neon_kernel() {
    return nullptr;
}
#endif

namespace {

const kernel* records_only(const kernel* k) {
    return k != nullptr && k->records_only != nullptr ? k->records_only : k;
}

}  // namespace

const kernel* choose_kernel(fast_paths paths, cpu_features cpu) {
    switch (paths) {
        case fast_paths::best:
            if (const kernel* k = avx512_kernel(cpu); k != nullptr) {
                return k;
            }
            if (const kernel* k = avx2_kernel(cpu); k != nullptr) {
                return k;
            }
            if (const kernel* k = ssse3_kernel(cpu); k != nullptr) {
                return k;
            }
            if (const kernel* k = neon_kernel(); k != nullptr) {
                return k;
            }
            return &portable_kernel();
        case fast_paths::records:
            return records_only(choose_kernel(fast_paths::best, cpu));
        case fast_paths::avx512:
            return avx512_kernel(cpu);
        case fast_paths::avx512_records:
            return records_only(avx512_kernel(cpu));
        case fast_paths::avx2:
            return avx2_kernel(cpu);
        case fast_paths::avx2_records:
            return records_only(avx2_kernel(cpu));
        case fast_paths::ssse3:
            return ssse3_kernel(cpu);
        case fast_paths::ssse3_records:
            return records_only(ssse3_kernel(cpu));
        case fast_paths::portable:
            return &portable_kernel();
        case fast_paths::none:
            break;
    }
    return nullptr;
}

}  // namespace crlfhex
