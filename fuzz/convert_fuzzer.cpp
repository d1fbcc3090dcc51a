// The converter on arbitrary bytes, against the fgets()/atoi() reference:
// whole, a byte a read (which splits every CR LF pair, record and number),
// and in reads of sizes taken from the input itself, on every path of the
// record cutter. A difference aborts with both outputs.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string expected = crlfhex_test::reference_convert(input);

    std::vector<std::size_t> from_input;
    for (std::size_t i = 0; i < size && i < 16; ++i) {
        from_input.push_back(1 + data[i] % 23);
    }
    const std::vector<std::size_t> splits[] = {{}, {1}, from_input};
    for (crlfhex::fast_paths paths : crlfhex_test::every_path) {
        for (const std::vector<std::size_t>& sizes : splits) {
            // Small buffers, so that their ends fall inside the input too.
            std::string actual = crlfhex_test::convert_in_pieces(input, sizes, {paths, 97, 1100});
            if (actual != expected) {
                report_difference(input, expected, actual, crlfhex_test::path_name(paths));
            }
        }
    }
    return 0;
}
