// The primitives with AVX2, for x86-64 processors that have AVX2, BMI1,
// BMI2, LZCNT and POPCNT: chosen at run time, compiled only into
// kernels_avx2.cpp, which is built with the flags for them. Nothing here uses
// PEXT or PDEP, which are microcoded and slow on AMD processors before Zen 3.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "simd/expansion.h"
#include "simd/masks.h"
// The eight codes of a plain line take no more than one 16-byte store, the
// SSSE3 kernel's; with internal linkage, this file's copy is built with its
// own flags.
#include "simd/ssse3.h"

namespace crlfhex::simd::avx2 {

// Internal linkage: see portable.h.
namespace {

// A 64-byte chunk as two 32-byte vectors.
struct chunk {
    __m256i low;
    __m256i high;
};

inline chunk load_chunk(const char* bytes) {
    return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes)),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32))};
}

inline std::uint64_t mask_of(__m256i low, __m256i high) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(low))) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32;
}

inline __m256i equal(__m256i v, char c) {
    return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(c));
}

// c <= v <= c + n, unsigned, in two instructions: moved so that c lands on
// the smallest signed byte, the range is a signed "less than".
inline __m256i within(__m256i v, char c, char n) {
    __m256i moved = _mm256_add_epi8(v, _mm256_set1_epi8(static_cast<char>(0x80 - c)));
    return _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(-128 + n + 1)), moved);
}

inline line_masks classify_lines(const char* bytes) {
    chunk v = load_chunk(bytes);
    return {mask_of(equal(v.low, '\n'), equal(v.high, '\n')),
            mask_of(equal(v.low, '\r'), equal(v.high, '\r')),
            mask_of(within(v.low, '0', 9), within(v.high, '0', 9)),
            mask_of(equal(v.low, '0'), equal(v.high, '0'))};
}

// The bytes of a small set whose members differ in their low four bits,
// in two instructions: the member with v's low bits, looked up, equals v
// only where v is that member. The table holds 0xff for the low bits of
// none, which no byte looked up equals (0xff itself, with bit 7 set, looks
// up 0). The SSSE3 kernel keeps its compares: the tables' registers cost
// its plain lines more than they save.
// The shuffle looks up within each 16-byte half, so both halves hold the
// table: one load, where a broadcast of 16 bytes costs two instructions
// once the compiler knows them.
struct byte_set {
    char member[32];
};

constexpr byte_set make_byte_set(const char* members) {
    byte_set set{};
    for (char& m : set.member) {
        m = static_cast<char>(0xff);
    }
    for (const char* c = members; *c != '\0'; ++c) {
        set.member[*c & 0xf] = *c;
        set.member[16 + (*c & 0xf)] = *c;
    }
    return set;
}

// What atoi() skips before a number, and its signs.
alignas(32) inline constexpr byte_set blanks = make_byte_set(" \t\n\v\f\r");
alignas(32) inline constexpr byte_set signs = make_byte_set("+-");

inline __m256i in_set(__m256i v, const byte_set& set) {
    __m256i members = _mm256_load_si256(reinterpret_cast<const __m256i*>(set.member));
    return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(members, v), v);
}

// The minuses alone, which the plain lines with a sign need before any other
// value mask.
inline std::uint64_t classify_minus(const char* bytes) {
    chunk v = load_chunk(bytes);
    return mask_of(equal(v.low, '-'), equal(v.high, '-'));
}

inline value_masks classify_values(const char* bytes) {
    chunk v = load_chunk(bytes);
    value_masks m{};
    m.blank = mask_of(in_set(v.low, blanks), in_set(v.high, blanks));
    m.sign = mask_of(in_set(v.low, signs), in_set(v.high, signs));
    m.minus = mask_of(equal(v.low, '-'), equal(v.high, '-'));
    // A Ctrl-Z is rare: its mask is made only when there is one.
    const char z = static_cast<char>(ctrl_z);
    __m256i ctrl_zs = _mm256_or_si256(equal(v.low, z), equal(v.high, z));
    if (!_mm256_testz_si256(ctrl_zs, ctrl_zs)) {
        m.ctrl_z = mask_of(equal(v.low, z), equal(v.high, z));
    }
    return m;
}

// A record's text from one shuffle of the 16 bytes at its digits: "0D0A",
// then '3' and a digit for each of nine digits. The shuffle writes 0 where
// the constants go, and the constants are 0 where the digits go, so that an
// or joins them; both halves shuffle the same bytes.
struct record_text {
    unsigned char shuffle[32];
    char constants[32];
};

constexpr record_text make_record_text() {
    record_text t{};
    for (int j = 0; j < 32; ++j) {
        const int k = j - 4;
        const bool digit = k >= 0 && k % 2 == 1;
        t.shuffle[j] = digit ? static_cast<unsigned char>(k / 2) : 0x80;
        t.constants[j] = digit ? '\0' : k < 0 ? "0D0A"[j] : '3';
    }
    return t;
}

alignas(32) constexpr record_text unsigned_record = make_record_text();

// Writes the text of a record of a number without a sign whose digits start
// at `digits`: 32 bytes, of which callers keep as many as the number has
// digits. Reads 16 bytes.
inline void store_record(char* out, const char* digits) {
    __m256i source =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(digits)));
    __m256i shuffle = _mm256_load_si256(reinterpret_cast<const __m256i*>(unsigned_record.shuffle));
    __m256i constants =
        _mm256_load_si256(reinterpret_cast<const __m256i*>(unsigned_record.constants));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_or_si256(_mm256_shuffle_epi8(source, shuffle), constants));
}

// As in ssse3.h: "3-", a 16-bit word at an even place, becomes "2d".
inline __m256i fix_minus(__m256i codes) {
    __m256i minus = _mm256_cmpeq_epi16(codes, _mm256_set1_epi16(minus_code_as_expanded));
    return _mm256_add_epi16(codes, _mm256_and_si256(minus, _mm256_set1_epi16(minus_code_change)));
}

// Writes the 32 bytes that `control` makes of the eight bytes at `in`
// followed by '3', '0', 'D' and 'A' (with `minus`, a minus as 2d): the
// shuffle works within each 16-byte half, so both halves hold the same
// source.
template <bool minus>
inline void shuffle_group(const char* in, const unsigned char* control, char* out) {
    __m256i group = _mm256_set1_epi64x(static_cast<long long>(group_bytes(in)));
    __m256i constants = _mm256_set1_epi64x(static_cast<long long>(group_constants));
    __m256i source = _mm256_blend_epi32(group, constants, 0xcc);
    __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(control));
    __m256i codes = _mm256_shuffle_epi8(source, c);
    if constexpr (minus) {
        codes = fix_minus(codes);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), codes);
}

// Unpacking works within each 16-byte half: a 32-byte vector's quarters
// are first put in the order 0, 2, 1, 3, which leaves its codes in memory
// order.
inline constexpr int unpack_order = 0xd8;

// 0xff in byte i where bit i of `bits` is set, for 32 bytes, with the
// quarters in unpack_order.
inline __m256i bytes_of(std::uint32_t bits) {
    const __m256i spread =
        _mm256_setr_epi64x(0, 0x0202020202020202, 0x0101010101010101, 0x0303030303030303);
    const __m256i select = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
    __m256i v = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits)), spread);
    return _mm256_cmpeq_epi8(_mm256_and_si256(v, select), select);
}

// The codes of the kernel's lookahead at `in`, '3' and the byte for each,
// with a '0' for each byte of the chunk whose bit is set in `zeros` and
// "2d" for each whose bit is set in `minuses`: 2 * kernel_lookahead bytes at
// `out`. The SSSE3 kernel, without a blend, would pay more for it than it
// saves.
inline void codes_with_zeros(const char* in, std::uint64_t zeros, std::uint64_t minuses,
                             char* out) {
    chunk v = load_chunk(in);
    const __m256i zero = _mm256_set1_epi8('0');
    const __m256i three = _mm256_set1_epi8('3');
    const __m256i d = _mm256_set1_epi8('d');
    const __m256i halves[2] = {v.low, v.high};
    char* at = out;
    for (int h = 0; h < 2; ++h) {
        __m256i bytes = _mm256_permute4x64_epi64(halves[h], unpack_order);
        bytes =
            _mm256_blendv_epi8(bytes, zero, bytes_of(static_cast<std::uint32_t>(zeros >> 32 * h)));
        // A minus's mask is all ones: added to '3' it gives '2'.
        const __m256i minus = bytes_of(static_cast<std::uint32_t>(minuses >> 32 * h));
        bytes = _mm256_blendv_epi8(bytes, d, minus);
        const __m256i high = _mm256_add_epi8(three, minus);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), _mm256_unpacklo_epi8(high, bytes));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + 32), _mm256_unpackhi_epi8(high, bytes));
        at += 64;
    }
    __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + chunk_size));
    __m128i three16 = _mm256_castsi256_si128(three);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_unpacklo_epi8(three16, tail));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 16), _mm_unpackhi_epi8(three16, tail));
}

// Copies the kernel's lookahead at `in` to `out` with each line feed made a
// '0', for a chunk of digits and line feeds alone: every other byte of it
// is above a line feed and at least '0'.
inline void copy_with_line_feeds_zero(const char* in, char* out) {
    chunk v = load_chunk(in);
    const __m256i zeros = _mm256_set1_epi8('0');
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_max_epu8(v.low, zeros));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm256_max_epu8(v.high, zeros));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + chunk_size),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + chunk_size)));
}

struct isa {
    static constexpr const char* name = "avx2";
    static constexpr const char* records_name = "avx2, records only";
    static constexpr bool has_expansion = true;
    static line_masks classify_lines(const char* bytes) { return avx2::classify_lines(bytes); }
    static value_masks classify_values(const char* bytes) { return avx2::classify_values(bytes); }
    static std::uint64_t classify_minus(const char* bytes) { return avx2::classify_minus(bytes); }
    static void store_codes(char* out, const char* digits) { ssse3::store_codes(out, digits); }

    static void store_record(char* out, const char* digits) { avx2::store_record(out, digits); }

    static void codes_with_zeros(const char* in, std::uint64_t zeros, std::uint64_t minuses,
                                 char* out) {
        avx2::codes_with_zeros(in, zeros, minuses, out);
    }

    // The codes of nine characters from those codes_with_zeros() made: 32
    // bytes, in one load and one store.
    static void copy_codes(char* out, const char* codes) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(codes)));
    }

    static void copy_with_line_feeds_zero(const char* in, char* out) {
        avx2::copy_with_line_feeds_zero(in, out);
    }

    template <bool minus>
    static void shuffle_group(const char* in, const unsigned char* control, char* out) {
        avx2::shuffle_group<minus>(in, control, out);
    }
};

}  // namespace

}  // namespace crlfhex::simd::avx2
