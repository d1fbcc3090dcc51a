// aarch64 only; NEON is part of its base instruction set, so this kernel
// needs no check at run time.
#include "chunk_kernel.h"
#include "kernels.h"
#include "simd/neon.h"

namespace crlfhex {

namespace {

using isa = simd::neon::isa;

constexpr kernel neon_records = records_kernel_of<isa>();
constexpr kernel neon = kernel_of<isa>(&neon_records);

}  // namespace

const kernel* neon_kernel() {
    return &neon;
}

}  // namespace crlfhex
