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
        for (crlfhex::fast_paths paths : crlfhex_test::every_path) {
            ASSERT_EQ(convert_in_pieces(input, {}, {paths}), reference_convert(input))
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

}  // namespace
