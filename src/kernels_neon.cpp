// aarch64 only; NEON is part of its base instruction set, so this kernel
// needs no check at run time.
#include "chunk_kernel.h"
#include "kernels.h"
#include "simd/neon.h"

namespace crlfhex {

namespace {

using isa = simd::neon::isa;

const kernel neon = {
    isa::name,
    convert_chunks<isa>,
    isa::classify_lines,
    isa::classify_values,
};

}  // namespace

const kernel* neon_kernel() {
    return &neon;
}

}  // namespace crlfhex
