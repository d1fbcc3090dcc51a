// Everything that differs between Windows and POSIX systems lives behind
// these few functions.
#pragma once

#include <cstddef>

namespace crlfhex {

// Opens `name` for reading in binary mode: the text-mode rules are applied by
// the record cutter, so Windows must not apply them a second time. Returns
// the descriptor, or -1 with the errno in `error`. A directory counts as a
// file that cannot be opened. The descriptor is never one of standard
// input, output or error, even when the parent left them closed: a write
// meant for standard output must not reach the input.
int open_input(const char* name, int& error);

void close_input(int fd);

// What the program must know of its input and its output before the first
// read, from one look at each descriptor.
struct stream_facts {
    // The size of the input if it is a regular file, else -1, and the size
    // of read the system prefers for it (0 where it names none). Both are
    // the system's say only: a file may hold more than its size.
    long long input_size;
    std::size_t block_size;
    // The output is a regular file that writes to it will extend:
    // appending, or at or past its end, as a new file or one the shell has
    // truncated is. Not a file written over, a pipe, a terminal or a device
    // such as /dev/null or NUL.
    bool output_extends_a_file;
    // The output is the very file or FIFO the input is open on (through any
    // name or link): the program would read back what it writes, or wait for
    // ever to read what it has yet to write. Never a terminal or another
    // device. False whenever the system cannot say.
    bool output_is_the_input;
};

stream_facts inspect_streams(int input, int output);

#ifdef _WIN32
// The queries that say which file a Windows handle is open on, in the order
// inspect_streams tries them until one answers for both handles: Windows
// may refuse the first to a handle open for writing alone, as cmd opens a
// redirection's file, and documents the others as asking no such right.
enum class file_identity_query : unsigned char { file_information, file_id, file_index };

// Whether the two descriptors are open on one file, by that query alone: 1
// or 0, and -1 where it does not answer for both. Tests try each query this
// way, as wine answers the first for every handle.
int same_file_by(file_identity_query query, int first, int second);
#endif

// read() and write() on the descriptor that `context` points to. The write
// waits while a non-blocking descriptor is full, rather than fail.
std::ptrdiff_t read_descriptor(void* context, char* data, std::size_t size);
std::ptrdiff_t write_descriptor(void* context, const char* data, std::size_t size);

// The errno for the Windows system error (GetLastError()) with which
// WriteFile failed. Built on every system, with the codes as numbers, so
// that any build's tests hold it to its table.
int errno_of_write_failure(unsigned long cause);

// close() on the descriptor that `context` points to: 0, or -1 with errno.
int close_descriptor(void* context);

// A larger pipe buffer where the system allows it, so that a reader at the
// other end is woken less often.
void prepare_standard_output();

inline constexpr int standard_output = 1;

}  // namespace crlfhex
