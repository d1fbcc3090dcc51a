// The converter on arbitrary bytes, against the fgets()/atoi() reference.
//
// Clean runs on every path of the record cutter: whole at the real buffer
// sizes, and with small buffers in blocks of 97 bytes and in reads of sizes
// taken from the input itself, up to 160 bytes so that the chunk path meets
// the end of a block at any place. Then a byte a read, which splits every
// CR LF pair, record and number.
//
// Then one run with faults, chosen by the first bytes of the input (which
// are converted like all others): the path, the buffer and read sizes, a
// read or a write that fails with some errno, EINTR every few calls, and
// short writes. What a user would see is checked against what the faults
// allow: the errno of each failure reported as it was, no call after a
// failed one, and output that is the reference's up to where the failure
// stopped it.
//
// A difference aborts with the input and both outputs.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_io.h"
#include "support/reference.h"

namespace {

void report_difference(std::string_view input, const std::string& expected,
                       const std::string& actual, const char* how) {
    std::fprintf(stderr, "crlfhex differs from the reference (%s) on %zu input bytes:\n", how,
                 input.size());
    for (unsigned char c : input) {
        std::fprintf(stderr, "\\x%02x", c);
    }
    std::fprintf(stderr, "\nreference: %s\ncrlfhex:   %s\n", expected.c_str(), actual.c_str());
    std::abort();
}

void check(bool ok, std::string_view input, const std::string& expected, const std::string& actual,
           const char* how) {
    if (!ok) {
        report_difference(input, expected, actual, how);
    }
}

// 0 stands for a failure that left no errno; it must be reported as EIO.
constexpr int injected_errnos[] = {EIO,    ENOSPC, EPIPE, EBADF,  EACCES, ENXIO,  EISDIR,
                                   EINVAL, EFAULT, EFBIG, EAGAIN, EDQUOT, ENOMEM, 0};
constexpr std::size_t errno_count = std::size(injected_errnos);

// Byte `i` of the input, or 0 past its end.
unsigned byte_at(std::string_view input, std::size_t i) {
    return i < input.size() ? static_cast<unsigned char>(input[i]) : 0;
}

// EINTR every 2nd or 3rd call, or never: every call would never end.
int interrupt_period(unsigned choice) {
    return choice % 3 == 0 ? 0 : static_cast<int>(choice % 3) + 1;
}

void run_with_faults(std::string_view input, const std::string& expected) {
    const unsigned c0 = byte_at(input, 0);
    const unsigned c1 = byte_at(input, 1);
    const unsigned c2 = byte_at(input, 2);
    const unsigned c3 = byte_at(input, 3);
    const unsigned c4 = byte_at(input, 4);
    const unsigned c5 = byte_at(input, 5);
    const unsigned c6 = byte_at(input, 6);
    const unsigned c7 = byte_at(input, 7);

    crlfhex::conversion_options options;
    options.paths = crlfhex_test::every_path[c0 % std::size(crlfhex_test::every_path)];
    options.read_size = (c0 / 3) % 2 == 0 ? crlfhex::read_block_size : 1 + c1 % 128;
    // Anything under the minimum is raised to it.
    options.output_size = (c0 / 6) % 2 == 0 ? crlfhex::output_block_size : c2 * 8;

    crlfhex_test::fake_input in;
    in.data = input;
    if (c3 % 4 != 0) {
        in.read_sizes = {1 + c3 % 71, 1 + c1 % 17};
    }
    in.fail_at = static_cast<int>(c4 % 32);
    in.fail_errno = injected_errnos[(c4 / 32 + c2) % errno_count];
    in.interrupt_every = interrupt_period(c6);

    crlfhex_test::fake_output out;
    out.fail_at = static_cast<int>(c5 % 16);
    out.fail_errno = injected_errnos[(c5 / 16 + c7) % errno_count];
    out.interrupt_every = interrupt_period(c6 / 3);
    out.max_write = c7 % 4 == 0 ? 0 : 1 + c7;
    out.input = &in;

    const crlfhex_test::fake_run run = crlfhex_test::run_fake(in, out, options);
    const std::string& actual = run.output;
    auto reported = [](int injected) { return injected != 0 ? injected : EIO; };

    check(run.result.read_error == (in.failed ? reported(in.fail_errno) : 0), input, expected,
          actual, "the read error");
    check(run.result.write_error == (out.failed ? reported(out.fail_errno) : 0), input, expected,
          actual, "the write error");
    check(!in.failed || in.calls == in.fail_at, input, expected, actual,
          "a read after a failed read");
    check(!out.failed || out.calls == out.fail_at, input, expected, actual,
          "a write after a failed write");
    check(!out.failed || in.calls == out.reads_at_failure, input, expected, actual,
          "a read after a failed write");
    check(actual.size() <= expected.size() &&
              std::string_view(expected).substr(0, actual.size()) == actual,
          input, expected, actual, "a prefix of the reference");

    if (!in.failed && !out.failed) {
        check(actual == expected, input, expected, actual, "interrupted and short calls");
    } else if (out.failed) {
        // The failed write held output that is now lost; with the whole
        // input read, that is output the reference has.
        check(in.failed || actual.size() < expected.size(), input, expected, actual,
              "output lost at the failed write");
    } else {
        // Every record that ended before the failed read is written, and
        // nothing of the record it cut.
        std::string_view delivered = input.substr(0, in.position);
        std::string_view complete = delivered.substr(0, delivered.rfind('\n') + 1);
        const std::string lower = crlfhex_test::reference_convert(complete);
        const std::size_t upper = crlfhex_test::reference_convert(delivered).size();
        check(actual.size() >= lower.size() && actual.size() <= upper, input, expected, actual,
              "the records before a failed read");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string expected = crlfhex_test::reference_convert(input);

    std::vector<std::size_t> from_input;
    for (std::size_t i = 0; i < size && i < 16; ++i) {
        from_input.push_back(1 + (data[i] + 41 * i) % 160);
    }
    struct split {
        std::vector<std::size_t> sizes;
        crlfhex::conversion_options options;
    };
    // Small buffers, so that their ends fall inside the input too.
    const split splits[] = {
        {{}, {}},
        {{}, {.read_size = 97, .output_size = 1100}},
        {from_input, {.read_size = 256, .output_size = 1100}},
    };
    for (crlfhex::fast_paths paths : crlfhex_test::every_path) {
        for (split s : splits) {
            s.options.paths = paths;
            std::string actual = crlfhex_test::convert_in_pieces(input, s.sizes, s.options);
            check(actual == expected, input, expected, actual, crlfhex_test::path_name(paths));
        }
    }
    // A byte a read leaves no fast path enough bytes ahead, so the general
    // path is the one it checks, whichever is asked for.
    std::string actual =
        crlfhex_test::convert_in_pieces(input, {1}, {crlfhex::fast_paths::none, 97, 1100});
    check(actual == expected, input, expected, actual, "a byte a read");
    run_with_faults(input, expected);
    return 0;
}
