// Built with -mavx512f -mavx512bw -mavx512vl -mavx512vbmi -mavx512vbmi2 and
// the AVX2 kernel's flags: nothing here may run before kernels.cpp has
// checked that the processor has all of them.
#include "chunk_kernel.h"
#include "kernels.h"
#include "simd/avx512.h"

namespace crlfhex {

const kernel& avx512_kernel_unchecked() {
    return kernels_of<simd::avx512::isa>::best;
}

}  // namespace crlfhex
