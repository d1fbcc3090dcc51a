// Failing, short and interrupted reads and writes, injected through the
// conversion's read and write functions: nothing may be lost, duplicated or
// reported as success.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "convert.h"
#include "output.h"
#include "record_cutter.h"
#include "support/fake_io.h"
#include "support/reference.h"

namespace {

// What NFS and disk quotas say, at the latest at the close. Windows has no
// errno of its own for it: a full quota is a full disk there.
#ifdef EDQUOT
constexpr int over_quota = EDQUOT;
#else
constexpr int over_quota = ENOSPC;
#endif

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
        const std::string complete = reference_convert(through_last_line);
        EXPECT_EQ(run.output, full.substr(0, run.output.size()));
        EXPECT_EQ(run.output.substr(0, complete.size()), complete);
        EXPECT_LE(run.output.size(), reference_convert(delivered).size());
        EXPECT_EQ(in.calls, n) << "no read after the failed one";
    }
}

TEST(faults, a_failed_write_stops_the_run) {
    const std::string input = multi_block_input();
    const std::string full = reference_convert(input);
    fake_input probe_in{input, uneven_reads};
    fake_output probe{.max_write = 100000};
    run_fake(probe_in, probe);
    ASSERT_GT(probe.calls, 3);

    for (int n = 1; n <= probe.calls; ++n) {
        fake_input in{input, uneven_reads};
        fake_output out{.max_write = 100000, .fail_at = n, .input = &in};
        crlfhex_test::fake_run run = run_fake(in, out);
        SCOPED_TRACE(testing::Message() << "write " << n << " fails");
        EXPECT_EQ(run.result.write_error, ENOSPC);
        EXPECT_EQ(run.result.read_error, 0);
        EXPECT_EQ(out.calls, n) << "no write after the failed one";
        // A FIFO whose writer keeps writing would otherwise keep the run
        // alive for ever.
        EXPECT_EQ(in.calls, out.reads_at_failure) << "no read after the failed write";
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
        EXPECT_EQ(run.output, full) << s.name;
    }
}

TEST(faults, a_failed_call_reports_its_own_errno) {
    // Small buffers, so that reads and writes come before the last ones.
    std::string input;
    for (int i = 0; i < 2000; ++i) {
        input += std::to_string(i) + "\n";
    }
    const crlfhex::conversion_options small{.read_size = 100, .output_size = 1025};
    fake_input probe_in{input};
    fake_output probe_out;
    run_fake(probe_in, probe_out, small);
    ASSERT_GT(probe_in.calls, 5);
    ASSERT_GT(probe_out.calls, 5);

    struct failure {
        int injected;
        int reported;
    };
    // The last: a failure that left no errno must still be one.
    const failure failures[] = {{EIO, EIO},
                                {ENXIO, ENXIO},
                                {EACCES, EACCES},
                                {EISDIR, EISDIR},
                                {EBADF, EBADF},
                                {EINVAL, EINVAL},
                                {EFAULT, EFAULT},
                                {ENOMEM, ENOMEM},
                                {EAGAIN, EAGAIN},
                                {ENOSPC, ENOSPC},
                                {EPIPE, EPIPE},
                                {EFBIG, EFBIG},
                                {over_quota, over_quota},
                                {0, EIO}};
    for (const failure& f : failures) {
        SCOPED_TRACE(testing::Message() << "errno " << f.injected);
        // The first read, and one after output went out through writes that
        // were interrupted, which leaves EINTR in errno for a while.
        for (int n : {1, 5}) {
            fake_input in{input, {}, n, f.injected};
            fake_output out{.interrupt_every = 2};
            crlfhex::conversion_result r = run_fake(in, out, small).result;
            EXPECT_EQ(r.read_error, f.reported) << "read " << n;
            EXPECT_EQ(r.write_error, 0) << "read " << n;
        }
        // The first write, and the last, which the end of the run makes.
        for (int n : {1, probe_out.calls}) {
            fake_input in{input};
            fake_output out{.fail_at = n, .fail_errno = f.injected};
            crlfhex::conversion_result r = run_fake(in, out, small).result;
            EXPECT_EQ(r.write_error, f.reported) << "write " << n;
            EXPECT_EQ(r.read_error, 0) << "write " << n;
        }
    }
}

TEST(faults, the_last_record_outlives_a_full_output_buffer) {
    // A CR that turns out to be a record's ninth character ends that record
    // and starts the next in one step: some line count puts the cursor past
    // the buffer's limit just then, at the end of the input, with the last
    // record still to come.
    for (const char* tail : {"12345678\r5", "12345678\r\r", "-1234567\r-9"}) {
        for (int lines = 0; lines < 200; ++lines) {
            std::string input;
            for (int i = 0; i < lines; ++i) {
                input += "7\n";
            }
            input += tail;
            const std::string full = reference_convert(input);
            for (crlfhex::fast_paths paths : crlfhex_test::every_path) {
                SCOPED_TRACE(testing::Message() << lines << " lines, then " << tail << ", on the "
                                                << crlfhex_test::path_name(paths));
                // The smallest output buffer there is, so that its limit
                // comes often.
                const crlfhex::conversion_options options{paths, crlfhex::read_block_size, 0};
                fake_input probe_in{input};
                fake_output probe;
                crlfhex_test::fake_run clean = run_fake(probe_in, probe, options);
                ASSERT_EQ(clean.output, full);
                std::size_t before = 0;
                for (int n = 1; n <= probe.calls; ++n) {
                    fake_input in{input};
                    fake_output out{.fail_at = n};
                    crlfhex_test::fake_run run = run_fake(in, out, options);
                    EXPECT_EQ(run.result.write_error, ENOSPC) << "write " << n << " fails";
                    EXPECT_EQ(run.output, full.substr(0, before)) << "write " << n << " fails";
                    before += probe.accepted[static_cast<std::size_t>(n - 1)];
                }
            }
        }
    }
}

TEST(faults, a_file_larger_than_its_size_is_read_whole) {
    // A file that answers only its first read, as Linux's /proc/sys files
    // do, each with what the system says of its size and block size.
    std::string lines;
    while (lines.size() < 3000) {
        lines += std::to_string(lines.size()) + "\n";
    }
    struct example {
        const char* name;
        std::string content;
        long long size;
        std::size_t block_size;
    };
    const example examples[] = {
        {"a /proc/sys setting", "32768\n", 0, 1024},
        {"size 0, no block size", "32768\n", 0, 0},
        {"a size below the content", lines, 100, 4096},
        {"a block size above the least read", std::string(60000, '7'), 0, 65536},
    };
    for (const example& e : examples) {
        const crlfhex::conversion_options options =
            crlfhex::options_for_input_size(e.size, e.block_size);
        fake_input in{e.content};
        in.answers_once = true;
        fake_output out;
        crlfhex_test::fake_run run = run_fake(in, out, options);
        const std::string expected = reference_convert(e.content);
        EXPECT_EQ(run.output.size(), expected.size()) << e.name;
        EXPECT_TRUE(run.output == expected) << e.name;
        EXPECT_EQ(run.result.read_error, 0) << e.name;
        // The buffers still fit a small file, not a large one.
        if (e.block_size <= crlfhex::min_read_size) {
            EXPECT_LT(options.read_size + options.output_size, std::size_t{64} * 1024) << e.name;
        }
    }
}

TEST(faults, a_failed_close_is_a_write_error) {
    struct example {
        const char* name;
        std::string input;
        int write_fails_with;
        int close_fails_with;
        int reported;
    };
    const example examples[] = {
        {"closed", "7\n", 0, 0, 0},
        {"a write error found at the close", "7\n", 0, EIO, EIO},
        {"over quota at the close", "7\n", 0, over_quota, over_quota},
        {"a close that fails without saying why", "7\n", 0, -1, EIO},
        // No output: a parent that gave no standard output is no failure.
        {"nothing written to a descriptor never open", "", 0, EBADF, 0},
        {"the write's error comes first", "7\n", ENOSPC, EIO, ENOSPC},
    };
    for (const example& e : examples) {
        fake_input in{e.input};
        fake_output out{.fail_at = e.write_fails_with != 0 ? 1 : 0,
                        .fail_errno = e.write_fails_with,
                        .close_errno = e.close_fails_with};
        crlfhex::conversion_result r =
            crlfhex::convert_stream({crlfhex_test::fake_read, &in},
                                    {crlfhex_test::fake_write, &out, crlfhex_test::fake_close});
        EXPECT_EQ(r.write_error, e.reported) << e.name;
        EXPECT_EQ(out.closes, 1) << e.name;
    }
}

TEST(faults, a_failed_flush_leaves_the_buffer_empty) {
    // Whoever flushed, the cursor is at the start afterwards, so that no
    // caller can append past the end of the storage.
    std::string input;
    for (int i = 0; i < 2000; ++i) {
        input += std::to_string(i) + "\n";
    }
    for (crlfhex::fast_paths paths : crlfhex_test::every_path) {
        std::vector<char> storage(4 * crlfhex::max_append);
        fake_output out{.fail_at = 1};
        crlfhex::output_buffer buffer = crlfhex::make_output_buffer(
            storage.data(), storage.size(), {crlfhex_test::fake_write, &out});
        crlfhex::record_cutter state = crlfhex::make_record_cutter(paths);
        EXPECT_FALSE(crlfhex::cut_records(state, input.data(), input.size(), buffer))
            << crlfhex_test::path_name(paths);
        EXPECT_EQ(buffer.cursor, buffer.begin) << crlfhex_test::path_name(paths);
        EXPECT_EQ(buffer.error, ENOSPC) << crlfhex_test::path_name(paths);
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
