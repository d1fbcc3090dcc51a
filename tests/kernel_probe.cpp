// Prints the kernel that this build chooses on this processor, once every
// path has converted a mixed input as the byte-at-a-time rules do. Built for
// Windows and run under wine, it shows which kernel crlfhex.exe takes there
// and that the kernel runs under that platform's calling convention.
#include <cstdio>
#include <string>

#include "convert.h"
#include "kernels.h"
#include "support/fake_io.h"

int main() {
    std::string input;
    for (unsigned i = 0; input.size() < 200000; ++i) {
        input += std::to_string(i * 7919 % 100000);
        input += i % 3 == 0 ? "\r\n" : "\n";
        if (i % 5 == 0) {
            input += " -0042\n+7 x\n1234567890123456789\n\n";
        }
    }
    const std::string expected =
        crlfhex_test::convert_in_pieces(input, {}, {crlfhex::fast_paths::none});
    for (crlfhex::fast_paths paths : crlfhex_test::every_path) {
        if (crlfhex_test::convert_in_pieces(input, {}, {paths}) != expected) {
            std::fprintf(stderr, "the %s differs from the rules\n", crlfhex_test::path_name(paths));
            return 1;
        }
    }
    std::printf("%s\n", crlfhex::choose_kernel(crlfhex::fast_paths::best)->name);
    return 0;
}
