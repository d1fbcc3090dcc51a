// Buffered output with a replaceable write function, so that a failing,
// short or interrupted write can be injected in tests and is never lost.
#pragma once

#include <cstddef>

namespace crlfhex {

// Writes up to `size` bytes and returns how many it wrote, or -1 with errno
// set, as POSIX write() does.
using write_fn = std::ptrdiff_t (*)(void* context, const char* data, std::size_t size);

// Closes the output and returns 0, or -1 with errno set, as POSIX close()
// does: some file systems (NFS, quotas) report a failed write only then.
using close_fn = int (*)(void* context);

struct output_sink {
    write_fn write;
    void* context;
    // Null for an output that is not closed at the end.
    close_fn close = nullptr;
};

struct output_buffer {
    char* begin;
    char* cursor;
    // Up to max_append bytes may be written at any cursor up to here: the
    // encoders check once per record or chunk of records, not per byte.
    char* limit;
    output_sink sink;
    // errno of the write that failed, 0 while none has.
    int error;
};

inline constexpr std::size_t max_append = 512;

// `storage` must hold well over max_append bytes; the buffer does not own it.
output_buffer make_output_buffer(char* storage, std::size_t size, output_sink sink);

// Writes everything buffered, completing short writes and retrying EINTR.
// On failure it records the error, drops what was buffered and returns
// false. Either way the cursor is back at `begin` when it returns, and every
// caller takes it from there: one that put back a cursor of its own would
// leave it past the limit, where the next append overruns the storage.
bool flush_output(output_buffer& out);

// Writes all of [data, data + size) to `sink`; returns 0 or the errno of the
// failure.
int write_all(output_sink sink, const char* data, std::size_t size);

// Closes `sink` if it has a close function; returns 0 or the errno of the
// failure. EBADF counts as success: a descriptor that any write reached was
// open, so it means the parent gave none and nothing was written to it (a
// write would have failed and been reported first).
int close_output(output_sink sink);

}  // namespace crlfhex
