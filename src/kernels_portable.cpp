#include "chunk_kernel.h"
#include "kernels.h"
#include "simd/portable.h"

namespace crlfhex {

namespace {

using isa = simd::portable::isa;

constexpr kernel portable_records = records_kernel_of<isa>();
constexpr kernel portable = kernel_of<isa>(&portable_records);

}  // namespace

const kernel& portable_kernel() {
    return portable;
}

}  // namespace crlfhex
