// The record kernels, written once over the primitives of an instruction set
// (simd/portable.h, simd/ssse3.h, simd/neon.h): they convert whole records 64
// input bytes at a time, from bit masks instead of a byte-at-a-time parse.
// They give the same records and values as the rules in record_cutter.cpp,
// which are the definition; only a Ctrl-Z is left to those.
//
// Included only by the kernels_*.cpp files, each of which compiles the
// kernels for one instruction set.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "invariants.h"
#include "kernels.h"
#include "output.h"
#include "record_cutter.h"
#include "simd/expansion.h"
#include "simd/masks.h"

namespace crlfhex {

// Internal linkage: see simd/portable.h.
namespace {

// What one chunk may write. A record of n bytes writes at most 4 + 2n ("\n"
// alone gives 0D0A30), so a chunk's records write at most six bytes an input
// byte. The stores that write them are wider than what they keep: the last
// one may reach up to one 32-byte store past the record's end.
inline constexpr std::ptrdiff_t max_chunk_text = std::ptrdiff_t{6} * chunk_size;
inline constexpr std::ptrdiff_t widest_store = 32;
// The output buffer checks its limit once a chunk, and leaves max_append
// bytes beyond it for that chunk.
static_assert(max_chunk_text + widest_store <= static_cast<std::ptrdiff_t>(max_append));
// A record's codes are made from the 16 bytes at its first digit, which lies
// in the chunk; the CR LF test reads the byte after the chunk.
inline constexpr std::ptrdiff_t widest_load = 16;
static_assert(chunk_size - 1 + widest_load <= kernel_lookahead);
// The records a chunk of the any-record path with a few less runs, so
// that its loop's exit is the same chunk after chunk (see write_any_chunk):
// those records' text, that of the ones past them and their last store
// stay within what a chunk may write.
inline constexpr int padded_records = 12;
static_assert(padded_records * (4 + 2 * std::ptrdiff_t{max_record_length}) + 8 + widest_store <=
              static_cast<std::ptrdiff_t>(max_append));

// A chunk of digits alone holds seven whole records of nine and the start of
// an eighth.
inline constexpr std::size_t digit_run_records = 7;
inline constexpr std::ptrdiff_t digit_run_length = digit_run_records * max_record_length;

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

// Bits 0 to `last`, for `last` from 0 to 63.
inline std::uint64_t bits_up_to(int last) {
    return ~0ull >> (63 - last);
}

// The codes of the nine characters at `digits`, 18 bytes: in one store where
// the instruction set has one that wide (it may write up to 32 bytes and
// read 16), else as eight and one.
template <typename isa>
inline void store_nine_codes(char* out, const char* digits) {
    if constexpr (requires { isa::store_nine_codes(out, digits); }) {
        isa::store_nine_codes(out, digits);
    } else {
        isa::store_codes(out, digits);
        out[16] = '3';
        out[17] = digits[8];
    }
}

// The text of a record of a number without a sign: "0D0A" and the codes of
// the nine characters at `digits`, of which callers keep as many as the
// number has digits. It may write 36 bytes and read 16.
template <typename isa>
inline void store_record(char* out, const char* digits) {
    if constexpr (requires { isa::store_record(out, digits); }) {
        isa::store_record(out, digits);
    } else {
        std::memcpy(out, "0D0A", 4);
        store_nine_codes<isa>(out + 4, digits);
    }
}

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

// Expands the eight-byte groups of plain lines before `last` with the
// instruction set's shuffle (simd/expansion.h says how).
template <typename isa, bool minus>
void expand_groups(const char* in, std::uint64_t separators, int last, char* out,
                   const simd::expansion_table& table) {
    // Bit 0 of a group's index is the last separator bit of the group before.
    const std::uint64_t moved = separators << 1;
    for (int group = 0; group < last; group += 8) {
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
            expand_groups<isa, minus>(in, line_feeds, last, out + 4, simd::lf_expansion);
            // Two bytes a digit, four a line feed, none the last.
            return out + 4 + 2 * std::ptrdiff_t{last} +
                   2 * std::ptrdiff_t{popcount(line_feeds) - 1};
        }
        if (carriage_returns << 1 == line_feeds) {
            std::memcpy(out, "0D0A", 4);
            expand_groups<isa, minus>(in, line_feeds >> 1, last, out + 4, simd::crlf_expansion);
            // Of the `last` bytes before the final LF, 2n are line ends,
            // which write 4 bytes a line but the last, and the rest digits,
            // 2 each.
            return out + 2 * std::ptrdiff_t{last} + 2;
        }
    }
    return write_plain_lines<isa, minus>(in, m, region, out);
}

// The positions where a record ends without a line feed: every ninth
// character of a line, counted from its start. A CR whose LF follows does
// not count, so a cut that falls on one moves to the LF, which ends the
// record anyway. `line_starts` has bit 0 set, since a chunk starts a record.
//
// A record that starts at s with no line feed in s..s+8 ends at s+8, and
// the next starts at s+9: the records so cut from a line's start are the
// steps of nine that stay on such places. At most seven fit in a chunk, so
// three doublings of the steps find them all, for all lines at once, with
// no loop whose length depends on the lines.
std::uint64_t long_line_cuts(std::uint64_t line_feeds, std::uint64_t line_starts,
                             std::uint64_t crlf) {
    // The places with no line feed in their next nine bytes, and those from
    // which one and three more steps of nine land on such places too.
    std::uint64_t feed_ahead = line_feeds | line_feeds >> 1;
    feed_ahead |= feed_ahead >> 2;
    feed_ahead |= feed_ahead >> 4;
    feed_ahead |= line_feeds >> 8;
    const std::uint64_t open = ~feed_ahead;
    const std::uint64_t open_two = open & (open << max_record_length);
    const std::uint64_t open_four = open_two & (open_two << 2 * max_record_length);
    // The starts of the records that are cut: up to one, three and seven
    // steps from a line's start.
    std::uint64_t cut_starts = line_starts & open;
    cut_starts |= (cut_starts << max_record_length) & open;
    cut_starts |= (cut_starts << 2 * max_record_length) & open_two;
    cut_starts |= (cut_starts << 4 * max_record_length) & open_four;
    return (cut_starts << (max_record_length - 1)) & ~crlf;
}

// Any chunk: the records that end in it, cut and parsed from the masks as
// fgets() and atoi() would; `digits_and_ends` says that it holds nothing but
// digits, CRs and LFs, as `values` says of the rest. Returns how many bytes those records took, 0
// if a Ctrl-Z in the first record leaves it to the rules. Inlined into both forms of
// convert_chunks(): called, it costs the masks their registers. A second copy,
// `digits_and_line_feeds`, is for chunks of digits and LFs alone, as of long lines of digits: there
// are no blanks, signs or CR LF pairs to look for, and the compiler drops what finds them.
template <typename isa, bool digits_and_line_feeds>
[[gnu::always_inline]] inline std::size_t write_any_chunk(const char* in, const line_masks& lines,
                                                          value_masks values, char*& out_ref) {
    std::uint64_t crlf = 0;
    if constexpr (digits_and_line_feeds) {
        values = value_masks{0, 0, 0, 0};
    } else {
        std::uint64_t next_is_lf = in[chunk_size] == '\n' ? 1 : 0;
        crlf = lines.carriage_return & ((lines.line_feed >> 1) | next_is_lf << 63);
    }
    std::uint64_t line_starts = lines.line_feed << 1 | 1;
    std::uint64_t ends = lines.line_feed | long_line_cuts(lines.line_feed, line_starts, crlf);
    if (values.ctrl_z != 0) {
        // Nothing from the Ctrl-Z on belongs to the input.
        ends &= (1ull << ctz(values.ctrl_z)) - 1;
    }
    if (ends == 0) {
        return 0;
    }
    int last = 63 - clz(ends);
    std::uint64_t region = bits_up_to(last);
    std::uint64_t starts = (ends << 1 | 1) & region;

    std::uint64_t text_start;
    std::uint64_t text_last;
    std::uint64_t zero_end;
    std::uint64_t negative_first = 0;
    if constexpr (digits_and_line_feeds) {
        // Every byte but a line feed is a digit: a record's text starts past
        // its leading zeros, where adding its start to them carries (a
        // record's last byte is kept out of them, so that nothing carries
        // into the next), and is that last byte when it is all zeros or an
        // empty line. It ends at a cut, or before its line feed.
        std::uint64_t zero = lines.zero & ~ends & region;
        text_start = ((zero + (starts & zero)) & ~zero) | (starts & ~zero);
        zero_end = text_start & ~(lines.digit & ~lines.zero);
        std::uint64_t ending_lines = ends & lines.line_feed;
        text_last = (ends & ~lines.line_feed) | (ending_lines & zero_end) |
                    ((ending_lines & ~zero_end) >> 1);
    } else {
        // atoi() for every record at once. Adding a record's first bit to a run
        // of set bits that starts there carries to the end of the run: that
        // finds, for all records together, where their blanks, digits and
        // leading zeros end. A record's last byte is kept out of the runs that
        // could otherwise carry into the next record.
        std::uint64_t blank = values.blank & ~ends & region;
        std::uint64_t first = ((blank + (starts & blank)) & ~blank) | (starts & ~blank);
        std::uint64_t sign = first & values.sign & ~ends;
        std::uint64_t negative = sign & values.minus;
        std::uint64_t digits_start = ((first & ~sign) | sign << 1) & lines.digit;
        std::uint64_t inner_digit = lines.digit & ~starts & region;
        std::uint64_t run =
            digits_start | (inner_digit & ~(inner_digit + ((digits_start << 1) & inner_digit)));
        std::uint64_t zero = lines.zero & run & ~ends;
        std::uint64_t leading_zero = zero & ~(zero + (digits_start & zero));
        std::uint64_t significant = run & ~leading_zero;

        // One bit a record in each of two streams, so that the loop below needs
        // no mask arithmetic of its own: where its digits start (the first
        // significant one) and where they end. A record whose value is 0 has
        // both at its last byte and takes its digit from `zeros`.
        std::uint64_t nonzero = lines.digit & ~lines.zero;
        std::uint64_t value_first = significant & ~((significant & ~ends) << 1) & nonzero;
        std::uint64_t not_end = region & ~ends;
        std::uint64_t inner_first = value_first & ~ends;
        std::uint64_t value_end = ((not_end + inner_first) & ~not_end) | (value_first & ends);
        zero_end = ends & region & ~value_end;
        // A minus carried over the leading zeros lands on the first significant
        // digit when the value is not 0.
        std::uint64_t sign_run = negative | leading_zero;
        negative_first = (sign_run + negative) & ~sign_run & value_first;
        std::uint64_t run_last = run & (~(run >> 1) | ends);
        text_start = value_first | zero_end;
        text_last = (run_last & significant & ~zero_end) | zero_end;
    }

    // Each record has one text, from its first to its last character.
    CRLFHEX_INVARIANT(popcount(text_start) == popcount(text_last) &&
                      popcount(text_start) == popcount(ends & region));
    // A record of value 0 takes its one digit from its last byte: where the
    // instruction set can, from a copy of the chunk with a '0' put there,
    // which spares each record a select. The copy holds the codes of the
    // bytes, '3' and the byte, so that a record copies its own codes with
    // no widening. In a chunk of digits and line feeds that '0' is a digit
    // already or stands for a line feed, so every line feed may take one: a
    // plain copy with no mask to spread.
    constexpr bool lines_patched = digits_and_line_feeds && requires(const char* from, char* to) {
        isa::copy_with_line_feeds_zero(from, to);
    };
    constexpr bool widened =
        !digits_and_line_feeds && requires(const char* from, std::uint64_t bits, char* to) {
        isa::codes_with_zeros(from, bits, to);
    };
    constexpr bool patched = lines_patched || widened;
    alignas(32) char copy[2 * kernel_lookahead];
    const char* source = in;
    if constexpr (lines_patched) {
        isa::copy_with_line_feeds_zero(in, copy);
        source = copy;
    } else if constexpr (widened) {
        isa::codes_with_zeros(in, zero_end, copy);
    }
    char* out = out_ref;
    // Counted by the ends, which are known long before the text masks, so
    // that the loop's exit does not wait for them.
    int records = popcount(ends);
    // A count of records that changes from chunk to chunk makes the loop's
    // exit a misprediction. Where the copy holds the codes (AVX2, whose
    // count of trailing zeros gives 64 for 0 in one instruction), a chunk of
    // a few records less than `padded_records` runs that many: the ones
    // past its last find no text bits, start and end at 64 (the copy's
    // codes go that far), write past the chunk's text and move on by the
    // same amount each, taken back after the loop.
    int padding = 0;
    if constexpr (widened) {
        padding = records >= 8 && records < padded_records ? padded_records - records : 0;
        records += padding;
    }
    do {
        // Unsigned, so that no sign extension comes between them and the
        // addresses.
        unsigned first_at =
            static_cast<unsigned>(widened ? std::countr_zero(text_start) : ctz(text_start));
        text_start &= text_start - 1;
        unsigned last_at =
            static_cast<unsigned>(widened ? std::countr_zero(text_last) : ctz(text_last));
        text_last &= text_last - 1;
        CRLFHEX_INVARIANT(first_at <= last_at && last_at - first_at < max_record_length);
        CRLFHEX_INVARIANT(std::size_t{first_at} + std::size_t{widest_load} <=
                          std::size_t{kernel_lookahead});
        unsigned minus = static_cast<unsigned>(negative_first >> (first_at & 63)) & 1;
        [[maybe_unused]] const char* number = source + first_at;
        if constexpr (!patched) {
            // As many as store_nine_codes() may read.
            static const char zeros[16] = {'0', '0', '0', '0', '0', '0', '0', '0', '0'};
            bool is_zero = (zero_end >> first_at) & 1;
            number = is_zero ? zeros : number;
            // Hidden from the compiler, which otherwise knows the zeros'
            // codes and may trade the select for a branch, which mixed input
            // mispredicts.
            __asm__("" : "+r"(number));
        }
        if constexpr (digits_and_line_feeds) {
            store_record<isa>(out, number);
        } else if constexpr (widened) {
            std::memcpy(out, "0D0A2d00", 8);
            isa::copy_codes(out + 4 + 2 * std::size_t{minus}, copy + (first_at << 1));
        } else {
            // Eight bytes in one store; the codes overwrite the two past "2d".
            std::memcpy(out, "0D0A2d00", 8);
            store_nine_codes<isa>(out + 4 + 2 * std::size_t{minus}, number);
        }
        // "0D0A", a minus and the digits, summed as size_t: the constants
        // then fold into the address computations.
        out += 2 * (std::size_t{minus} + std::size_t{last_at} - std::size_t{first_at}) + 6;
    } while (--records != 0);
    if constexpr (widened) {
        // Each took "0D0A" and one code, with no minus: that of byte 0,
        // where no negative number's digits start, as its sign comes first.
        CRLFHEX_INVARIANT((negative_first & 1) == 0);
        out -= static_cast<std::size_t>(padding) * 6;
    }
    out_ref = out;
    return static_cast<std::size_t>(last) + 1;
}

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

// Converts chunk after chunk while `kernel_lookahead` bytes are left and the
// output has room; `in` must be at the start of a record. Returns where the
// records it took end. Without `plain_lines`, plain lines and digit runs go
// the way of any others, so that the tests can check that way on them too.
template <typename isa, bool plain_lines>
const char* convert_chunks(const char* in, const char* end, char*& out_ref, const char* limit) {
    char* out = out_ref;
    while (end - in >= kernel_lookahead && out <= limit) {
        line_masks lines = isa::classify_lines(in);
        [[maybe_unused]] const char* const before = out;
        const bool digits_and_ends =
            (lines.digit | lines.line_feed | lines.carriage_return) == ~0ull;
        // Plain lines and digit runs hold nothing but digits and line ends:
        // a chunk with any other byte needs no closer look.
        if (plain_lines && digits_and_ends) {
            if (is_digit_run(lines)) {
                out = write_digit_run<isa>(in, lines, out);
                CRLFHEX_INVARIANT(out - before <= max_chunk_text);
                in += digit_run_length;
                continue;
            }
            int last = plain_chunk_end(lines, 0);
            if (last >= 0) {
                out = write_plain_chunk<isa, false>(in, lines, last, out);
                CRLFHEX_INVARIANT(out - before <= max_chunk_text);
                in += last + 1;
                continue;
            }
        }
        // Lines of digits alone, long or empty, need no second look at the
        // bytes; any other chunk's look serves both the plain lines with a
        // minus and the records of any kind.
        value_masks values{lines.line_feed | lines.carriage_return, 0, 0, 0};
        if (!digits_and_ends) {
            values = isa::classify_values(in);
            if (plain_lines &&
                (lines.digit | lines.line_feed | lines.carriage_return | values.minus) == ~0ull) {
                int last = plain_chunk_end(lines, values.minus);
                if (last >= 0) {
                    out = write_plain_chunk<isa, true>(in, lines, last, out);
                    CRLFHEX_INVARIANT(out - before <= max_chunk_text);
                    in += last + 1;
                    continue;
                }
            }
        }
        std::size_t used = digits_and_ends && lines.carriage_return == 0
                               ? write_any_chunk<isa, true>(in, lines, values, out)
                               : write_any_chunk<isa, false>(in, lines, values, out);
        CRLFHEX_INVARIANT(used <= std::size_t{chunk_size} && out - before <= max_chunk_text);
        if (used == 0) {
            break;
        }
        in += used;
    }
    out_ref = out;
    return in;
}

// The kernels of an instruction set, as the rest of the program sees them:
// the best, and the same without its shortcuts for plain lines and digit
// runs.
template <typename isa>
struct kernels_of {
    static constexpr kernel records = {isa::records_name, convert_chunks<isa, false>,
                                       isa::classify_lines, isa::classify_values, nullptr};
    static constexpr kernel best = {isa::name, convert_chunks<isa, true>, isa::classify_lines,
                                    isa::classify_values, &records};
};

}  // namespace

}  // namespace crlfhex
