// The primitives with AVX-512, for x86-64 processors that have AVX-512 F,
// BW, VL, VBMI and VBMI2 and what the AVX2 kernel needs: chosen at run time,
// compiled only into kernels_avx512.cpp, which is built with the flags for
// them. A chunk is one register, and each kind of byte one compare into an
// opmask; the records' texts are written all at once, with no loop a record
// (compress_texts()). The plain lines' expansions and the digit runs' stores
// are AVX2's: a wider register does not shorten them.
//
// The record masks (chunk_any_records.h) stay in general registers: they are
// adds whose carries cross the whole 64-bit word, and shifts, a chain of
// one-cycle steps on four ports. Opmask registers add and shift too, but on
// Intel in four cycles a step, on the port the permutes and compresses
// below need; and masks of a byte a lane would need prefix scans, a permute
// a step.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "simd/avx2.h"
#include "simd/masks.h"

namespace crlfhex::simd::avx512 {

// Internal linkage: see portable.h.
namespace {

inline __m512i load_chunk(const char* bytes) {
    return _mm512_loadu_si512(bytes);
}

inline std::uint64_t equal(__m512i v, char c) {
    return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(c));
}

// c <= v <= c + n, unsigned, in one subtraction and one compare: the bytes
// below c wrap round to above n.
inline std::uint64_t within(__m512i v, char c, char n) {
    return _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8(c)), _mm512_set1_epi8(n));
}

inline line_masks classify_lines(const char* bytes) {
    __m512i v = load_chunk(bytes);
    return {equal(v, '\n'), equal(v, '\r'), within(v, '0', 9), equal(v, '0')};
}

inline std::uint64_t classify_minus(const char* bytes) {
    return equal(load_chunk(bytes), '-');
}

// With one compare a mask, a Ctrl-Z's costs less than a test for one.
inline value_masks classify_values(const char* bytes) {
    __m512i v = load_chunk(bytes);
    value_masks m{};
    m.blank = equal(v, ' ') | within(v, '\t', '\r' - '\t');
    m.minus = equal(v, '-');
    m.sign = m.minus | equal(v, '+');
    m.ctrl_z = equal(v, static_cast<char>(ctrl_z));
    return m;
}

// The records' texts at once. Each byte of the chunk has a slot of eight
// bytes, "0D0A", "2d", then its code, '3' and the byte itself; a text keeps
// of each of its bytes' slots the code, of its first byte's the "0D0A"
// before it too, and of a negative value's first digit the "2d" as well.
// The slots kept, compressed together, are the texts one after the other.
// One permute makes the slots of eight bytes, a vector; one compress keeps
// what the texts take of it, and one store writes that.
//
// Which bytes of a slot each kind of text byte keeps, as mask bits: bit b
// keeps the slot's byte b.
inline constexpr unsigned char keep_code = 0xc0;
inline constexpr unsigned char keep_crlf = 0x0f;
inline constexpr unsigned char keep_minus = 0x30;

// The permutes' sources are the chunk, at indexes 0 to 63, and the slots'
// constants, at 64 on; the permute of vector k takes the slots of bytes 8k
// to 8k + 7.
struct slot_tables {
    char constants[64];
    unsigned char index[8][64];
};

constexpr slot_tables make_slot_tables() {
    slot_tables t{};
    constexpr char constants[] = "0D0A2d3";
    for (int b = 0; b < 7; ++b) {
        t.constants[b] = constants[b];
    }
    for (int k = 0; k < 8; ++k) {
        for (int slot = 0; slot < 8; ++slot) {
            for (int b = 0; b < 7; ++b) {
                t.index[k][8 * slot + b] = static_cast<unsigned char>(64 + b);
            }
            t.index[k][8 * slot + 7] = static_cast<unsigned char>(8 * k + slot);
        }
    }
    return t;
}

alignas(64) inline constexpr slot_tables slots = make_slot_tables();

// Writes the texts of a chunk's records: `starts` has the first byte of
// each, `texts` all their bytes, `negatives` the first digits of negative
// values; a byte of `zeros`, the one byte of a value of 0, is written as
// '0'. Writes up to 64 bytes past the texts' end, which it returns; reads
// the 64 bytes at `in`.
//
// No vector keeps all 64 bytes of its slots, as that takes eight negative
// values' first digits in a row, each after its minus: the compress never
// takes a whole vector, a plain copy, which bochs 2.7 gets wrong.
inline char* compress_texts(const char* in, std::uint64_t zeros, std::uint64_t starts,
                            std::uint64_t texts, std::uint64_t negatives, char* out) {
    const __m512i bytes = _mm512_mask_mov_epi8(load_chunk(in), zeros, _mm512_set1_epi8('0'));
    // Byte i of `keep` is the mask of byte i's slot, so that vector k's mask
    // is the eight bytes from 8k, one 64-bit word.
    __m512i keep = _mm512_maskz_mov_epi8(texts, _mm512_set1_epi8(static_cast<char>(keep_code)));
    keep = _mm512_mask_mov_epi8(keep, starts,
                                _mm512_set1_epi8(static_cast<char>(keep_code | keep_crlf)));
    keep = _mm512_mask_mov_epi8(
        keep, negatives, _mm512_set1_epi8(static_cast<char>(keep_code | keep_crlf | keep_minus)));
    // Each vector's word is taken through memory, one load for its opmask
    // and its popcount. The empty asm hides from GCC what the store wrote,
    // so that it does not take the words out of the register instead, with
    // shuffles on the port the permutes and compresses need.
    alignas(64) std::uint64_t keeps[8];
    _mm512_store_si512(keeps, keep);
    __asm__("" : "+m"(keeps));
    const __m512i constants = _mm512_load_si512(slots.constants);
    for (int k = 0; k < 8; ++k) {
        const __m512i slot =
            _mm512_permutex2var_epi8(bytes, _mm512_load_si512(slots.index[k]), constants);
        _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keeps[k], slot));
        out += __builtin_popcountll(keeps[k]);
    }
    return out;
}

struct isa {
    static constexpr const char* name = "avx512";
    static constexpr const char* records_name = "avx512, records only";
    static constexpr bool has_expansion = true;
    static line_masks classify_lines(const char* bytes) { return avx512::classify_lines(bytes); }
    static value_masks classify_values(const char* bytes) { return avx512::classify_values(bytes); }
    static std::uint64_t classify_minus(const char* bytes) { return avx512::classify_minus(bytes); }
    static void store_codes(char* out, const char* digits) { ssse3::store_codes(out, digits); }

    static void store_record(char* out, const char* digits) { avx2::store_record(out, digits); }

    static char* compress_texts(const char* in, std::uint64_t zeros, std::uint64_t starts,
                                std::uint64_t texts, std::uint64_t negatives, char* out) {
        return avx512::compress_texts(in, zeros, starts, texts, negatives, out);
    }

    template <bool minus>
    static void shuffle_group(const char* in, const unsigned char* control, char* out) {
        avx2::shuffle_group<minus>(in, control, out);
    }
};

}  // namespace

}  // namespace crlfhex::simd::avx512
