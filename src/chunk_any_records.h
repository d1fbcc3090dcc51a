// The kernels' path for any chunk: its records cut and parsed from the
// masks for all records at once, then written one by one, or where the
// instruction set can (AVX-512), all at once. How its
// functions are split is fixed by GCC 12's code generation: see
// write_any_chunk().
//
// Included only through chunk_kernel.h.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "chunk_common.h"
#include "invariants.h"
#include "kernels.h"
#include "output.h"
#include "record_cutter.h"
#include "simd/masks.h"

namespace crlfhex {

// Internal linkage: see simd/portable.h.
namespace {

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

// Where the writer reads the records' codes: from a copy of the chunk
// widened to codes (AVX2), or, for a chunk of digits and line feeds, from a
// copy with a '0' at each line feed; else from the chunk itself.
template <typename isa, bool digits_and_line_feeds>
inline constexpr bool widened_copy =
    !digits_and_line_feeds && requires(const char* from, std::uint64_t bits, char* to) {
    isa::codes_with_zeros(from, bits, bits, to);
};
template <typename isa, bool digits_and_line_feeds>
inline constexpr bool lines_patched_copy = digits_and_line_feeds &&
                                           (requires(const char* from, char* to) {
                                               isa::copy_with_line_feeds_zero(from, to);
                                           });

// Where the instruction set writes all the records' texts at once, with no
// loop a record (AVX-512's compress), it does so for every chunk, in both
// forms of write_any_chunk(). That writer costs the same for any chunk, the
// loop of write_records() a turn for each record: by the figures of a
// prototype on Zen 5, the AVX2 loop took 17.5 ns for a chunk of mixed lines
// (some eleven records, twelve turns), the compress 7.5 ns, so the loop
// would be faster only below some five records a chunk. No chunk here has
// so few: a record is at most ten bytes, nine characters and a line feed,
// so that at least six end in a chunk.
template <typename isa>
inline constexpr bool compressed_texts = requires(const char* from, std::uint64_t bits, char* to) {
    isa::compress_texts(from, bits, bits, bits, bits, to);
};

// The record masks, first half: where the records that end in the chunk
// end, as fgets() cuts them, with `values` the chunk's Ctrl-Zs. 0 if a
// Ctrl-Z in the first record leaves the chunk to the rules.
template <bool digits_and_line_feeds>
[[gnu::always_inline]] inline std::uint64_t record_ends(const char* in, const line_masks& lines,
                                                        const value_masks& values) {
    std::uint64_t crlf = 0;
    if constexpr (!digits_and_line_feeds) {
        std::uint64_t next_is_lf = in[chunk_size] == '\n' ? 1 : 0;
        crlf = lines.carriage_return & ((lines.line_feed >> 1) | next_is_lf << 63);
    }
    std::uint64_t line_starts = lines.line_feed << 1 | 1;
    std::uint64_t ends = lines.line_feed | long_line_cuts(lines.line_feed, line_starts, crlf);
    if (values.ctrl_z != 0) {
        // Nothing from the Ctrl-Z on belongs to the input.
        ends &= (1ull << ctz(values.ctrl_z)) - 1;
    }
    return ends;
}

// What the writer takes, one bit a record in each mask, so that its loop
// needs no mask arithmetic of its own; in the order it uses them.
struct record_masks {
    // The last byte of each record whose value is 0.
    std::uint64_t zero_end;
    // With a widened copy, the byte before each negative value's first
    // significant digit, which the copy holds as "2d"; else 0.
    std::uint64_t minus_at;
    // Where each record ends.
    std::uint64_t ends;
    // The first and the last character of each record's text: its first
    // significant digit (with a widened copy, the byte before a negative
    // one's, its minus or a leading zero) and its last digit, or its last
    // byte alone for a value of 0.
    std::uint64_t text_start;
    std::uint64_t text_last;
    // The first significant digit of each negative value, where the writer
    // places a minus of its own: 0 with a widened copy.
    std::uint64_t negative_first;
    // The last byte of the last record.
    int last;
};

// The record masks, second half: the texts of the records that end at
// `ends` (not 0), parsed for all records at once as atoi() would, with
// `values` the chunk's blanks and signs.
template <typename isa, bool digits_and_line_feeds>
[[gnu::always_inline]] inline record_masks find_records(const line_masks& lines,
                                                        const value_masks& values,
                                                        std::uint64_t ends) {
    int last = 63 - clz(ends);
    std::uint64_t region = bits_up_to(last);
    std::uint64_t starts = (ends << 1 | 1) & region;

    std::uint64_t text_start;
    std::uint64_t text_last;
    std::uint64_t zero_end;
    std::uint64_t negative_first = 0;
    // Adding a record's first bit to a run of set bits that starts there
    // carries to the end of the run, and sets the first bit past it; a
    // first bit outside any run is set as it is. That finds, for all
    // records together, where their blanks, digits and leading zeros end.
    // No run holds a record's last byte, so that no carry reaches the next
    // record, and only one carry runs in each record: no two meet.
    std::uint64_t not_end = region & ~ends;
    std::uint64_t zero = lines.zero & ~ends;
    std::uint64_t nonzero = lines.digit & ~lines.zero;
    if constexpr (digits_and_line_feeds) {
        // Every byte but a line feed is a digit: a record's text starts
        // past its leading zeros, and is its last byte when it is all zeros
        // or an empty line. It ends at a cut, or before its line feed.
        text_start = (zero + starts) & ~zero;
        zero_end = text_start & ~nonzero;
        std::uint64_t before_line_feed = ends & lines.line_feed & ~zero_end;
        text_last = (ends ^ before_line_feed) | before_line_feed >> 1;
    } else {
        // atoi() for every record at once: past the blanks, past a sign
        // (a sign bit added to its record's first bit moves it one on),
        // past the leading zeros to the first significant digit; then to
        // the record's last digit.
        std::uint64_t blank = values.blank & not_end;
        std::uint64_t first = (blank + starts) & ~blank;
        std::uint64_t sign = first & values.sign & not_end;
        std::uint64_t negative = sign & values.minus;
        std::uint64_t digits_start = (first + sign) & lines.digit;
        std::uint64_t past_zeros = zero + digits_start;
        // The carry past a record's leading zeros lands on its first
        // significant digit, or, for a value of 0, on a byte that is no
        // digit or on a last byte '0'.
        std::uint64_t value_first = past_zeros & nonzero;
        zero_end = ends & ~(not_end + value_first);
        // A minus carried over the leading zeros lands on the first
        // significant digit when the value is not 0.
        negative_first = ((zero | negative) + negative) & value_first;
        // The digits from there stop at a byte that is no digit, one past
        // the last, or at the record's last byte, the last digit itself if
        // it is one.
        std::uint64_t inner_digit = lines.digit & ~ends;
        std::uint64_t past_digits = (inner_digit + value_first) & ~inner_digit;
        std::uint64_t on_digit = past_digits & lines.digit;
        text_start = value_first | zero_end;
        text_last = on_digit | (past_digits ^ on_digit) >> 1 | zero_end;
    }

    // Each record has one text, from its first to its last character.
    CRLFHEX_INVARIANT(popcount(text_start) == popcount(text_last) &&
                      popcount(text_start) == popcount(ends & region));

    // Made here rather than in the writer, beside the masks it changes: see
    // write_any_chunk().
    std::uint64_t minus_at = 0;
    if constexpr (widened_copy<isa, digits_and_line_feeds>) {
        // A negative number's text starts one byte early, at its minus or
        // at a leading zero, which the copy holds as "2d": the writer then
        // has no minus of its own to place.
        minus_at = negative_first >> 1;
        text_start ^= negative_first | minus_at;
        negative_first = 0;
    }
    return record_masks{zero_end, minus_at, ends, text_start, text_last, negative_first, last};
}

// The writer: the records one a turn, each "0D0A" and the codes of its text,
// from `masks`, with `copy` for the copy of the chunk it may read from.
// Returns where their text ends.
template <typename isa, bool digits_and_line_feeds>
[[gnu::always_inline]] inline char* write_records(const char* in, record_masks masks,
                                                  char (&copy)[2 * kernel_lookahead], char* out) {
    // A record of value 0 takes its one digit from its last byte: where the
    // instruction set can, from a copy of the chunk with a '0' put there,
    // which spares each record a select. The copy holds the codes of the
    // bytes, '3' and the byte, so that a record copies its own codes with
    // no widening. In a chunk of digits and line feeds that '0' is a digit
    // already or stands for a line feed, so every line feed may take one: a
    // plain copy with no mask to spread.
    constexpr bool lines_patched = lines_patched_copy<isa, digits_and_line_feeds>;
    constexpr bool widened = widened_copy<isa, digits_and_line_feeds>;
    constexpr bool patched = lines_patched || widened;
    const char* source = in;
    if constexpr (lines_patched) {
        isa::copy_with_line_feeds_zero(in, copy);
        source = copy;
    } else if constexpr (widened) {
        isa::codes_with_zeros(in, masks.zero_end, masks.minus_at, copy);
    }
    // Counted by the ends, which are known long before the text masks, so
    // that the loop's exit does not wait for them.
    int records = popcount(masks.ends);

    // A count of turns that changes from chunk to chunk makes the loop's
    // exit a misprediction. Where the loop reads a patched copy (AVX2), a
    // chunk of eight to eleven records runs twelve turns, and a chunk of
    // digits and line feeds, which long lines of digits cut into seven or
    // eight records mostly, at least eight. A turn past the last record is
    // harmless:
    // - its text masks are empty, and std::countr_zero(0) is 64 (one
    //   instruction with BMI): it takes byte 64 as its first and last
    //   character, a record of one byte past the chunk;
    // - it has no minus, since negative_first is 0 in both patched forms
    //   (cleared by find_records() for the widened copy, never set for
    //   digits and line feeds), where bit 64 & 63 would read bit 0;
    // - the copy covers it: the widened copy is the codes of all 80 bytes
    //   of the lookahead, 160 bytes, and the 32 that copy_codes() loads for
    //   byte 64 start at 128; the digits' copy is the 80 bytes, and the 16
    //   that store_record() reads at byte 64 end at 80;
    // - it writes "0D0A" and one code and moves on by their 6 bytes, which
    //   `padding * 6` takes back after the loop: what it wrote lies past
    //   the text, for the next chunk to write over.
    // A padded chunk so writes as much as pad_to records that hold the
    // chunk's bytes and one more for each turn of padding: at most
    // 4 * pad_to + 2 * (chunk_size + padding) bytes, within what a chunk may
    // write, and its last store reaches no further past them than a record's.
    constexpr int pad_to = widened ? 12 : 8;
    constexpr int pad_from = widened ? 8 : 0;
    // A chunk here has one record at least.
    constexpr int most_padding = pad_to - (pad_from > 0 ? pad_from : 1);
    static_assert(4 * pad_to + 2 * (chunk_size + most_padding) <= max_chunk_text);
    // copy_codes() loads 32 bytes, store_record() 16.
    static_assert(2 * chunk_size + 32 <= std::ptrdiff_t{sizeof copy} &&
                  chunk_size + widest_load <= kernel_lookahead);
    int padding = 0;
    if constexpr (patched) {
        // Selects rather than a branch, which mixed input mispredicts.
        int padded = records < pad_to ? pad_to : records;
        padded = records < pad_from ? records : padded;
        __asm__("" : "+r"(padded));
        padding = padded - records;
        records = padded;
    }
    do {
        // Unsigned, so that no sign extension comes between them and the
        // addresses.
        unsigned first_at = static_cast<unsigned>(patched ? std::countr_zero(masks.text_start)
                                                          : ctz(masks.text_start));
        masks.text_start &= masks.text_start - 1;
        unsigned last_at = static_cast<unsigned>(patched ? std::countr_zero(masks.text_last)
                                                         : ctz(masks.text_last));
        masks.text_last &= masks.text_last - 1;
        CRLFHEX_INVARIANT(first_at <= last_at && last_at - first_at < max_record_length);
        CRLFHEX_INVARIANT(std::size_t{first_at} + std::size_t{widest_load} <=
                          std::size_t{kernel_lookahead});
        unsigned minus = static_cast<unsigned>(masks.negative_first >> (first_at & 63)) & 1;
        [[maybe_unused]] const char* number = source + first_at;
        if constexpr (!patched) {
            // As many as store_nine_codes() reads.
            static const char zeros[9] = {'0', '0', '0', '0', '0', '0', '0', '0', '0'};
            bool is_zero = (masks.zero_end >> first_at) & 1;
            number = is_zero ? zeros : number;
            // Hidden from the compiler, which otherwise knows the zeros'
            // codes and may trade the select for a branch, which mixed input
            // mispredicts.
            __asm__("" : "+r"(number));
        }
        if constexpr (digits_and_line_feeds) {
            store_record<isa>(out, number);
        } else if constexpr (widened) {
            std::memcpy(out, "0D0A", 4);
            isa::copy_codes(out + 4, copy + (first_at << 1));
        } else {
            // Eight bytes in one store; the codes overwrite the two past "2d".
            std::memcpy(out, "0D0A2d00", 8);
            store_nine_codes<isa>(out + 4 + 2 * std::size_t{minus}, number);
        }
        // "0D0A", a minus and the digits, summed as size_t: the constants
        // then fold into the address computations.
        out += 2 * (std::size_t{minus} + std::size_t{last_at} - std::size_t{first_at}) + 6;
    } while (--records != 0);
    if constexpr (patched) {
        out -= static_cast<std::size_t>(padding) * 6;
    }
    return out;
}

// The writer where the instruction set writes the texts at once
// (compressed_texts): from each text's first byte to its last, the codes,
// with "0D0A" before the first and a minus before a negative value's.
template <typename isa>
[[gnu::always_inline]] inline char* write_texts(const char* in, const record_masks& masks,
                                                char* out) {
    // A text from bit f to bit l is 2^(l + 1) - 2^f, and no two texts share
    // a bit: one shift and one subtraction give the bits of all of them at
    // once. A text that ends at byte 63 shifts its last bit out, 2^64 lost,
    // which the subtraction takes back as it wraps below 0: the sum of all
    // the texts, below 2^64, comes out whole.
    const std::uint64_t texts = (masks.text_last << 1) - masks.text_start;
    // Each of its 64-byte stores may reach that far past the texts' end.
    static_assert(widest_store >= 64);
    CRLFHEX_INVARIANT((texts & masks.text_start) == masks.text_start &&
                      (texts & masks.text_last) == masks.text_last &&
                      (masks.negative_first & ~masks.text_start) == 0);
    return isa::compress_texts(in, masks.zero_end, masks.text_start, texts, masks.negative_first,
                               out);
}

// Any chunk: the records that end in it, cut and parsed from the masks as
// fgets() and atoi() would, with `values` the chunk's blanks, signs and
// Ctrl-Zs, then written. Returns how many bytes those records took, 0 if a
// Ctrl-Z in the first record leaves it to the rules. A second copy,
// `digits_and_line_feeds`, is for chunks of digits and LFs alone, as of long
// lines of digits: there are no blanks, signs or CR LF pairs to look for,
// and the compiler drops what finds them.
//
// The record masks (record_ends(), find_records()) and the writer
// (write_records(), or write_texts()) are inlined, with this function, into
// both forms of convert_chunks_until_run(): called, they would cost the
// masks their registers. GCC 12 makes the same machine code of them as of
// the one function they replaced, instruction for instruction (objdump -d
// of the kernels' objects, before and after), where an earlier split into
// two functions took about 3% longer on mixed input on AVX2. Three things
// keep it so, and undoing any one of them changes the code:
// - the early return for a chunk with no record is here, between the two
//   halves of the masks: returned through record_masks, it leaves a second
//   test of the ends that GCC does not fold into the first;
// - the widened copy's earlier start of a negative text is made in
//   find_records(), on the text_start it makes: made by the writer on a
//   copy of its own, it changes how GCC expands the masks;
// - `copy` is declared here, before the choice of writer, so that its life
//   ends with this function's on both returns, as it did.
// This shape is fixed by GCC 12's code generation, and nothing but
// bench/same-code guards it: a change that undoes it passes every test and
// may leave bench/instructions within its allowance, where the earlier
// split cost 3% in time. Run bench/same-code on any change to these
// functions, and where it finds the code changed, judge the change by
// bench/run's paired times.
template <typename isa, bool digits_and_line_feeds>
[[gnu::always_inline]] inline std::size_t write_any_chunk(const char* in, const line_masks& lines,
                                                          value_masks values, char*& out) {
    if constexpr (digits_and_line_feeds) {
        values = value_masks{0, 0, 0, 0};
    }
    std::uint64_t ends = record_ends<digits_and_line_feeds>(in, lines, values);
    if (ends == 0) {
        return 0;
    }
    record_masks masks = find_records<isa, digits_and_line_feeds>(lines, values, ends);
    alignas(32) [[maybe_unused]] char copy[2 * kernel_lookahead];
    if constexpr (compressed_texts<isa>) {
        out = write_texts<isa>(in, masks, out);
    } else {
        out = write_records<isa, digits_and_line_feeds>(in, masks, copy, out);
    }
    return static_cast<std::size_t>(masks.last) + 1;
}

}  // namespace

}  // namespace crlfhex
