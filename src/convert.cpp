#include "convert.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include "record_cutter.h"

namespace crlfhex {

namespace {

// Page-aligned: the kernel copies to and from a misaligned buffer several
// times slower on some processors (seen: 42 ms instead of 10 ms for reading
// 100 MB on an AMD EPYC).
constexpr std::size_t buffer_alignment = 4096;

char* align_buffer(std::unique_ptr<char[]>& storage, std::size_t size) {
    storage.reset(new char[size + buffer_alignment]);
    void* start = storage.get();
    std::size_t space = size + buffer_alignment;
    return static_cast<char*>(std::align(buffer_alignment, size, start, space));
}

std::ptrdiff_t read_some(input_source in, char* data, std::size_t size) {
    for (;;) {
        std::ptrdiff_t got = in.read(in.context, data, size);
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}

}  // namespace

conversion_result convert_stream(input_source in, output_sink sink, conversion_options options) {
    std::unique_ptr<char[]> input_storage;
    std::unique_ptr<char[]> output_storage;
    const std::size_t read_size = options.read_size;
    const std::size_t output_size = std::max(options.output_size, 2 * max_append + 1);
    char* input = align_buffer(input_storage, read_size);
    char* output = align_buffer(output_storage, output_size);
    output_buffer out = make_output_buffer(output, output_size, sink);
    record_cutter state = make_record_cutter(options.paths);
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

}  // namespace crlfhex
