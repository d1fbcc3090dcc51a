// What the record kernels' three paths (chunk_plain_lines.h,
// chunk_digit_runs.h, chunk_any_records.h) share: how much a chunk may
// write and read, the bit counts, and a record's text.
//
// Included only through chunk_kernel.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "invariants.h"
#include "kernels.h"
#include "output.h"
#include "record_cutter.h"
#include "simd/masks.h"

namespace crlfhex {

// Internal linkage: see simd/portable.h.
namespace {

// What one chunk may write. A record of n bytes writes at most 4 + 2n ("\n"
// alone gives 0D0A30), so a chunk's records write at most six bytes an input
// byte. The stores that write them are wider than what they keep: the last
// one may reach up to one 32-byte store past the record's end, or with
// AVX-512, which writes a chunk's texts in 64-byte stores, one of those.
inline constexpr std::ptrdiff_t max_chunk_text = std::ptrdiff_t{6} * chunk_size;
inline constexpr std::ptrdiff_t widest_store = 64;
// The output buffer checks its limit once a chunk, and leaves max_append
// bytes beyond it for that chunk.
static_assert(max_chunk_text + widest_store <= static_cast<std::ptrdiff_t>(max_append));
// A record's codes are made from the 16 bytes at its first digit, which lies
// in the chunk; the CR LF test reads the byte after the chunk.
inline constexpr std::ptrdiff_t widest_load = 16;
static_assert(chunk_size - 1 + widest_load <= kernel_lookahead);

// The bit counts need nothing of an instruction set's own: each
// kernels_*.cpp compiles them with its own flags (POPCNT for SSSE3).
inline int ctz(std::uint64_t x) {
    return __builtin_ctzll(x);
}

inline int clz(std::uint64_t x) {
    return __builtin_clzll(x);
}

inline int popcount(std::uint64_t x) {
    return __builtin_popcountll(x);
}

// x rotated right by n, for n from 1 to 63: one instruction, which with
// BMI2 leaves x where it was.
inline std::uint64_t rotate_right(std::uint64_t x, unsigned n) {
    return x >> n | x << (64 - n);
}

// Bits 0 to `last`, for `last` from 0 to 63.
inline std::uint64_t bits_up_to(int last) {
    return ~0ull >> (63 - last);
}

// The codes of the nine characters at `digits`, 18 bytes: the first eight
// in one store, then the ninth. Reads nine bytes.
template <typename isa>
inline void store_nine_codes(char* out, const char* digits) {
    isa::store_codes(out, digits);
    out[16] = '3';
    out[17] = digits[8];
}

// The text of a record of a number without a sign: "0D0A" and the codes of
// the nine characters at `digits`, of which callers keep as many as the
// number has digits. It may write 32 bytes and read 16 (AVX2's one store).
template <typename isa>
inline void store_record(char* out, const char* digits) {
    if constexpr (requires { isa::store_record(out, digits); }) {
        isa::store_record(out, digits);
    } else {
        std::memcpy(out, "0D0A", 4);
        store_nine_codes<isa>(out + 4, digits);
    }
}

}  // namespace

}  // namespace crlfhex
