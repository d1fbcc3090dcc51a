#include "record_cutter.h"

#include <bit>
#include <cstring>

#include "record_encoder.h"

namespace crlfhex {

namespace {

// What atoi() has seen of the record so far.
enum parse_phase : std::uint8_t {
    phase_blanks,  // only white space: a sign or a digit may still come
    phase_sign,    // a sign: only a digit may come
    phase_digits,  // inside the number
    phase_done,    // the number, if any, is over
};

constexpr unsigned char ctrl_z = 0x1a;

// The characters atoi() skips before a number, as isspace() in the C locale.
bool is_blank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

void start_record(record_cutter& s) {
    s.magnitude = 0;
    s.length = 0;
    s.phase = phase_blanks;
    s.negative = false;
}

// Adds one character, after the text-mode rules, to the record being read.
char* add_character(record_cutter& s, unsigned char c, char* out) {
    ++s.length;
    if (s.phase == phase_blanks) {
        if (is_digit(c)) {
            s.magnitude = c - '0';
            s.phase = phase_digits;
        } else if (c == '+' || c == '-') {
            s.negative = c == '-';
            s.phase = phase_sign;
        } else if (!is_blank(c)) {
            s.phase = phase_done;
        }
    } else if (s.phase != phase_done) {
        if (is_digit(c)) {
            // Nine characters hold at most 999999999: no overflow.
            s.magnitude = s.magnitude * 10 + (c - '0');
            s.phase = phase_digits;
        } else {
            s.phase = phase_done;
        }
    }
    if (c == '\n' || s.length == max_record_length) {
        std::int32_t value = static_cast<std::int32_t>(s.magnitude);
        out = encode_record(s.negative ? -value : value, out);
        start_record(s);
    }
    return out;
}

constexpr std::uint64_t every_byte(std::uint8_t b) { return 0x0101010101010101ull * b; }

// Puts the four bytes of `v` into the high halves of four 16-bit lanes and
// '3' into the low halves: in memory, "3" d0 "3" d1 "3" d2 "3" d3, which is
// the hexadecimal code of each digit character.
std::uint64_t interleave_with_3(std::uint64_t v) {
    v &= 0xffffffffull;
    v = (v | (v << 16)) & 0x0000ffff0000ffffull;
    v = (v | (v << 8)) & 0x00ff00ff00ff00ffull;
    return (v << 8) | 0x0033003300330033ull;
}

// The common record: up to seven digits and a line end, LF or CR LF. It
// needs no parsing: the output is the digits themselves, each after a '3',
// once the leading zeros are gone. Reads 9 bytes at `in`; returns how many
// it consumed, or 0 if the record is not of this kind.
std::size_t encode_plain_line(const char* in, char*& out) {
    if constexpr (std::endian::native != std::endian::little) {
        return 0;
    }
    std::uint64_t word;
    std::memcpy(&word, in, sizeof word);
    // Digits become 0..9; every other byte ends up with its top bit set.
    std::uint64_t values = word ^ every_byte('0');
    std::uint64_t non_digit =
        (((values & every_byte(0x7f)) + every_byte(0x76)) | values) & every_byte(0x80);
    if (non_digit == 0) {
        return 0;
    }
    unsigned digits = static_cast<unsigned>(std::countr_zero(non_digit)) / 8;
    if (digits == 0) {
        return 0;
    }
    std::size_t used;
    if (in[digits] == '\n') {
        used = digits + 1;
    } else if (in[digits] == '\r' && in[digits + 1] == '\n') {
        used = digits + 2;
    } else {
        return 0;
    }
    // Leading zeros go, but the last digit always stays.
    std::uint64_t digit_values = values & ((1ull << (8 * digits)) - 1);
    unsigned zeros =
        static_cast<unsigned>(std::countr_zero(digit_values | (1ull << (8 * (digits - 1))))) / 8;
    std::uint64_t kept = word >> (8 * zeros);
    std::uint64_t low = interleave_with_3(kept);
    std::uint64_t high = interleave_with_3(kept >> 32);
    // Always 20 bytes, fewer of them kept: one store per piece, no loop.
    std::memcpy(out, "0D0A", 4);
    std::memcpy(out + 4, &low, 8);
    std::memcpy(out + 12, &high, 8);
    out += 4 + 2 * (digits - zeros);
    return used;
}

// encode_plain_line() looks at up to this many bytes.
constexpr std::ptrdiff_t plain_line_lookahead = 9;

}  // namespace

record_cutter make_record_cutter() {
    record_cutter s{};
    start_record(s);
    return s;
}

bool cut_records(record_cutter& s, const char* data, std::size_t size, output_buffer& buffer) {
    const char* in = data;
    const char* end = data + size;
    char* out = buffer.cursor;
    while (in != end) {
        if (out > buffer.limit) {
            buffer.cursor = out;
            if (!flush_output(buffer)) {
                return false;
            }
            out = buffer.cursor;
        }
        if (s.length == 0 && !s.pending_cr && !s.general_only) {
            std::size_t used = 0;
            while (end - in >= plain_line_lookahead && out <= buffer.limit &&
                   (used = encode_plain_line(in, out)) != 0) {
                in += used;
            }
            if (used != 0 || in == end) {
                continue;
            }
        }

        // The general path, one byte at a time, until the record is done.
        unsigned char c = static_cast<unsigned char>(*in++);
        if (s.pending_cr) {
            s.pending_cr = false;
            if (c == '\n') {
                out = add_character(s, '\n', out);
                continue;
            }
            out = add_character(s, '\r', out);
        }
        if (c == ctrl_z) {
            s.ended = true;
            break;
        }
        if (c == '\r') {
            s.pending_cr = true;
            continue;
        }
        out = add_character(s, c, out);
    }
    buffer.cursor = out;
    return true;
}

bool finish_records(record_cutter& s, output_buffer& buffer) {
    if (buffer.cursor > buffer.limit && !flush_output(buffer)) {
        return false;
    }
    if (s.pending_cr) {
        s.pending_cr = false;
        buffer.cursor = add_character(s, '\r', buffer.cursor);
    }
    if (s.length != 0) {
        std::int32_t value = static_cast<std::int32_t>(s.magnitude);
        buffer.cursor = encode_record(s.negative ? -value : value, buffer.cursor);
        start_record(s);
    }
    return true;
}

}  // namespace crlfhex
