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
// mispredict, nor a loop once unrolled. In a chunk cut at its last line
// feed (write_plain_chunk()), the bytes past it are the next line's, or any
// bytes: their text lies past the chunk's, and the next chunk writes over
// it. In a run (convert_plain_run()), they are the start of the line the
// chunk leaves open, and their text is that line's own.
// `separators` are the LFs, or with `crlf` the CRs of CR LF; `carried` is
// the separator bit of the byte before the chunk: 1 makes the LF at byte 0
// that of a CR LF cut by the chunk's start, which writes its "0A".
template <typename isa, bool crlf, bool minus>
void expand_groups(const char* in, std::uint64_t separators, char* out, std::uint64_t carried = 0) {
    // A group's text starts at most 32 bytes a group past the chunk's (four
    // an LF), and is one 32-byte store: all eight, after the first "0D0A",
    // stay within what a chunk may write.
    static_assert(4 + chunk_size / 8 * 32 <= max_chunk_text + widest_store);
    const simd::expansion_table& table = crlf ? simd::crlf_expansion : simd::lf_expansion;
    // A group's index is the nine separator bits from the last byte of the
    // group before to its own last; for the first group, bit 0 is
    // `carried`. Each is taken already multiplied by a control's size, at
    // bits 5 to 13, so that it is its control's offset in the table: two
    // instructions a group.
    constexpr unsigned control_shift = 5;
    static_assert(sizeof table.control[0] == 1u << control_shift);
    constexpr std::uint64_t index_bits = std::uint64_t{0x1ff} << control_shift;
    const unsigned char* const controls = table.control[0];
    // Each group's text starts where the line ends before it put it, not
    // where the group before ended: so the eight stores wait for no chain
    // of lengths, which made a chunk's work too long for the next chunk's
    // to overlap it. Two bytes a byte, and in LF lines two more for each
    // LF; CR LF lines write two a byte.
    for (int group = 0; group < chunk_size; group += 8) {
        // The first group's index starts at `carried`, below the chunk,
        // and is moved up. Group g's starts at bit g - 1, and is moved down
        // by g - 6, 2 to 50: a right shift would do, but a rotation is one
        // instruction with BMI2 (rorx), which leaves `separators` in its
        // register. The bits it wraps round, those below bit g - 6, land at
        // bit 70 - g or above, 14 at the least: above the index's bits,
        // which the mask keeps.
        const std::uint64_t at =
            (group == 0
                 ? separators << (control_shift + 1) | carried << control_shift
                 : rotate_right(separators, static_cast<unsigned>(group) - 1 - control_shift)) &
            index_bits;
        std::ptrdiff_t extra = 0;
        if (!crlf && group > 0) {
            extra = 2 * std::ptrdiff_t{popcount(separators << (chunk_size - group))};
        }
        isa::template shuffle_group<minus>(in + group, controls + at,
                                           out + 2 * std::ptrdiff_t{group} + extra);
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
            expand_groups<isa, false, minus>(in, line_feeds, out + 4);
            // Two bytes a digit, four a line feed, none the last.
            return out + 4 + 2 * std::ptrdiff_t{last} +
                   2 * std::ptrdiff_t{popcount(line_feeds) - 1};
        }
        if (carriage_returns << 1 == line_feeds) {
            std::memcpy(out, "0D0A", 4);
            expand_groups<isa, true, minus>(in, line_feeds >> 1, out + 4);
            // Of the `last` bytes before the final LF, 2n are line ends,
            // which write 4 bytes a line but the last, and the rest digits,
            // 2 each.
            return out + 2 * std::ptrdiff_t{last} + 2;
        }
    }
    return write_plain_lines<isa, minus>(in, m, region, out);
}

// Chunks of plain lines one after another, at a fixed step of 64 bytes:
// the text of such lines is their bytes widened one by one, so that a
// chunk need not wait for the masks of the one before to know where it
// starts, as a chunk cut at its last line feed must. All line ends LF, or
// all CR LF, as `crlf` says; minuses wherever `minus` says they may be.
//
// A line cut by a chunk's end is checked across it from a few bits the
// chunk leaves: how many characters it ends with, and whether its last byte
// ends a line, is a CR whose LF begins the next chunk, or is a '0' or a
// minus that starts a line. The text needs nothing carried: an LF at byte
// 63 writes the next record's "0D0A" in the chunk's own last group, and of
// a CR LF cut by the chunk's end, the LF writes the "0A" again at the start
// of the next chunk's text.
// `in` must be at the start of a record, and its chunk one that
// plain_chunk_end() takes (with its minuses if `minus`); where that chunk
// breaks any rule of the run (the line it leaves open is not plain, or in a
// CR LF run one of its lines ends with an LF alone), it is written alone,
// as write_plain_chunk() writes it. Returns where the last whole line taken
// ends, with `out_ref` at the end of its text.
template <typename isa, bool crlf, bool minus>
[[gnu::noinline]] const char* convert_plain_run(const char* in, const char* end, char*& out_ref,
                                                const char* limit) {
    const char* const first = in;
    // The record's own "0D0A" comes first; after it, each line end writes
    // that of the record after it.
    char* out = out_ref;
    std::memcpy(out, "0D0A", 4);
    out += 4;
    // Where the last chunk taken wrote its groups.
    char* taken_out = out;
    // A CR at the end of the chunk before, whose LF begins this one.
    std::uint64_t cr_before = 0;
    std::uint64_t line_start_here = 1;
    std::uint64_t zero_before = 0;
    std::uint64_t minus_before = 0;
    // The first bytes of this chunk that would make the open line nine
    // characters long.
    std::uint64_t ninth_character = 0x1ff;
    // The caller has checked the first chunk's room, before that "0D0A".
    do {
        const line_masks m = isa::classify_lines(in);
        std::uint64_t minuses = 0;
        if constexpr (minus) {
            if constexpr (requires(const char* bytes) { isa::classify_minus(bytes); }) {
                minuses = isa::classify_minus(in);
            } else {
                minuses = isa::classify_values(in).minus;
            }
        }
        // The rules, one mask each, with a bit set where a byte breaks it:
        // the chunk is taken only if every mask is 0. Bit i of `starts` is
        // set where byte i starts a line (byte 0 where the chunk before
        // ended with an LF).
        const std::uint64_t character = m.digit | minuses;
        const std::uint64_t starts = m.line_feed << 1 | line_start_here;
        // Bit i where bytes i to i + 8 are all characters: a line too long
        // for one record.
        std::uint64_t nine_characters = character & (character >> 1);
        nine_characters &= nine_characters >> 2;
        nine_characters &= nine_characters >> 4;
        nine_characters &= character >> 8;
        // A line that starts with no character: an empty line.
        const std::uint64_t empty_line = starts & ~character;
        // A line that starts with a 0 and goes on with a digit, within the
        // chunk and across its start.
        const std::uint64_t leading_zero = starts & m.zero & (m.digit >> 1);
        const std::uint64_t leading_zero_cut = zero_before & m.digit;
        std::uint64_t bad = nine_characters | empty_line | leading_zero | leading_zero_cut;
        if constexpr (crlf) {
            // Bytes that are neither characters nor line ends.
            const std::uint64_t other = ~(character | m.line_feed | m.carriage_return);
            // A CR at byte i with no LF at i + 1, or an LF at i + 1 with no
            // CR at i. Bit 63, a CR whose LF would begin the next chunk, is
            // left to that chunk, as this one checks its own byte 0: an LF
            // there exactly where the chunk before ended with a CR.
            const std::uint64_t unpaired = (m.carriage_return ^ (m.line_feed >> 1)) & ~(1ull << 63);
            const std::uint64_t unpaired_cut = (m.line_feed ^ cr_before) & 1;
            bad |= other | unpaired | unpaired_cut;
        } else {
            // Bytes that are neither characters nor LFs, a CR among them:
            // LF runs need no mask of their own for it.
            const std::uint64_t other = ~(character | m.line_feed);
            bad |= other;
        }
        if constexpr (minus) {
            // A minus only at a line's start, and before a digit that is not
            // 0, within the chunk and across its start: "-", "--1", "1-2"
            // and "-0" are not plain.
            const std::uint64_t nonzero_digit = m.digit & ~m.zero;
            const std::uint64_t misplaced_minus = minuses & ~starts;
            const std::uint64_t minus_before_no_digit =
                (minuses << 1 | minus_before) & ~nonzero_digit;
            bad |= misplaced_minus | minus_before_no_digit;
        }
        // The line the chunk before left open, made nine characters long by
        // this chunk's first bytes: bit 0 alone.
        const auto open_line_too_long =
            static_cast<std::uint64_t>((character & ninth_character) == ninth_character);
        bad |= open_line_too_long;
        if (bad != 0) {
            if (in == first) {
                // Its lines are plain up to its last line feed, which is
                // all write_plain_chunk() asks. An LF run classifies the
                // chunk again for its CRs: taken from `m`, the CR mask would
                // be made in the loop, for every chunk (SSSE3's class a
                // 0.8% more instructions), where the rules need none.
                const line_masks all = crlf ? m : isa::classify_lines(in);
                const int last = 63 - clz(all.line_feed);
                out_ref = write_plain_chunk<isa, minus>(in, all, last, out_ref);
                return in + last + 1;
            }
            break;
        }
        const std::uint64_t separators = crlf ? m.carriage_return : m.line_feed;
        taken_out = out;
        expand_groups<isa, crlf, minus>(in, separators, out, cr_before);
        // Two bytes a digit or a minus; four an LF, whose "0D0A" is that of
        // the record after it; CR LF lines two a byte, a CR LF cut by the
        // chunk's end too.
        if constexpr (crlf) {
            out += 128;
        } else {
            out += 128 + 2 * std::ptrdiff_t{popcount(m.line_feed)};
        }
        cr_before = crlf ? separators >> 63 : 0;
        line_start_here = m.line_feed >> 63;
        zero_before = (starts >> 63) & (m.zero >> 63);
        minus_before = minuses >> 63;
        // The n bytes past the chunk's last line end are characters of the
        // line it leaves open, at most eight as no nine come in a row, and
        // 9 - n more make it too long. In a CR LF run, a CR at byte 63,
        // whose LF begins the next chunk, ends the line too: left out, it
        // would make a line of eight characters count nine, the mask 0,
        // which every chunk matches, and the run end there. The text is the
        // same without it, the instructions not (CR LF lines of 4 to 8
        // digits, 4% more).
        ninth_character = 0x1ff >> clz(crlf ? m.line_feed | m.carriage_return : m.line_feed);
        in += chunk_size;
    } while (end - in >= kernel_lookahead && out <= limit);
    // Back to the start of the line the last chunk taken leaves open: it
    // has a line feed, as any 64 bytes of plain lines have (one past byte
    // 0 in a CR LF run, whose CR is then in the chunk), and its bytes are
    // all characters and line ends.
    CRLFHEX_INVARIANT(in != first);
    in -= chunk_size;
    const line_masks m = isa::classify_lines(in);
    CRLFHEX_INVARIANT((m.line_feed & ~std::uint64_t{crlf}) != 0);
    const int last = 63 - clz(m.line_feed);
    const std::uint64_t separators = crlf ? m.carriage_return : m.line_feed;
    // The bytes before the last line end: before its LF, or in a CR LF run
    // before its CR, at last - 1, which the invariant above keeps at bit 0
    // or above. Their text is two bytes a character and four a separator;
    // an LF at byte 0 of a CR LF run is a cut CR LF's, which writes its "0A".
    const std::uint64_t before_last_end = bits_up_to(crlf ? last - 1 : last) >> 1;
    out_ref = taken_out + (crlf ? 2 * static_cast<std::ptrdiff_t>(m.line_feed & 1) : 0) +
              2 * std::ptrdiff_t{popcount(before_last_end & ~(m.line_feed | m.carriage_return))} +
              4 * std::ptrdiff_t{popcount(before_last_end & separators)};
    return in + last + 1;
}

}  // namespace

}  // namespace crlfhex
