// The record kernels of each instruction set, and the choice among them.
// Instruction-set differences live in simd/ and kernels_*.cpp; this is what
// the rest of the program sees of them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "simd/masks.h"

namespace crlfhex {

// Which kernels may be taken; the others are there for the tests, which
// check every set against the same reference. A path to a kernel that the
// build or the processor does not have takes none.
enum class fast_paths : std::uint8_t {
    best,            // the fastest this processor has
    records,         // the same without its shortcuts for plain lines and digit runs
    avx512,          // the AVX-512 kernel
    avx512_records,  // the same for records only
    avx2,            // the AVX2 kernel
    avx2_records,    // the same for records only
    ssse3,           // the SSSE3 kernel
    ssse3_records,   // the same for records only
    portable,        // the plain C++ kernels, as on any processor
    none,            // the byte-at-a-time rules alone
};

// What the choice of kernel needs to know of the processor.
struct cpu_features {
    bool avx2;    // AVX2, BMI1, BMI2, LZCNT and POPCNT, and the system saves the AVX state
    bool ssse3;   // SSSE3 and POPCNT
    bool avx512;  // AVX-512 F, BW, VL, VBMI and VBMI2, and the system saves the opmask
                  // and ZMM state; its kernel needs avx2 too
};

// The features of the processor this runs on.
cpu_features this_cpu();

struct kernel {
    const char* name;
    // Converts whole records from `in`, the start of a record, while the
    // kernel's lookahead lies before `end` and the output is at most at
    // `limit`; returns where they end (`in` itself if it took none).
    const char* (*convert)(const char* in, const char* end, char*& out, const char* limit);
    // The masks of 64 bytes as this kernel sees them, for the tests.
    line_masks (*classify_lines)(const char* bytes);
    value_masks (*classify_values)(const char* bytes);
    // The same kernel without its shortcuts for plain lines and digit runs;
    // nullptr if this is that one.
    const kernel* records_only;
};

// How far past a record's start a kernel may read: a 64-byte chunk, the byte
// after it (is a CR at its end half of a CR LF?), and the 16 bytes from which
// the codes of its last record are made.
inline constexpr std::ptrdiff_t kernel_lookahead = chunk_size + 16;

const kernel& portable_kernel();

// The AVX-512, AVX2 and SSSE3 kernels, or nullptr where the build or the
// processor has none.
const kernel* avx512_kernel(cpu_features cpu = this_cpu());
const kernel* avx2_kernel(cpu_features cpu = this_cpu());
const kernel* ssse3_kernel(cpu_features cpu = this_cpu());

// The NEON kernel, or nullptr where the build has none: it is built for
// every aarch64 processor, which all have NEON.
const kernel* neon_kernel();

// nullptr for fast_paths::none, or for a kernel that `cpu` does not have.
// The tests pass a processor with fewer features than this one.
const kernel* choose_kernel(fast_paths paths, cpu_features cpu = this_cpu());

}  // namespace crlfhex
