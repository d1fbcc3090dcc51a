// Built with -mssse3 -mpopcnt: nothing here may run before kernels.cpp has
// checked that the processor has both.
#include "chunk_kernel.h"
#include "kernels.h"
#include "simd/ssse3.h"

namespace crlfhex {

const kernel& ssse3_kernel_unchecked() {
    return kernels_of<simd::ssse3::isa>::best;
}

}  // namespace crlfhex
