// What the kernels learn of 64 input bytes at once: one bit per byte, bit i
// for byte i, whatever the byte order of the processor.
#pragma once

#include <cstdint>

namespace crlfhex {

inline constexpr int chunk_size = 64;

inline constexpr unsigned char ctrl_z = 0x1a;

// What the line structure needs, and all that plain lines need.
struct line_masks {
    std::uint64_t line_feed;
    std::uint64_t carriage_return;
    std::uint64_t digit;
    std::uint64_t zero;
};

// What atoi() needs beyond that, asked for only when the lines are not plain.
struct value_masks {
    std::uint64_t blank;  // space, \t, \n, \v, \f, \r: what isspace() takes in the C locale
    std::uint64_t sign;   // + or -
    std::uint64_t minus;
    std::uint64_t ctrl_z;
};

// The characters atoi() skips before a number.
inline bool is_blank(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

inline bool is_digit(unsigned char c) {
    return c >= '0' && c <= '9';
}

}  // namespace crlfhex
