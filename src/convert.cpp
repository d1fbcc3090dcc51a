#include "convert.h"

#include <cerrno>
#include <memory>

#include "record_cutter.h"

namespace crlfhex {

namespace {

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
    std::unique_ptr<char[]> input(new char[read_block_size]);
    std::unique_ptr<char[]> output(new char[output_block_size]);
    output_buffer out = make_output_buffer(output.get(), output_block_size, sink);
    record_cutter state = make_record_cutter();
    state.general_only = options.general_only;
    conversion_result result{};

    for (;;) {
        std::ptrdiff_t got = read_some(in, input.get(), read_block_size);
        if (got < 0) {
            result.read_error = errno != 0 ? errno : EIO;
            break;
        }
        if (got == 0) {
            break;
        }
        if (!cut_records(state, input.get(), static_cast<std::size_t>(got), out)) {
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
