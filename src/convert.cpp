#include "convert.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "record_cutter.h"

namespace crlfhex {

namespace {

// Page-aligned: the kernel copies to and from a misaligned buffer several
// times slower on some processors (seen: 42 ms instead of 10 ms for reading
// 100 MB on an AMD EPYC).
constexpr std::size_t buffer_alignment = 4096;

char* align_up(char* p) {
    auto address = reinterpret_cast<std::uintptr_t>(p);
    return p + ((buffer_alignment - address % buffer_alignment) % buffer_alignment);
}

std::ptrdiff_t read_some(input_source in, char* data, std::size_t size) {
    for (;;) {
        std::ptrdiff_t got = in.read(in.context, data, size);
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}

conversion_result run(input_source in, output_buffer& out, char* input, std::size_t read_size,
                      record_cutter& state) {
    conversion_result result{};
    for (;;) {
        std::ptrdiff_t got = read_some(in, input, read_size);
        if (got < 0) {
            result.read_error = errno != 0 ? errno : EIO;
            break;
        }
        if (got == 0) {
            break;
        }
        if (!cut_records(state, input, static_cast<std::size_t>(got), out)) {
            result.write_error = out.error;
            return result;
        }
        if (state.ended) {
            break;
        }
    }
    if (result.read_error == 0 && !finish_records(state, out)) {
        result.write_error = out.error;
        return result;
    }
    if (!flush_output(out)) {
        result.write_error = out.error;
    }
    return result;
}

}  // namespace

conversion_options options_for_input_size(long long size, std::size_t block_size,
                                          output_kind output) {
    conversion_options options;
    if (output == output_kind::growing_file) {
        options.output_size = file_block_size;
    }
    // A reported size is a hint, never a promise: files of /proc and /sys
    // say 0, or a page, whatever they hold, and some answer only their first
    // read, so that a read cut to the size loses the rest. A small file is
    // read in reads no shorter than a stream would make (the system's block
    // size, at least min_read_size), which still allocates little.
    const std::size_t least = std::min(read_block_size, std::max(min_read_size, block_size));
    if (size >= 0 && static_cast<unsigned long long>(size) < read_block_size) {
        // One read takes it all and the next sees the end. The output of a
        // byte is at most six bytes ("\n" gives 0D0A30).
        std::size_t n = std::max(static_cast<std::size_t>(size) + 1, least);
        options.read_size = n;
        options.output_size = std::min(options.output_size, 6 * n + 2 * max_append + 1);
    }
    return options;
}

conversion_result convert_stream(input_source in, output_sink sink, conversion_options options) {
    const std::size_t read_size = std::max<std::size_t>(options.read_size, 1);
    const std::size_t output_size = std::max(options.output_size, 2 * max_append + 1);
    record_cutter state = make_record_cutter(options.paths);
    const char* kernel = state.fast != nullptr ? state.fast->name : "none";

    // Both buffers in one allocation, made before anything is read, so that
    // a failure to get them loses nothing.
    char* storage = static_cast<char*>(std::malloc(read_size + output_size + 2 * buffer_alignment));
    if (storage == nullptr) {
        conversion_result failed{};
        failed.memory_error = ENOMEM;
        failed.kernel = kernel;
        return failed;
    }
    char* input = align_up(storage);
    char* output = align_up(input + read_size);
    output_buffer out = make_output_buffer(output, output_size, sink);

    conversion_result result = run(in, out, input, read_size, state);
    std::free(storage);
    // Also after a failure, which is reported first: the output is done with.
    if (int error = close_output(sink); error != 0 && result.write_error == 0) {
        result.write_error = error;
    }
    result.kernel = kernel;
    result.kernel_bytes = state.fast_bytes;
    return result;
}

}  // namespace crlfhex
