// The benchmark inputs, made from a fixed seed so that every run and every
// machine measures the same bytes.
#pragma once

#include <cstdio>
#include <random>
#include <string>
#include <string_view>

namespace crlfhex_bench {

enum class input_kind {
    lf,     // numbers 0..999, one a line, LF line ends
    crlf,   // the same with CR LF line ends
    mixed,  // signs, blanks, empty lines, lines of 1 to 20 characters, junk
    line,   // digits and no line end at all
};

inline bool parse_kind(std::string_view name, input_kind& kind) {
    const std::pair<std::string_view, input_kind> names[] = {{"lf", input_kind::lf},
                                                             {"crlf", input_kind::crlf},
                                                             {"mixed", input_kind::mixed},
                                                             {"line", input_kind::line}};
    for (const auto& [n, k] : names) {
        if (n == name) {
            kind = k;
            return true;
        }
    }
    return false;
}

inline std::mt19937_64 make_random() {
    return std::mt19937_64(20261222);
}

inline void append_number(std::string& out, unsigned value) {
    char digits[16];
    int n = std::snprintf(digits, sizeof digits, "%u", value);
    out.append(digits, static_cast<std::size_t>(n));
}

// No Ctrl-Z, which would end the input.
inline void append_mixed_line(std::string& out, std::mt19937_64& random) {
    static const char junk[] = "abcxyz.,;:!?#*/\\\"'()[]{}\t\x7f\x80\xff\r";
    switch (random() % 8) {
        case 0:
            break;  // an empty line
        case 1:
            out += random() % 2 == 0 ? '-' : '+';
            append_number(out, static_cast<unsigned>(random() % 100000));
            break;
        case 2:
            out.append(random() % 6, ' ');
            append_number(out, static_cast<unsigned>(random() % 1000));
            break;
        case 3:
            for (std::size_t n = 1 + random() % 20; n != 0; --n) {
                out += junk[random() % (sizeof junk - 1)];
            }
            break;
        case 4:
            for (std::size_t n = 1 + random() % 20; n != 0; --n) {
                out += static_cast<char>('0' + random() % 10);
            }
            break;
        default:
            append_number(out, static_cast<unsigned>(random() % 1000));
            break;
    }
    out += random() % 4 == 0 ? "\r\n" : "\n";
}

// Appends whole lines (or, for `line`, digits) until `out` holds at least
// `size` bytes.
inline void append_input(std::string& out, input_kind kind, std::size_t size,
                         std::mt19937_64& random) {
    while (out.size() < size) {
        switch (kind) {
            case input_kind::lf:
            case input_kind::crlf:
                append_number(out, static_cast<unsigned>(random() % 1000));
                out += kind == input_kind::lf ? "\n" : "\r\n";
                break;
            case input_kind::mixed:
                append_mixed_line(out, random);
                break;
            case input_kind::line:
                out += static_cast<char>('0' + random() % 10);
                break;
        }
    }
}

}  // namespace crlfhex_bench
