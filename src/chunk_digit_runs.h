// The kernels' path for chunks of digits alone, as in a long line of them.
//
// Included only through chunk_kernel.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "chunk_common.h"
#include "record_cutter.h"
#include "simd/masks.h"

namespace crlfhex {

// Internal linkage: see simd/portable.h.
namespace {

// A chunk of digits alone holds seven whole records of nine and the start of
// an eighth.
inline constexpr std::size_t digit_run_records = 7;
inline constexpr std::ptrdiff_t digit_run_length = digit_run_records * max_record_length;

// A chunk of digits alone, as in a long line of them, is seven records of
// nine digits and the start of an eighth, with no masks to work out but
// where each record's leading zeros end.
inline bool is_digit_run(const line_masks& m) {
    return m.digit == ~0ull;
}

// Bits 0, 9, 18, ... 54: where the seven records of a digit run start.
constexpr std::uint64_t digit_run_starts() {
    std::uint64_t starts = 0;
    for (std::size_t record = 0; record < digit_run_records; ++record) {
        starts |= std::uint64_t{1} << (record * max_record_length);
    }
    return starts;
}

template <typename isa>
char* write_digit_run(const char* in, const line_masks& m, char* out) {
    // Without a leading zero every record has all nine digits, and its text
    // a fixed place: nothing waits on the masks. Each record's codes
    // overhang the next, whose "0D0A" is written after them.
    constexpr std::size_t record_text = 4 + 2 * max_record_length;
    if ((m.zero & digit_run_starts()) == 0) {
#pragma GCC unroll 7
        for (std::size_t record = 0; record < digit_run_records; ++record) {
            store_record<isa>(out + record * record_text, in + record * max_record_length);
        }
        return out + digit_run_records * record_text;
    }
    const std::uint64_t nonzero = ~m.zero;
#pragma GCC unroll 7
    for (std::size_t record = 0; record < digit_run_records; ++record) {
        // A record of zeros alone keeps its last zero.
        unsigned bits = static_cast<unsigned>(nonzero >> (record * max_record_length)) & 0x1ff;
        unsigned zeros = static_cast<unsigned>(ctz(bits | 0x100));
        const char* digits = in + record * max_record_length + zeros;
        store_record<isa>(out, digits);
        out += 4 + 2 * (max_record_length - zeros);
    }
    return out;
}

}  // namespace

}  // namespace crlfhex
