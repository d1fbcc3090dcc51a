// The I/O floor: what crlfhex costs with the conversion taken out. It opens
// input.txt and prepares standard output with the same platform functions,
// reads in blocks of the same size into a buffer of the same alignment, and
// writes as many bytes as crlfhex writes for that input, in writes of the
// same size, as the input goes by -- so that a pipe reader at the other end
// works alongside it as it would alongside crlfhex.
//   io_floor OUTPUT_BYTES
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>

#include "convert.h"
#include "output.h"
#include "platform.h"

namespace {

constexpr std::align_val_t page{4096};

}  // namespace

int main(int argc, char** argv) {
    using namespace crlfhex;
    if (argc != 2) {
        std::fprintf(stderr, "usage: io_floor OUTPUT_BYTES\n");
        return 2;
    }
    const unsigned long long output_total = std::strtoull(argv[1], nullptr, 10);
    int error = 0;
    int input = open_input("input.txt", error);
    if (input < 0) {
        std::fprintf(stderr, "Error opening file: %s\n", std::strerror(error));
        return 1;
    }
    std::error_code size_error;
    const unsigned long long input_total = std::filesystem::file_size("input.txt", size_error);
    prepare_standard_output();
    int output = standard_output;
    const output_sink sink{write_descriptor, &output};

    char* in = static_cast<char*>(::operator new(read_block_size, page));
    char* out = static_cast<char*>(::operator new(output_block_size, page));
    // What crlfhex writes looks like this; the bytes do not matter to the
    // system, but a reader that looks at them gets the same kind.
    static const char pattern[] = "0D0A3132";
    for (std::size_t i = 0; i < output_block_size; ++i) {
        out[i] = pattern[i % (sizeof pattern - 1)];
    }

    unsigned long long read_total = 0;
    unsigned long long written = 0;
    int status = 0;
    for (;;) {
        std::ptrdiff_t got = read_descriptor(&input, in, read_block_size);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            std::fprintf(stderr, "Error reading file: %s\n", std::strerror(errno));
            status = 1;
            break;
        }
        if (got == 0) {
            break;
        }
        read_total += static_cast<unsigned long long>(got);
        // The output due so far, in proportion to the input read.
        const double due = size_error || input_total == 0 ? 0.0
                                                          : static_cast<double>(output_total) *
                                                                static_cast<double>(read_total) /
                                                                static_cast<double>(input_total);
        while (written + output_block_size <= output_total &&
               static_cast<double>(written + output_block_size) <= due) {
            if (int e = write_all(sink, out, output_block_size); e != 0) {
                std::fprintf(stderr, "Error writing output: %s\n", std::strerror(e));
                return 1;
            }
            written += output_block_size;
        }
    }
    close_input(input);
    while (written < output_total) {
        std::size_t n = output_total - written < output_block_size
                            ? static_cast<std::size_t>(output_total - written)
                            : output_block_size;
        if (int e = write_all(sink, out, n); e != 0) {
            std::fprintf(stderr, "Error writing output: %s\n", std::strerror(e));
            return 1;
        }
        written += n;
    }
    ::operator delete(in, page);
    ::operator delete(out, page);
    return status;
}
