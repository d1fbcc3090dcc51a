// The size of the output's writes, chosen for where they go.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "convert.h"
#include "support/fake_io.h"
#include "support/reference.h"

namespace {

// Each input runs through a fake output that keeps the size of every successful write, and the
// largest is held against output_block_size. Larger writes are expected only where the output is a
// growing file and the input is big or of unknown size.
TEST(output_size, a_growing_file_takes_large_writes_and_nothing_else_does) {
    // Output enough for a few of the largest writes.
    std::string large;
    // 300,000 lines of four characters make exactly the 1,200,000 bytes stated in the table. Each
    // line becomes ten characters, 0D0A313233, so the output is 3,000,000 long.
    while (large.size() < 1'200'000) {
        large += "123\n";
    }
    // Each bare line feed is a record of value 0, written 0D0A30, so 1000 bytes give 6000.
    const std::string small(1000, '\n');
    const std::string large_output = crlfhex_test::reference_convert(large);
    const std::string small_output = crlfhex_test::reference_convert(small);
    struct example {
        const char* name;
        const std::string& input;
        long long size;  // as the system reports it
        crlfhex::output_kind output;
        bool large_writes;
    };
    const example examples[] = {
        {"a large file to a growing file", large, 1'200'000, crlfhex::output_kind::growing_file,
         true},
        {"input of unknown size to a growing file", large, -1, crlfhex::output_kind::growing_file,
         true},
        {"a large file to a pipe, a device or over a file", large, 1'200'000,
         crlfhex::output_kind::other, false},
        {"a small file to a growing file", small, 1000, crlfhex::output_kind::growing_file, false},
    };
    for (const example& e : examples) {
        const crlfhex::conversion_options options =
            crlfhex::options_for_input_size(e.size, 4096, e.output);
        crlfhex_test::fake_input in{e.input};
        crlfhex_test::fake_output out;
        crlfhex_test::fake_run run = crlfhex_test::run_fake(in, out, options);
        // The member is a reference, so its address tells which input this is. Comparing inside
        // EXPECT_TRUE keeps a mismatch from printing megabytes.
        EXPECT_TRUE(run.output == (&e.input == &large ? large_output : small_output)) << e.name;
        const std::size_t largest = *std::max_element(out.accepted.begin(), out.accepted.end());
        if (e.large_writes) {
            EXPECT_GT(largest, crlfhex::output_block_size) << e.name;
        } else {
            EXPECT_LE(largest, crlfhex::output_block_size) << e.name;
        }
        if (e.size >= 0 && e.size < 4096) {
            // However large a file's writes, a small input needs no such buffer.
            EXPECT_LT(options.read_size + options.output_size, std::size_t{64} * 1024) << e.name;
        }
    }
}

}  // namespace
