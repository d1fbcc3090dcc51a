// The whole conversion: every block of the input through the record cutter
// and out through the output buffer, with the failures it met.
#pragma once

#include <cstddef>
#include <cstdint>

#include "output.h"
#include "record_cutter.h"

namespace crlfhex {

// Reads up to `size` bytes and returns how many it read, 0 at the end of the
// input, or -1 with errno set, as POSIX read() does.
using read_fn = std::ptrdiff_t (*)(void* context, char* data, std::size_t size);

struct input_source {
    read_fn read;
    void* context;
};

// Large enough that system calls cost little per byte, small enough that
// both buffers stay in the cache.
inline constexpr std::size_t read_block_size = std::size_t{128} * 1024;
inline constexpr std::size_t output_block_size = std::size_t{256} * 1024;
// Writes that extend a file allocate its blocks, and each costs the file
// system the same again whatever its size: fewer, larger ones cost less
// (0.89 of the time in 256 KiB writes, 1 MiB to 2 MiB measured alike).
// Anywhere else a larger buffer only leaves the cache before it is written:
// over a file's blocks already there (1.06 of the time in 1 MiB writes),
// and into a pipe, whose reader waits for the larger block.
inline constexpr std::size_t file_block_size = std::size_t{1024} * 1024;

// What standard output is, as far as the size of its writes goes.
enum class output_kind : unsigned char { other, growing_file };

struct conversion_result {
    // errno of the failed read or write; 0 when there was none.
    int read_error;
    int write_error;
    // errno when the buffers could not be had; nothing was read then.
    int memory_error;
    // The kernel that was chosen ("none" for the rules alone) and how many
    // input bytes it took: a test can tell from them which path ran.
    const char* kernel;
    std::uint64_t kernel_bytes;
};

struct conversion_options {
    // Tests narrow it to check each kernel on its own.
    fast_paths paths = fast_paths::best;
    // Smaller buffers let tests and fuzzers cross their ends often. The
    // output buffer must be larger than 2 * max_append.
    std::size_t read_size = read_block_size;
    std::size_t output_size = output_block_size;
};

// The shortest read for a file of known size, whatever size it reports.
inline constexpr std::size_t min_read_size = 4096;

// Options whose buffers fit an input of `size` bytes (-1 if unknown) that
// the system prefers to read in blocks of `block_size` (0 if it names none),
// written to an output of the given kind: a small file needs no
// block-sized buffers.
conversion_options options_for_input_size(long long size, std::size_t block_size = 0,
                                          output_kind output = output_kind::other);

// Converts the whole input and closes the output. On a failed read the
// records already complete are still written; the partial record of the
// failed read is not used. A failed close is a write error.
// Memory use is fixed: it does not depend on the input, and it is all
// allocated before the first read.
conversion_result convert_stream(input_source in, output_sink out, conversion_options options = {});

}  // namespace crlfhex
