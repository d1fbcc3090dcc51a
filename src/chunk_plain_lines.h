// The kernels' path for chunks of plain lines: short numbers, one a line,
// written from the masks and the shuffles of simd/expansion.h.
//
// Included only through chunk_kernel.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "chunk_common.h"
#include "simd/expansion.h"
#include "simd/masks.h"

namespace crlfhex {

// Internal linkage: see simd/portable.h.
namespace {

// Where every line of the chunk, up to its last line feed, is one to eight
// digits without a leading zero, or a minus and one to seven digits of which
// the first is not 0, and ended by LF or CR LF, the lines can be written from
// the masks alone: a minus is written as any digit would be, then changed to
// its own code. `minus` is 0 for a chunk without one. Returns the position of
// that last line feed, or -1 if the chunk holds anything else. Inlined, so
// that a chunk without a minus pays nothing for the signs.
[[gnu::always_inline]] inline int plain_chunk_end(const line_masks& m, std::uint64_t minus) {
    if (m.line_feed == 0) {
        return -1;
    }
    // Nine characters in a row: a line too long for one record. Looked for
    // first, and in the whole chunk, as lines of digits (which make most of
    // their chunks fail here) have them, and plain lines not even after
    // their last line feed.
    std::uint64_t character = m.digit | minus;
    std::uint64_t nine_characters = character & (character >> 1);
    nine_characters &= nine_characters >> 2;
    nine_characters &= nine_characters >> 4;
    nine_characters &= character >> 8;
    if (nine_characters != 0) {
        return -1;
    }
    int last = 63 - clz(m.line_feed);
    std::uint64_t region = bits_up_to(last);
    std::uint64_t digit = m.digit & region;
    std::uint64_t crlf = m.carriage_return & (m.line_feed >> 1);
    std::uint64_t starts = ((m.line_feed << 1) | 1) & region;
    character &= region;
    std::uint64_t other = ~character & region & ~(m.line_feed | crlf);
    std::uint64_t empty_line = starts & ~character;
    std::uint64_t leading_zero = starts & m.zero & (digit >> 1);
    // A minus only at a line's start, and before a digit that is not 0:
    // "-", "--1" and "-0" are not plain.
    std::uint64_t sign = minus & region;
    std::uint64_t misplaced_sign = (sign & ~starts) | ((sign << 1) & ~(m.digit & ~m.zero));
    return (other | empty_line | leading_zero | misplaced_sign) == 0 ? last : -1;
}

// Plain lines one by one: each record's work depends on no other's, so the
// processor overlaps them.
template <typename isa, bool minus>
char* write_plain_lines(const char* in, const line_masks& m, std::uint64_t region, char* out) {
    std::uint64_t line_feeds = m.line_feed & region;
    std::uint64_t crlf = m.carriage_return & (m.line_feed >> 1);
    unsigned start = 0;
    do {
        unsigned end = static_cast<unsigned>(ctz(line_feeds));
        line_feeds &= line_feeds - 1;
        // A line starts with a digit or a minus, so end >= 1.
        unsigned cr = static_cast<unsigned>((crlf >> (end - 1)) & 1);
        std::memcpy(out, "0D0A", 4);
        isa::store_codes(out + 4, in + start);
        if constexpr (minus) {
            if (in[start] == '-') {
                std::memcpy(out + 4, "2d", 2);
            }
        }
        out += 4 + 2 * (end - start - cr);
        start = end + 1;
    } while (line_feeds != 0);
    return out;
}

// Expands the chunk's eight-byte groups with the instruction set's shuffle
// (simd/expansion.h says how): all eight, those past the last line feed
// too, as a count that is the same chunk after chunk leaves no loop exit to
// mispredict, nor a loop once unrolled. The groups past it find no line end
// and expand to text past the chunk's, which the next chunk overwrites.
template <typename isa, bool minus>
void expand_groups(const char* in, std::uint64_t separators, char* out,
                   const simd::expansion_table& table) {
    // A group writes one 32-byte store and moves on by at most as much, so
    // all eight, after the first "0D0A", stay within what a chunk may write.
    static_assert(4 + chunk_size / 8 * 32 <= max_chunk_text + widest_store);
    // Bit 0 of a group's index is the last separator bit of the group before.
    const std::uint64_t moved = separators << 1;
    for (int group = 0; group < chunk_size; group += 8) {
        unsigned index = static_cast<unsigned>(moved >> group) & 0x1ff;
        isa::template shuffle_group<minus>(in + group, table.control[index], out);
        out += table.length[index];
    }
}

// A minus takes two bytes of text, as a digit does: the lengths are the
// same with or without.
template <typename isa, bool minus>
char* write_plain_chunk(const char* in, const line_masks& m, int last, char* out) {
    std::uint64_t region = bits_up_to(last);
    std::uint64_t line_feeds = m.line_feed & region;
    std::uint64_t carriage_returns = m.carriage_return & region;
    if constexpr (isa::has_expansion) {
        if (carriage_returns == 0) {
            std::memcpy(out, "0D0A", 4);
            expand_groups<isa, minus>(in, line_feeds, out + 4, simd::lf_expansion);
            // Two bytes a digit, four a line feed, none the last.
            return out + 4 + 2 * std::ptrdiff_t{last} +
                   2 * std::ptrdiff_t{popcount(line_feeds) - 1};
        }
        if (carriage_returns << 1 == line_feeds) {
            std::memcpy(out, "0D0A", 4);
            expand_groups<isa, minus>(in, line_feeds >> 1, out + 4, simd::crlf_expansion);
            // Of the `last` bytes before the final LF, 2n are line ends,
            // which write 4 bytes a line but the last, and the rest digits,
            // 2 each.
            return out + 2 * std::ptrdiff_t{last} + 2;
        }
    }
    return write_plain_lines<isa, minus>(in, m, region, out);
}

}  // namespace

}  // namespace crlfhex
