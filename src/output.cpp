/*
 * Gathers output in storage the caller owns and passes it to the sink in order. The first write
 * error stays in the buffer, and later flushes write nothing.
 */
#include "output.h"

#include <cerrno>

namespace crlfhex {

output_buffer make_output_buffer(char* storage, std::size_t size, output_sink sink) {
    // With size 1025 and max_append 512, limit is offset 513, leaving exactly 512 bytes from
    // there.
    return output_buffer{storage, storage, storage + size - max_append, sink, 0};
}

int write_all(output_sink sink, const char* data, std::size_t size) {
    while (size != 0) {
        std::ptrdiff_t written = sink.write(sink.context, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            // A failure that left errno at 0 becomes EIO, since returning 0 would mean success.
            return errno != 0 ? errno : EIO;
        }
        // A write that accepts nothing would make this loop spin forever.
        if (written == 0) {
            return EIO;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

bool flush_output(output_buffer& out) {
    const char* data = out.begin;
    std::size_t size = static_cast<std::size_t>(out.cursor - out.begin);
    out.cursor = out.begin;
    if (out.error != 0) {
        return false;
    }
    out.error = write_all(out.sink, data, size);
    return out.error == 0;
}

int close_output(output_sink sink) {
    if (sink.close == nullptr) {
        return 0;
    }
    // Cleared so that a stale EBADF cannot make a failed close count as success.
    errno = 0;
    if (sink.close(sink.context) == 0 || errno == EBADF) {
        return 0;
    }
    return errno != 0 ? errno : EIO;
}

}  // namespace crlfhex
