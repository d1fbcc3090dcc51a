// Built with -mavx2 -mbmi -mbmi2 -mlzcnt -mpopcnt: nothing here may run
// before kernels.cpp has checked that the processor has all of them.
#include "chunk_kernel.h"
#include "kernels.h"
#include "simd/avx2.h"

namespace crlfhex {

const kernel& avx2_kernel_unchecked() {
    return kernels_of<simd::avx2::isa>::best;
}

}  // namespace crlfhex
