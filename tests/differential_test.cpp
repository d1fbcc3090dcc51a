// The streaming converter against the fgets()/atoi() reference on inputs
// large enough to cross the block boundaries of the reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "convert.h"
#include "support/fake_io.h"
#include "support/reference.h"
#include "support/scratch.h"

namespace {

using crlfhex_test::convert_in_pieces;
using crlfhex_test::reference_convert;

// Mostly plain number lines, which the fast path takes, mixed with all that
// sends it back to the general one.
std::string random_input(std::mt19937_64& random, std::size_t size) {
    using namespace std::string_view_literals;
    static const std::string_view pieces[] = {
        "\n"sv, "\r\n"sv, "\r\n"sv, "\r"sv,   " "sv,      "\t"sv, "+"sv,  "-"sv,
        "x"sv,  "\0"sv,   "\xe9"sv, "\n\n"sv, "\r\r\n"sv, "0"sv,  "00"sv,
    };
    std::string input;
    std::uniform_int_distribution<int> choice(0, 99);
    while (input.size() < size) {
        int kind = choice(random);
        if (kind < 60) {
            // A number of 1 to 12 digits, so also longer than a record.
            int digits = 1 + static_cast<int>(random() % (kind < 50 ? 4 : 12));
            for (int i = 0; i < digits; ++i) {
                input += static_cast<char>('0' + random() % 10);
            }
            input += kind % 3 == 0 ? "\r\n" : "\n";
        } else if (kind < 62) {
            input.append(random() % 30, ' ');
        } else {
            input += pieces[random() % std::size(pieces)];
        }
    }
    return input;
}

TEST(differential, random_inputs_across_block_boundaries) {
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        std::mt19937_64 random(seed);
        std::string input = random_input(random, 2 * crlfhex::read_block_size + 1000);
        // Some inputs end early at a Ctrl-Z past the first block.
        if (seed % 3 == 0) {
            input[crlfhex::read_block_size + seed * 7] = '\x1a';
        }
        std::string expected = reference_convert(input);
        std::vector<std::size_t> sizes;
        for (int i = 0; i < 50; ++i) {
            sizes.push_back(1 + random() % 5000);
        }
        for (crlfhex::fast_paths paths : crlfhex_test::every_path) {
            SCOPED_TRACE(testing::Message()
                         << "seed " << seed << ", " << crlfhex_test::path_name(paths));
            ASSERT_EQ(convert_in_pieces(input, {}, {paths}), expected);
            ASSERT_EQ(convert_in_pieces(input, sizes, {paths}), expected);
        }
    }
}

TEST(differential, plain_lines_straddle_the_block_boundary_at_every_offset) {
    // The fast path must hand a line cut by the end of a block to the
    // general one, and take over again at the next line.
    for (std::size_t offset = 0; offset < 12; ++offset) {
        std::string input(offset, '7');
        input += '\n';
        while (input.size() < crlfhex::read_block_size + 64) {
            input += offset % 2 == 0 ? "123\n" : "4567\r\n";
        }
        const std::string expected = reference_convert(input);
        for (crlfhex::fast_paths paths : crlfhex_test::every_path) {
            ASSERT_EQ(convert_in_pieces(input, {}, {paths}), expected)
                << "offset " << offset << ", " << crlfhex_test::path_name(paths);
        }
    }
}

TEST(differential, long_runs_of_digits_with_zeros_anywhere) {
    // Lines far longer than a record, some without an end: the records are
    // cut every nine digits, and any of them may start with zeros or be
    // zeros alone.
    std::mt19937_64 random(9);
    for (int round = 0; round < 40; ++round) {
        std::string input;
        while (input.size() < 3000) {
            std::size_t length = 1 + random() % 300;
            // From no zeros at all to zeros nearly everywhere.
            unsigned zero_percent = static_cast<unsigned>(round % 5) * 25;
            for (std::size_t i = 0; i < length; ++i) {
                input +=
                    random() % 100 < zero_percent ? '0' : static_cast<char>('1' + random() % 9);
            }
            if (random() % 4 != 0) {
                input += random() % 2 == 0 ? "\n" : "\r\n";
            }
        }
        const std::string expected = reference_convert(input);
        for (crlfhex::fast_paths paths : crlfhex_test::every_path) {
            for (std::vector<std::size_t> sizes : {std::vector<std::size_t>{}, {1000, 7, 333}}) {
                ASSERT_EQ(convert_in_pieces(input, sizes, {paths}), expected)
                    << "round " << round << ", " << crlfhex_test::path_name(paths);
            }
        }
    }
}

TEST(differential, the_reference_cuts_records_as_fgets_does) {
    // The reference writes the bounded line read out by hand; the C
    // library's own fgets(), over a file of the same text, is the judge.
    std::mt19937_64 random(11);
    const std::string inputs[] = {
        random_input(random, 20000),
        std::string("\0\0\0\n4\0"
                    "2\n",
                    8),
        std::string(30, ' ') + "5",
        "123456789\n1234567890\n12345678",
    };
    crlfhex_test::scratch_dir dir;
    for (const std::string& input : inputs) {
        const std::string text = crlfhex_test::reference_text_mode(input);
        dir.write("text", text);
        std::FILE* file = std::fopen((dir.path / "text").string().c_str(), "rb");
        ASSERT_NE(file, nullptr);
        std::vector<int> values;
        char record[10];
        while (std::fgets(record, sizeof record, file) != nullptr) {
            values.push_back(std::atoi(record));
        }
        std::fclose(file);
        EXPECT_EQ(crlfhex_test::reference_values(input), values) << input.substr(0, 40);
    }
}

// Plain lines, a minus on some unless `minus` is false, filling `size`
// bytes: the kernels take them by their plain path. CR LF lines are 3 or 4
// bytes long, which makes any size but 1, 2 and 5; LF lines 2 or 3, any
// size but 1.
std::string plain_lines_of(std::size_t size, bool crlf, bool minus = true) {
    const std::string_view shorter = crlf ? "7\r\n" : "5\n";
    const std::string_view longer = minus ? (crlf ? "-7\r\n" : "-7\n") : (crlf ? "17\r\n" : "17\n");
    std::size_t longer_lines = 0;
    while ((size - longer_lines * longer.size()) % shorter.size() != 0) {
        ++longer_lines;
    }
    std::string filler;
    for (std::size_t i = 0; i < longer_lines; ++i) {
        filler += longer;
    }
    while (filler.size() < size) {
        filler += shorter;
    }
    return filler;
}

TEST(differential, lines_with_a_minus_among_plain_ones_at_every_place_in_a_chunk) {
    // Lines that begin with a minus take the kernels' plain path when a minus
    // and one to seven digits, the first not 0, are all the line holds. Each
    // case comes after a filler of plain lines, so that it starts anywhere
    // from the first byte of a chunk (offset 0) to its last (63) and past
    // it, and before more of them, or at the end of the input.
    struct signed_case {
        std::string_view line;
        bool at_the_end;
    };
    const signed_case cases[] = {
        {"-\n", false},
        {"--1\n", false},
        {"-0\n", false},
        {"-012\n", false},
        {"- 1\n", false},
        {"+5\n", false},
        {"-1234567\n", false},
        {"-9\r\n", false},
        {"-12345678\n", false},
        {"-123456789\n", false},
        {"-12345678", true},
        {"-", true},
        {"-10000000\r\n", false},
        {"-\r\n", false},
        {"7-\n", false},
        {"7-1\n", false},
        // Minuses and digits alone for longer than a chunk, with no line end.
        {"-1-1-1-1-1-1-1-1-1-1-1-1-1-1-1-1-1-1-1-1-1-1-1-1-1-1-1-1-1-1-1-1-1-1-1\n", false},
    };
    for (const signed_case& c : cases) {
        for (bool crlf : {false, true}) {
            for (std::size_t offset = 0; offset <= 3 * 64 / 2; ++offset) {
                // A CR LF filler is made of lines of three and four bytes.
                if ((crlf && (offset == 1 || offset == 2 || offset == 5)) ||
                    (!crlf && offset == 1)) {
                    continue;
                }
                std::string input = plain_lines_of(offset, crlf);
                ASSERT_EQ(input.size(), offset);
                input += c.line;
                if (!c.at_the_end) {
                    while (input.size() < offset + 200) {
                        input += crlf ? "-31\r\n" : "-31\n";
                    }
                }
                const std::string expected = reference_convert(input);
                for (crlfhex::fast_paths paths : crlfhex_test::every_path) {
                    ASSERT_EQ(convert_in_pieces(input, {}, {paths}), expected)
                        << "\"" << c.line << "\" at offset " << offset << (crlf ? ", CR LF" : "")
                        << ", " << crlfhex_test::path_name(paths);
                }
            }
        }
    }
}

TEST(differential, records_written_at_once_wherever_a_chunk_puts_them) {
    // Where a kernel writes a chunk's texts at once (AVX-512), each eight
    // bytes of the chunk give one 64-byte vector of text: each case comes
    // after a filler that starts it anywhere in a chunk, so that its text
    // may cross from one vector to the next, or from a chunk to the next,
    // and fill a vector densely (empty lines, minuses) or leave it empty
    // (blanks); then more lines, or the end of the input.
    struct written_case {
        std::string_view line;
        bool at_the_end;
    };
    const written_case cases[] = {
        {"123456789012\n", false},  // cut, its texts nine bytes and three
        {"-12345678\n", false},     // a minus and the most digits it may have
        {"  -000123\r\n", false},   // blanks and zeros before a minus's digits
        {"        7\n", false},     // eight bytes of no text
        {"abcdefgh\n", false},      // a value of 0 at a line feed
        {"x\n", false},             // and after a byte that is no digit
        {"-0\n", false},            // a minus with no text of its own
        {"+00\r\n", false},         // leading zeros alone
        {"-\n", false},             // a minus and nothing
        {"0000000000\n", false},    // nine zeros cut, then a zero and its line feed
        {"-7", true},               // the end of the input, with no line end
        {"         ", true},        // nine blanks: a value of 0 at a blank
    };
    const std::string_view fillers[] = {"\n", "-1\n", " "};
    for (std::string_view filler : fillers) {
        for (const written_case& c : cases) {
            for (std::size_t offset = 0; offset < 64 + 8; ++offset) {
                std::string input;
                while (input.size() < offset) {
                    input += filler;
                }
                input.resize(offset);
                input += c.line;
                if (!c.at_the_end) {
                    while (input.size() < offset + 160) {
                        input += " 1\n-22\n";
                    }
                }
                const std::string expected = reference_convert(input);
                for (crlfhex::fast_paths paths : crlfhex_test::every_path) {
                    ASSERT_EQ(convert_in_pieces(input, {}, {paths}), expected)
                        << "\"" << c.line << "\" at offset " << offset << " after \"" << filler
                        << "\", " << crlfhex_test::path_name(paths);
                }
            }
        }
    }
}

TEST(differential, runs_of_plain_lines_hand_on_a_line_cut_by_a_chunk_wherever_it_is_cut) {
    // The kernels take chunk after chunk of plain lines at a fixed step, and
    // check a line cut by a chunk's end across it. Each case comes after two
    // chunks and more of plain lines, so that it starts anywhere in a chunk
    // and may be cut anywhere, in a run of lines with or without a minus,
    // and before more of them, or at the end of the input.
    struct cut_case {
        std::string_view line;
        bool at_the_end;
    };
    const cut_case cases[] = {
        {"12345678\n", false},  {"123456789\n", false}, {"-1234567\n", false},
        {"-12345678\n", false}, {"0\n", false},         {"01\n", false},
        {"00\n", false},        {"\n", false},          {"-0\n", false},
        {"-\n", false},         {"7-\n", false},        {"7\r\n", false},
        {"7\n", false},         {"7\r7\n", false},      {"\r\n", false},
        {"x\n", false},         {"1234567", true},      {"0", true},
        {"7\r", true},
    };
    for (const cut_case& c : cases) {
        for (bool crlf : {false, true}) {
            for (bool minus : {false, true}) {
                for (std::size_t offset = 128; offset < 128 + 64 + 12; ++offset) {
                    std::string input = plain_lines_of(offset, crlf, minus);
                    ASSERT_EQ(input.size(), offset);
                    input += c.line;
                    if (!c.at_the_end) {
                        while (input.size() < offset + 200) {
                            input += minus ? "-31" : "31";
                            input += crlf ? "\r\n" : "\n";
                        }
                    }
                    const std::string expected = reference_convert(input);
                    for (crlfhex::fast_paths paths : crlfhex_test::every_path) {
                        ASSERT_EQ(convert_in_pieces(input, {}, {paths}), expected)
                            << "\"" << c.line << "\" at offset " << offset
                            << (crlf ? ", CR LF" : "") << (minus ? ", minuses" : "") << ", "
                            << crlfhex_test::path_name(paths);
                    }
                }
            }
        }
    }
}

}  // namespace
