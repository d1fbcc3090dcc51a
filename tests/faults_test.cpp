// Failing, short and interrupted reads and writes, injected through the
// conversion's read and write functions: nothing may be lost, duplicated or
// reported as success.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "convert.h"
#include "support/fake_io.h"
#include "support/reference.h"

namespace {

using crlfhex_test::fake_input;
using crlfhex_test::fake_output;
using crlfhex_test::reference_convert;
using crlfhex_test::run_fake;

// Several blocks of everything the record cutter handles differently.
std::string multi_block_input() {
    std::mt19937 random(3);
    const char* const lines[] = {"7",  "42",  "105",          "",     "  -12",
                                 "+8", "abc", "123456789012", "0007", "1\r2"};
    std::string input;
    while (input.size() < 3 * crlfhex::read_block_size + 500) {
        input += lines[random() % std::size(lines)];
        input += random() % 3 == 0 ? "\r\n" : "\n";
    }
    return input;
}

const std::vector<std::size_t> uneven_reads = {crlfhex::read_block_size, 4093, 1, 65536, 10};

TEST(faults, a_failed_read_keeps_every_record_before_it) {
    const std::string input = multi_block_input();
    const std::string full = reference_convert(input);
    fake_input probe{input, uneven_reads};
    fake_output sink;
    run_fake(probe, sink);
    ASSERT_EQ(sink.data, full);

    for (int n = 1; n <= probe.calls; ++n) {
        fake_input in{input, uneven_reads};
        in.fail_at = n;
        fake_output out;
        crlfhex_test::fake_run run = run_fake(in, out);
        SCOPED_TRACE(testing::Message() << "read " << n << " fails");
        EXPECT_EQ(run.result.read_error, EIO);
        EXPECT_EQ(run.result.write_error, 0);
        // What was read before the failure: every record that ended in it
        // is written, and nothing of what came after.
        std::string delivered = input.substr(0, in.position);
        std::string through_last_line = delivered.substr(0, delivered.rfind('\n') + 1);
        EXPECT_TRUE(full.starts_with(run.output));
        EXPECT_TRUE(run.output.starts_with(reference_convert(through_last_line)));
        EXPECT_LE(run.output.size(), reference_convert(delivered).size());
        EXPECT_EQ(in.calls, n) << "no read after the failed one";
    }
}

TEST(faults, a_failed_write_stops_the_run) {
    const std::string input = multi_block_input();
    const std::string full = reference_convert(input);
    fake_input probe_in{input};
    fake_output probe{.max_write = 100000};
    run_fake(probe_in, probe);
    ASSERT_GT(probe.calls, 3);

    for (int n = 1; n <= probe.calls; ++n) {
        fake_input in{input};
        fake_output out{.max_write = 100000, .fail_at = n};
        crlfhex_test::fake_run run = run_fake(in, out);
        SCOPED_TRACE(testing::Message() << "write " << n << " fails");
        EXPECT_EQ(run.result.write_error, ENOSPC);
        EXPECT_EQ(run.result.read_error, 0);
        EXPECT_EQ(out.calls, n) << "no write after the failed one";
        std::size_t before = 0;
        for (int i = 0; i < n - 1; ++i) {
            before += probe.accepted[static_cast<std::size_t>(i)];
        }
        EXPECT_EQ(run.output, full.substr(0, before));
    }
}

TEST(faults, short_and_interrupted_calls_lose_nothing) {
    const std::string input = multi_block_input();
    const std::string full = reference_convert(input);
    struct scenario {
        const char* name;
        fake_input in;
        fake_output out;
    };
    scenario scenarios[] = {
        {"one byte a write", {input}, {.max_write = 1}},
        {"odd short writes", {input}, {.max_write = 4093}},
        {"every other write interrupted", {input}, {.interrupt_every = 2}},
        {"short and interrupted writes", {input}, {.max_write = 777, .interrupt_every = 3}},
        {"every other read interrupted", {input, uneven_reads, 0, EIO, 2}, {}},
    };
    for (scenario& s : scenarios) {
        crlfhex_test::fake_run run = run_fake(s.in, s.out);
        EXPECT_EQ(run.result.read_error, 0) << s.name;
        EXPECT_EQ(run.result.write_error, 0) << s.name;
        EXPECT_TRUE(run.output == full) << s.name;
    }
}

TEST(faults, nothing_is_read_after_a_ctrl_z) {
    // The second read would fail; the first ends the input at the Ctrl-Z.
    fake_input in{
        "7\n\x1a"
        "42\n",
        {3}};
    in.fail_at = 2;
    fake_output out;
    crlfhex_test::fake_run run = run_fake(in, out);
    EXPECT_EQ(run.result.read_error, 0);
    EXPECT_EQ(run.output, "0D0A37");
    EXPECT_EQ(in.calls, 1);
}

TEST(faults, a_write_that_accepts_nothing_is_an_error) {
    // Rather than a loop that never ends.
    struct zero_writer {
        static std::ptrdiff_t write(void*, const char*, std::size_t) { return 0; }
    };
    fake_input in{"7\n"};
    crlfhex::conversion_result r =
        crlfhex::convert_stream({crlfhex_test::fake_read, &in}, {zero_writer::write, nullptr});
    EXPECT_EQ(r.write_error, EIO);
}

}  // namespace
