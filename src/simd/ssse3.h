// The primitives with SSE2 and SSSE3 (pshufb), for x86-64 processors that
// have SSSE3 and POPCNT: chosen at run time, compiled only into
// kernels_ssse3.cpp, which is built with -mssse3 -mpopcnt.
#pragma once

#include <emmintrin.h>
#include <tmmintrin.h>

#include <cstddef>
#include <cstdint>

#include "simd/expansion.h"
#include "simd/masks.h"

namespace crlfhex::simd::ssse3 {

// Internal linkage: see portable.h.
namespace {

inline std::uint64_t mask_of(__m128i flags, int at) {
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(flags))) << at;
}

// c <= v <= c + n, unsigned, in two instructions: moved so that c lands on
// the smallest signed byte, the range is a signed "less than".
inline __m128i within(__m128i v, char c, char n) {
    __m128i moved = _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - c)));
    return _mm_cmplt_epi8(moved, _mm_set1_epi8(static_cast<char>(-128 + n + 1)));
}

inline __m128i load16(const char* bytes) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

inline line_masks classify_lines(const char* bytes) {
    line_masks m{};
    for (int i = 0; i < chunk_size; i += 16) {
        __m128i v = load16(bytes + i);
        m.line_feed |= mask_of(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), i);
        m.carriage_return |= mask_of(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), i);
        m.digit |= mask_of(within(v, '0', 9), i);
        m.zero |= mask_of(_mm_cmpeq_epi8(v, _mm_set1_epi8('0')), i);
    }
    return m;
}

inline value_masks classify_values(const char* bytes) {
    value_masks m{};
    __m128i ctrl_zs = _mm_setzero_si128();
    for (int i = 0; i < chunk_size; i += 16) {
        __m128i v = load16(bytes + i);
        __m128i minus = _mm_cmpeq_epi8(v, _mm_set1_epi8('-'));
        __m128i sign = _mm_or_si128(minus, _mm_cmpeq_epi8(v, _mm_set1_epi8('+')));
        __m128i blank = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), within(v, '\t', 4));
        m.blank |= mask_of(blank, i);
        m.sign |= mask_of(sign, i);
        m.minus |= mask_of(minus, i);
        ctrl_zs =
            _mm_or_si128(ctrl_zs, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(ctrl_z))));
    }
    // A Ctrl-Z is rare: its mask is made only when there is one.
    if (_mm_movemask_epi8(ctrl_zs) != 0) {
        for (int i = 0; i < chunk_size; i += 16) {
            __m128i v = load16(bytes + i);
            m.ctrl_z |= mask_of(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(ctrl_z))), i);
        }
    }
    return m;
}

inline void store_codes(char* out, const char* digits) {
    __m128i codes = _mm_unpacklo_epi8(_mm_set1_epi8('3'),
                                      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(digits)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), codes);
}

// The expansion writes a minus as '3' and '-', at an even place of its store
// like every code: as a 16-bit word, "3-" becomes "2d".
inline __m128i fix_minus(__m128i codes) {
    __m128i minus = _mm_cmpeq_epi16(codes, _mm_set1_epi16(minus_code_as_expanded));
    return _mm_add_epi16(codes, _mm_and_si128(minus, _mm_set1_epi16(minus_code_change)));
}

// Writes the 32 bytes that `control` makes of the eight bytes at `in`
// followed by '3', '0', 'D' and 'A'; with `minus`, a minus among them as the
// code 2d.
template <bool minus>
inline void shuffle_group(const char* in, const unsigned char* control, char* out) {
    __m128i source = _mm_set_epi64x(static_cast<long long>(group_constants),
                                    static_cast<long long>(group_bytes(in)));
    const __m128i* c = reinterpret_cast<const __m128i*>(control);
    __m128i low = _mm_shuffle_epi8(source, _mm_load_si128(c));
    __m128i high = _mm_shuffle_epi8(source, _mm_load_si128(c + 1));
    if constexpr (minus) {
        low = fix_minus(low);
        high = fix_minus(high);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), high);
}

struct isa {
    static constexpr const char* name = "ssse3";
    static constexpr const char* records_name = "ssse3, records only";
    static constexpr bool has_expansion = true;
    static line_masks classify_lines(const char* bytes) { return ssse3::classify_lines(bytes); }
    static value_masks classify_values(const char* bytes) { return ssse3::classify_values(bytes); }
    static void store_codes(char* out, const char* digits) { ssse3::store_codes(out, digits); }

    template <bool minus>
    static void shuffle_group(const char* in, const unsigned char* control, char* out) {
        ssse3::shuffle_group<minus>(in, control, out);
    }
};

}  // namespace

}  // namespace crlfhex::simd::ssse3
