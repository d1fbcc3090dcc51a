// aarch64 only; NEON is part of its base instruction set, so this kernel
// needs no check at run time.
#include "chunk_kernel.h"
#include "kernels.h"
#include "simd/neon.h"

namespace crlfhex {

const kernel* neon_kernel() {
    return &kernels_of<simd::neon::isa>::best;
}

}  // namespace crlfhex
