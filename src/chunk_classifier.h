// Classifies 64 input bytes at once into bit masks (bit i for byte i), so
// that the lines of a chunk can be found without a scan per line.
#pragma once

#include <cstdint>

// SSE2 is part of every x86-64 processor. CRLFHEX_NO_SIMD builds the
// portable code alone, so that it can be tested on such a processor too.
#if defined(__SSE2__) && defined(__x86_64__) && !defined(CRLFHEX_NO_SIMD)
#define CRLFHEX_SSE2
#include <emmintrin.h>
#endif

namespace crlfhex {

inline constexpr int chunk_size = 64;

struct chunk_masks {
    std::uint64_t line_feed;
    std::uint64_t carriage_return;
    std::uint64_t non_digit;
    std::uint64_t zero;
};

// classify_chunk_portable() works a byte at a time: the version every
// platform has, and the one the vectorised classify_chunk() is checked
// against. Both are inline, as they run once per chunk in the hot loop.
inline chunk_masks classify_chunk_portable(const char* bytes) {
    chunk_masks m{};
    for (int i = 0; i < chunk_size; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        std::uint64_t bit = 1ull << i;
        m.line_feed |= c == '\n' ? bit : 0;
        m.carriage_return |= c == '\r' ? bit : 0;
        m.non_digit |= c < '0' || c > '9' ? bit : 0;
        m.zero |= c == '0' ? bit : 0;
    }
    return m;
}

#if defined(CRLFHEX_SSE2)

// Needs no check at run time.
inline chunk_masks classify_chunk(const char* bytes) {
    const __m128i line_feed = _mm_set1_epi8('\n');
    const __m128i carriage_return = _mm_set1_epi8('\r');
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i nine = _mm_set1_epi8(9);
    chunk_masks m{};
    for (int i = 0; i < chunk_size; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        // A digit is a byte whose distance above '0', taken unsigned, is at
        // most 9.
        __m128i above_zero = _mm_sub_epi8(v, zero);
        __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(above_zero, nine), above_zero);
        auto mask = [i](__m128i flags) {
            return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(flags))) << i;
        };
        m.line_feed |= mask(_mm_cmpeq_epi8(v, line_feed));
        m.carriage_return |= mask(_mm_cmpeq_epi8(v, carriage_return));
        m.non_digit |= mask(digit);
        m.zero |= mask(_mm_cmpeq_epi8(v, zero));
    }
    m.non_digit = ~m.non_digit;
    return m;
}

#else

inline chunk_masks classify_chunk(const char* bytes) {
    return classify_chunk_portable(bytes);
}

#endif

}  // namespace crlfhex
