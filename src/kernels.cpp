#include "kernels.h"

namespace crlfhex {

#if defined(CRLFHEX_SSSE3)
// In kernels_ssse3.cpp, whose code may only run once the processor is known
// to have SSSE3 and POPCNT.
const kernel& ssse3_kernel_unchecked();
#endif

const kernel* ssse3_kernel() {
#if defined(CRLFHEX_SSSE3)
    if (__builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt")) {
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

const kernel* choose_kernel(fast_paths paths) {
    switch (paths) {
        case fast_paths::best:
            if (const kernel* k = ssse3_kernel(); k != nullptr) {
                return k;
            }
            if (const kernel* k = neon_kernel(); k != nullptr) {
                return k;
            }
            return &portable_kernel();
        case fast_paths::records: {
            const kernel* k = choose_kernel(fast_paths::best);
            return k->records_only != nullptr ? k->records_only : k;
        }
        case fast_paths::portable:
            return &portable_kernel();
        case fast_paths::none:
            break;
    }
    return nullptr;
}

}  // namespace crlfhex
