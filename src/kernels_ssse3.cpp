// Built with -mssse3 -mpopcnt: nothing here may run before kernels.cpp has
// checked that the processor has both.
#include "chunk_kernel.h"
#include "kernels.h"
#include "simd/ssse3.h"

namespace crlfhex {

namespace {

using isa = simd::ssse3::isa;

constexpr kernel ssse3_records = records_kernel_of<isa>();
constexpr kernel ssse3 = kernel_of<isa>(&ssse3_records);

}  // namespace

const kernel& ssse3_kernel_unchecked() {
    return ssse3;
}

}  // namespace crlfhex
