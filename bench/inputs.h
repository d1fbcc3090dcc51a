// The benchmark inputs, made from a fixed seed so that every run and every
// machine measures the same bytes.
#pragma once

#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <utility>

namespace crlfhex_bench {

enum class input_kind {
    lf,        // a: numbers 0..999, one a line, LF line ends
    crlf,      // b: the same with CR LF line ends
    mixed,     // c: everything a hand-written file holds, see append_mixed_line
    negative,  // d: negatives of 1 to 5 digits, CR LF line ends
    digits,    // e: lines of 9 to 40 digits, each cut into several records
    line,      // f: digits and no line end at all
    plain,     // g: plain lines of 4 to 8 characters, see append_plain_lines
};

inline constexpr std::pair<std::string_view, input_kind> kind_names[] = {
    {"lf", input_kind::lf},         {"crlf", input_kind::crlf},
    {"mixed", input_kind::mixed},   {"negative", input_kind::negative},
    {"digits", input_kind::digits}, {"line", input_kind::line},
    {"plain", input_kind::plain},
};

inline bool parse_kind(std::string_view name, input_kind& kind) {
    for (const auto& [n, k] : kind_names) {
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

inline void append_number(std::string& out, unsigned long long value) {
    char digits[24];
    int n = std::snprintf(digits, sizeof digits, "%llu", value);
    out.append(digits, static_cast<std::size_t>(n));
}

// A number of exactly `count` digits, without a leading zero.
inline void append_digits(std::string& out, std::size_t count, std::mt19937_64& random) {
    out += static_cast<char>('1' + random() % 9);
    for (std::size_t i = 1; i < count; ++i) {
        out += static_cast<char>('0' + random() % 10);
    }
}

inline void append_sign(std::string& out, std::mt19937_64& random) {
    out += random() % 2 == 0 ? '-' : '+';
}

// One line of the mixed input, line end included. Numbers of up to 12 digits
// cross the 9-character record limit and overflow what atoi can hold; the
// words stop atoi part way or at once. There is never a Ctrl-Z, which would
// end the input.
inline void append_mixed_line(std::string& out, std::mt19937_64& random) {
    static constexpr std::string_view words[] = {
        "12abc", "1e3", "0x1f", "--5", "+-3", "-+7", "abc", "- 4", "3.14", "7,5", "+", "-",
    };
    switch (random() % 10) {
        case 0:
            // A blank line: empty, or white space alone.
            out.append(random() % 3, random() % 2 == 0 ? ' ' : '\t');
            break;
        case 1:
            append_sign(out, random);
            append_digits(out, 1 + random() % 12, random);
            break;
        case 2:
            out.append(1 + random() % 5, ' ');
            if (random() % 2 == 0) {
                append_sign(out, random);
            }
            append_digits(out, 1 + random() % 6, random);
            break;
        case 3:
            out += '\t';
            append_digits(out, 1 + random() % 4, random);
            break;
        case 4:
            append_digits(out, 1 + random() % 4, random);
            out.append(1 + random() % 3, random() % 2 == 0 ? ' ' : '\t');
            break;
        case 5:
            out += words[random() % std::size(words)];
            break;
        case 6:
            if (random() % 2 == 0) {
                out += '-';
            }
            out.append(1 + random() % 4, '0');
            append_digits(out, 1 + random() % 4, random);
            break;
        default:
            append_digits(out, 1 + random() % 12, random);
            break;
    }
    // A few lone CRs inside lines: ordinary characters, never a line end.
    if (random() % 50 == 0) {
        out += '\r';
        append_digits(out, 1 + random() % 3, random);
    }
    out += random() % 2 == 0 ? "\r\n" : "\n";
}

// 500 lines of 4 to 8 characters, each a number without a leading zero, in
// one of four forms at random: LF, LF with a minus before one number in two
// (of 3 to 7 digits then), CR LF, and CR LF with minuses; so that each form
// of a run of plain lines meets lines of eight characters, the longest it
// takes. Classes a, b and d have lines of at most six.
inline void append_plain_lines(std::string& out, std::mt19937_64& random) {
    const auto form = random() % 4;
    const bool crlf = form >= 2;
    const bool minus = form % 2 != 0;
    for (int i = 0; i < 500; ++i) {
        std::size_t characters = 4 + random() % 5;
        if (minus && random() % 2 == 0) {
            out += '-';
            --characters;
        }
        append_digits(out, characters, random);
        out += crlf ? "\r\n" : "\n";
    }
}

// Appends whole lines (or, for `line`, digits) until `out` holds at least
// `size` bytes.
inline void append_input(std::string& out, input_kind kind, std::size_t size,
                         std::mt19937_64& random) {
    while (out.size() < size) {
        switch (kind) {
            case input_kind::lf:
            case input_kind::crlf:
                append_number(out, random() % 1000);
                out += kind == input_kind::lf ? "\n" : "\r\n";
                break;
            case input_kind::mixed:
                append_mixed_line(out, random);
                break;
            case input_kind::negative:
                out += '-';
                append_digits(out, 1 + random() % 5, random);
                out += "\r\n";
                break;
            case input_kind::digits:
                for (std::size_t n = 9 + random() % 32; n != 0; --n) {
                    out += static_cast<char>('0' + random() % 10);
                }
                out += '\n';
                break;
            case input_kind::line:
                out += static_cast<char>('0' + random() % 10);
                break;
            case input_kind::plain:
                append_plain_lines(out, random);
                break;
        }
    }
}

}  // namespace crlfhex_bench
