/*
 * Hands out the plain C++ kernel, chosen without any processor check.
 */
#include "chunk_kernel.h"
#include "kernels.h"
#include "simd/portable.h"

namespace crlfhex {

const kernel& portable_kernel() {
    return kernels_of<simd::portable::isa>::best;
}

}  // namespace crlfhex
