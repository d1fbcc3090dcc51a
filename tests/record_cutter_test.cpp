#include "record_cutter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_io.h"
#include "support/reference.h"

namespace {

using crlfhex_test::convert_in_pieces;
using crlfhex_test::reference_encode_all;

struct record_case {
    std::string input;
    std::vector<int> values;
};

const std::vector<record_case>& record_cases() {
    using namespace std::string_literals;
    // More lines than a chunk holds, for what must not follow a Ctrl-Z.
    static const std::string sixty_lines = [] {
        std::string lines;
        for (int i = 0; i < 60; ++i) {
            lines += "5\n";
        }
        return lines;
    }();
    static const std::vector<record_case> cases = {
        {"", {}},
        {"7\n42\n105\n", {7, 42, 105}},
        {"7\r\n42\r\n105\r\n", {7, 42, 105}},
        {"7\n42\n105", {7, 42, 105}},
        {"5\n\n", {5, 0}},
        {"\n", {0}},
        {"  42\n+7\n-3\n12ab\nabc\n", {42, 7, -3, 12, 0}},
        {" \t\v\f-42\n", {-42}},
        {"-0\n+-5\n- 5\n--1\n", {0, 0, 0, 0}},
        {"0\n000\n00042\n007\r\n", {0, 0, 42, 7}},
        {"007\n0042\n00000001\n10\n", {7, 42, 1, 10}},
        // A line of nine characters leaves its line feed to a record of its
        // own; a longer line is cut every nine characters.
        {"123456789\n", {123456789, 0}},
        {"1234567895\n", {123456789, 5}},
        {"-12345678\n", {-12345678, 0}},
        {"999999999", {999999999}},
        {std::string(20, ' ') + "5\n", {0, 0, 5}},
        {"12345678\r\n", {12345678}},
        {"12345678\n", {12345678}},
        {"1234567\r\n", {1234567}},
        // A CR without an LF after it is an ordinary character.
        {"7\r42\r105\r", {7}},
        {"\r", {0}},
        {"\r\r\n", {0}},
        {"1\r\r\n2\n", {1, 2}},
        {"12345678\r", {12345678}},
        {"123456789\r\n", {123456789, 0}},
        {"12345678\r\r\n", {12345678, 0}},
        // Ctrl-Z ends the input; a CR just before it is still a character.
        {"1\n\x1a"
         "2\n",
         {1}},
        {"1\x1a"
         "2\n",
         {1}},
        {"\x1a", {}},
        {"4\r\x1a", {4}},
        // At each place of a record, the ninth too, where a long line is cut.
        {"\x1a" + sixty_lines, {}},
        {"1\x1a" + sixty_lines, {1}},
        {"12\x1a" + sixty_lines, {12}},
        {"123\x1a" + sixty_lines, {123}},
        {"1234\x1a" + sixty_lines, {1234}},
        {"12345\x1a" + sixty_lines, {12345}},
        {"123456\x1a" + sixty_lines, {123456}},
        {"1234567\x1a" + sixty_lines, {1234567}},
        {"12345678\x1a" + sixty_lines, {12345678}},
        {"123456789\x1a" + sixty_lines, {123456789}},
        // NUL and bytes above 0x7F are characters like any other.
        {"4\0"
         "2\n"s,
         {4}},
        {"\0"
         "42\n"s,
         {0}},
        {"\x80"
         "5\n\xff\n",
         {0, 0}},
        {"5\x80\n", {5}},
    };
    return cases;
}

std::string show(const std::string& bytes) {
    std::string shown;
    for (unsigned char c : bytes) {
        char hex[5];
        std::snprintf(hex, sizeof hex, c >= 0x20 && c < 0x7f ? "%c" : "\\x%02x", c);
        shown += hex;
    }
    return shown;
}

TEST(record_cutter, reference_agrees_with_the_expected_records) {
    for (const record_case& c : record_cases()) {
        EXPECT_EQ(crlfhex_test::reference_values(c.input), c.values) << show(c.input);
    }
}

TEST(record_cutter, cuts_whole_input) {
    for (crlfhex::fast_paths paths : crlfhex_test::every_path) {
        for (const record_case& c : record_cases()) {
            EXPECT_EQ(convert_in_pieces(c.input, {}, {paths}), reference_encode_all(c.values))
                << show(c.input) << " on the " << crlfhex_test::path_name(paths);
        }
    }
}

TEST(record_cutter, cuts_input_split_anywhere) {
    // Every piece size from 1 up splits every CR LF pair, record and number
    // of the cases somewhere; the uneven cycle shifts the splits around.
    std::vector<std::vector<std::size_t>> splits;
    for (std::size_t n = 1; n <= 12; ++n) {
        splits.push_back({n});
    }
    splits.push_back({1, 2, 3, 5, 8, 13});
    splits.push_back({9, 1});
    splits.push_back({20, 7, 64});
    splits.push_back({});
    for (const record_case& c : record_cases()) {
        // Repeated, the case also sits behind lines the fast path takes, so
        // that the hand-over between the two paths is crossed in all places.
        std::string input =
            "1\n22\r\n333\n" + c.input + "\n" + c.input + "\n4444\n" + std::string(40, '\n');
        std::string expected = crlfhex_test::reference_convert(input);
        for (const auto& sizes : splits) {
            for (crlfhex::fast_paths paths : crlfhex_test::every_path) {
                ASSERT_EQ(convert_in_pieces(input, sizes, {paths}), expected)
                    << show(input) << " in pieces of "
                    << (sizes.empty() ? std::string("any size") : std::to_string(sizes[0]) + "...")
                    << " on the " << crlfhex_test::path_name(paths);
            }
        }
    }
}

// `probe` with plain number lines before and after it, over 100 bytes each,
// so that the chunk and record kernels take it rather than the general
// path. `shift` moves it within a chunk.
std::string among_plain_lines(const std::string& probe, std::size_t shift, const char* line_end) {
    std::string lines = std::string("12345678").substr(0, 1 + shift % 8) + line_end;
    for (std::size_t i = 0; i < shift / 8; ++i) {
        lines += std::string("9") + line_end;
    }
    std::string context;
    for (int n = 1; context.size() < 100; n = n * 7 % 100003) {
        context += std::to_string(n) + line_end;
    }
    return lines + context + probe + line_end + context;
}

TEST(record_cutter, cuts_each_case_among_plain_lines) {
    for (const char* line_end : {"\n", "\r\n"}) {
        for (std::size_t shift = 0; shift < 32; ++shift) {
            for (const record_case& c : record_cases()) {
                std::string input = among_plain_lines(c.input, shift, line_end);
                std::string expected = crlfhex_test::reference_convert(input);
                for (crlfhex::fast_paths paths : crlfhex_test::every_path) {
                    ASSERT_EQ(convert_in_pieces(input, {}, {paths}), expected)
                        << show(input) << " on the " << crlfhex_test::path_name(paths);
                }
            }
        }
    }
}

TEST(record_cutter, skips_only_the_blanks_of_atoi_before_a_number) {
    // Space, \t, \n, \v, \f and \r are white space; every other byte ends
    // the number before it has begun.
    for (int byte = 0; byte < 256; ++byte) {
        const std::string probe = std::string(1, static_cast<char>(byte)) + "5";
        const std::string inputs[] = {probe + "\n", among_plain_lines(probe, 0, "\n"),
                                      among_plain_lines(probe, 3, "\r\n")};
        for (const std::string& input : inputs) {
            std::string expected = crlfhex_test::reference_convert(input);
            for (crlfhex::fast_paths paths : crlfhex_test::every_path) {
                EXPECT_EQ(convert_in_pieces(input, {}, {paths}), expected)
                    << "byte " << byte << " in " << show(input) << " on the "
                    << crlfhex_test::path_name(paths);
            }
        }
    }
}

TEST(record_cutter, carries_a_pending_cr_over_the_end_of_a_block) {
    // The CR is the last byte of one read and the LF the first of the next.
    EXPECT_EQ(convert_in_pieces("42\r\n7\n", {3}), "0D0A34320D0A37");
    // A CR that ends the file stays a character of the last record.
    EXPECT_EQ(convert_in_pieces("42\r", {3}), "0D0A3432");
}

}  // namespace
