// Writes a benchmark input file: the same bytes for the same arguments.
//   generate lf|crlf|mixed|negative|digits|line|plain SIZE FILE
#include <cstdio>
#include <cstdlib>
#include <string>

#include "inputs.h"

int main(int argc, char** argv) {
    crlfhex_bench::input_kind kind;
    if (argc != 4 || !crlfhex_bench::parse_kind(argv[1], kind)) {
        std::fprintf(stderr,
                     "usage: generate lf|crlf|mixed|negative|digits|line|plain SIZE FILE\n");
        return 2;
    }
    const unsigned long long size = std::strtoull(argv[2], nullptr, 10);
    std::FILE* file = std::fopen(argv[3], "wb");
    if (file == nullptr) {
        std::perror(argv[3]);
        return 1;
    }
    std::mt19937_64 random = crlfhex_bench::make_random();
    std::string block;
    unsigned long long written = 0;
    while (written < size) {
        block.clear();
        crlfhex_bench::append_input(block, kind, 1 << 20, random);
        std::size_t n = block.size();
        if (n > size - written) {
            n = static_cast<std::size_t>(size - written);
            // Cut at a line end so that the last line stays whole.
            if (kind != crlfhex_bench::input_kind::line) {
                while (n > 0 && block[n - 1] != '\n') {
                    --n;
                }
                if (n == 0) {
                    break;
                }
            }
        }
        if (std::fwrite(block.data(), 1, n, file) != n) {
            std::perror(argv[3]);
            return 1;
        }
        written += n;
    }
    if (std::fclose(file) != 0) {
        std::perror(argv[3]);
        return 1;
    }
    return 0;
}
