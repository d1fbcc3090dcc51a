// Classifies input bytes many at once into bit masks (bit i for byte i):
// 64 bytes, so that the lines of a chunk can be found without a scan per
// line, and the 16 at a record's start, so that a record is parsed without
// a loop. What differs between SIMD and portable code is kept here.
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

inline constexpr unsigned char ctrl_z = 0x1a;

// The characters atoi() skips before a number, as isspace() in the C locale.
inline bool is_blank(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

inline bool is_digit(unsigned char c) {
    return c >= '0' && c <= '9';
}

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

// Bit i for byte i of the 16 at a record's start.
struct record_masks {
    unsigned line_feed, carriage_return, ctrl_z, blank, digit, zero, plus, minus;
};

inline record_masks classify_record(const char* in) {
    record_masks m{};
#if defined(CRLFHEX_SSE2)
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    auto mask = [](__m128i flags) { return static_cast<unsigned>(_mm_movemask_epi8(flags)); };
    auto equal = [&](char c) { return mask(_mm_cmpeq_epi8(v, _mm_set1_epi8(c))); };
    // Unsigned "at most n above c": min(v - c, n) == v - c.
    auto within = [&](char c, char n) {
        __m128i above = _mm_sub_epi8(v, _mm_set1_epi8(c));
        return mask(_mm_cmpeq_epi8(_mm_min_epu8(above, _mm_set1_epi8(n)), above));
    };
    m.line_feed = equal('\n');
    m.carriage_return = equal('\r');
    m.ctrl_z = equal(static_cast<char>(ctrl_z));
    m.blank = equal(' ') | within('\t', '\r' - '\t');
    m.digit = within('0', 9);
    m.zero = equal('0');
    m.plus = equal('+');
    m.minus = equal('-');
#else
    for (unsigned i = 0; i < 16; ++i) {
        unsigned char c = static_cast<unsigned char>(in[i]);
        unsigned bit = 1u << i;
        m.line_feed |= c == '\n' ? bit : 0;
        m.carriage_return |= c == '\r' ? bit : 0;
        m.ctrl_z |= c == ctrl_z ? bit : 0;
        m.blank |= is_blank(c) ? bit : 0;
        m.digit |= is_digit(c) ? bit : 0;
        m.zero |= c == '0' ? bit : 0;
        m.plus |= c == '+' ? bit : 0;
        m.minus |= c == '-' ? bit : 0;
    }
#endif
    return m;
}

}  // namespace crlfhex
