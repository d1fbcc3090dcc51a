// The I/O floor: what crlfhex costs with the conversion taken out. It opens
// input.txt and prepares standard output with the same platform functions,
// reads in blocks of the same size into a buffer of the same alignment, and
// writes as many bytes as crlfhex writes for that input, in writes of the
// size crlfhex chooses for that output, as the input goes by -- so that a
// pipe reader at the other end works alongside it as it would alongside
// crlfhex.
//
// Given a block size, it is the widening bound instead: the same reads, and
// every 32 bytes of the output one 32-byte store of 16 input bytes widened
// to two bytes each, as spelling each byte in two codes would take, with
// nothing parsed; written in writes of BLOCK_BYTES.
//   io_floor OUTPUT_BYTES [BLOCK_BYTES]
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "convert.h"
#include "output.h"
#include "platform.h"

namespace {

constexpr std::align_val_t page{4096};
constexpr std::size_t store_size = 32;

// What crlfhex writes looks like this; the bytes do not matter to the
// system, but a reader that looks at them gets the same kind. Doubled by
// copies: a byte at a time, as the compiler left it, a 256 KiB block took
// about 0.2 ms, which at 1 MB made the floor as slow as crlfhex itself.
void fill_pattern(char* out, std::size_t size) {
    static const char pattern[] = "0D0A3132";
    std::size_t filled = size < sizeof pattern - 1 ? size : sizeof pattern - 1;
    std::memcpy(out, pattern, filled);
    while (filled < size) {
        const std::size_t n = filled < size - filled ? filled : size - filled;
        std::memcpy(out + filled, out, n);
        filled += n;
    }
}

// Where the widening takes its next 16 bytes: through the last block read,
// round and round, since the output outgrows the input.
struct widening_source {
    const unsigned char* data;
    std::size_t size;  // a multiple of 16, at least 16
    std::size_t at;
};

void widen_portable(widening_source& from, unsigned char* out, std::size_t stores) {
    for (std::size_t s = 0; s < stores; ++s) {
        const unsigned char* in = from.data + from.at;
        for (std::size_t i = 0; i < 16; ++i) {
            out[2 * i] = static_cast<unsigned char>(0x30 | in[i]);
            out[2 * i + 1] = 0x30;
        }
        out += store_size;
        from.at = from.at + 16 == from.size ? 0 : from.at + 16;
    }
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void widen_avx2(widening_source& from, unsigned char* out,
                                                std::size_t stores) {
    const __m256i codes = _mm256_set1_epi16(0x3030);
    for (std::size_t s = 0; s < stores; ++s) {
        __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from.data + from.at));
        __m256i wide = _mm256_or_si256(_mm256_cvtepu8_epi16(in), codes);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), wide);
        out += store_size;
        from.at = from.at + 16 == from.size ? 0 : from.at + 16;
    }
}
#endif

using widen_fn = void (*)(widening_source&, unsigned char*, std::size_t);

widen_fn choose_widen() {
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("avx2")) {
        return widen_avx2;
    }
#endif
    return widen_portable;
}

int write_failed(int e) {
    std::fprintf(stderr, "Error writing output: %s\n", std::strerror(e));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace crlfhex;
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: io_floor OUTPUT_BYTES [BLOCK_BYTES]\n");
        return 2;
    }
    const unsigned long long output_total = std::strtoull(argv[1], nullptr, 10);
    const bool widening = argc == 3;
    int error = 0;
    int input = open_input("input.txt", error);
    if (input < 0) {
        std::fprintf(stderr, "Error opening file: %s\n", std::strerror(error));
        return 1;
    }
    const stream_facts facts = inspect_streams(input, standard_output);
    const long long input_total = facts.input_size;
    prepare_standard_output();
    const output_kind destination =
        facts.output_extends_a_file ? output_kind::growing_file : output_kind::other;
    const conversion_options options =
        options_for_input_size(input_total, facts.block_size, destination);
    const std::size_t read_size = options.read_size;
    std::size_t block = options.output_size;
    if (widening) {
        block = std::strtoull(argv[2], nullptr, 10);
        if (block < store_size) {
            std::fprintf(stderr, "io_floor: BLOCK_BYTES below %zu\n", store_size);
            return 2;
        }
    }
    int output = standard_output;
    const output_sink sink{write_descriptor, &output};
    const widen_fn widen = choose_widen();

    // Room for one store past the block, which the next block begins with.
    char* in = static_cast<char*>(::operator new(read_size + 16, page));
    char* out = static_cast<char*>(::operator new(block + store_size, page));
    if (!widening) {
        fill_pattern(out, block);
    }
    if (widening) {
        // The widening may read the first 16 bytes before any block is in.
        std::memset(in, '7', read_size + 16);
    }
    widening_source from{reinterpret_cast<unsigned char*>(in), 16, 0};

    unsigned long long read_total = 0;
    unsigned long long made = 0;     // output bytes made, written or buffered
    unsigned long long written = 0;  // output bytes written
    std::size_t buffered = 0;
    // Makes the output due up to `due` (at most the total), writing each
    // block as it fills.
    auto make_until = [&](unsigned long long due) -> int {
        due = due < output_total ? due : output_total;
        while (made < due) {
            std::size_t n = block - buffered;
            if (due - made < n) {
                n = static_cast<std::size_t>(due - made);
            }
            if (widening) {
                widen(from, reinterpret_cast<unsigned char*>(out + buffered),
                      (n + store_size - 1) / store_size);
            }
            buffered += n;
            made += n;
            if (buffered == block) {
                if (int e = write_all(sink, out, block); e != 0) {
                    return e;
                }
                written += block;
                buffered = 0;
            }
        }
        return 0;
    };

    int status = 0;
    for (;;) {
        std::ptrdiff_t got = read_descriptor(&input, in, read_size);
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
        from = {reinterpret_cast<unsigned char*>(in),
                static_cast<std::size_t>((got + 15) / 16 * 16), 0};
        // The output due so far, in proportion to the input read; the
        // floor writes whole blocks only, as crlfhex does before its end.
        const double due = input_total <= 0 ? 0.0
                                            : static_cast<double>(output_total) *
                                                  static_cast<double>(read_total) /
                                                  static_cast<double>(input_total);
        auto due_bytes = static_cast<unsigned long long>(due);
        if (!widening) {
            due_bytes = due_bytes / block * block;
        }
        if (int e = make_until(due_bytes); e != 0) {
            return write_failed(e);
        }
    }
    close_input(input);
    if (int e = make_until(output_total); e != 0) {
        return write_failed(e);
    }
    if (buffered != 0) {
        if (int e = write_all(sink, out, buffered); e != 0) {
            return write_failed(e);
        }
        written += buffered;
    }
    ::operator delete(in, page);
    ::operator delete(out, page);
    return written == output_total ? status : 1;
}
