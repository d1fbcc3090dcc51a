// The primitives in plain C++, for every processor and either byte order:
// the readable version that the vector ones are checked against.
#pragma once

#include <cstddef>
#include <cstdint>

#include "simd/masks.h"

namespace crlfhex::simd::portable {

// Internal linkage throughout: every instruction set's kernels are compiled
// in a file of their own, with their own flags, and must not share a copy.
namespace {

inline line_masks classify_lines(const char* bytes) {
    line_masks m{};
    for (int i = 0; i < chunk_size; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        std::uint64_t bit = std::uint64_t{1} << i;
        m.line_feed |= c == '\n' ? bit : 0;
        m.carriage_return |= c == '\r' ? bit : 0;
        m.digit |= is_digit(c) ? bit : 0;
        m.zero |= c == '0' ? bit : 0;
    }
    return m;
}

inline value_masks classify_values(const char* bytes) {
    value_masks m{};
    for (int i = 0; i < chunk_size; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        std::uint64_t bit = std::uint64_t{1} << i;
        m.blank |= is_blank(c) ? bit : 0;
        m.sign |= c == '+' || c == '-' ? bit : 0;
        m.minus |= c == '-' ? bit : 0;
        m.ctrl_z |= c == ctrl_z ? bit : 0;
    }
    return m;
}

// The codes of the eight characters at `digits`: '3' and the digit itself
// for each, 16 bytes. Callers keep as many as the number has digits: a fixed
// size costs less than a loop that knows the length.
inline void store_codes(char* out, const char* digits) {
    for (std::size_t i = 0; i < 8; ++i) {
        out[2 * i] = '3';
        out[2 * i + 1] = digits[i];
    }
}

struct isa {
    static constexpr const char* name = "portable";
    static constexpr const char* records_name = "portable, records only";
    static constexpr bool has_expansion = false;
    static line_masks classify_lines(const char* bytes) { return portable::classify_lines(bytes); }
    static value_masks classify_values(const char* bytes) {
        return portable::classify_values(bytes);
    }
    static void store_codes(char* out, const char* digits) { portable::store_codes(out, digits); }
};

}  // namespace

}  // namespace crlfhex::simd::portable
