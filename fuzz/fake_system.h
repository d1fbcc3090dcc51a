// A system in memory that answers the calls the program makes, from a
// script, for the whole-program fuzz target. The fuzz build links the
// program with -Wl,--wrap for each of those calls (fuzz/CMakeLists.txt):
// while a run is on, they come here; at any other time, and from any other
// thread, they go through to the C library, which libFuzzer and the
// sanitizers use as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace crlfhex_fuzz {

// What input.txt is.
enum class input_kind : std::uint8_t {
    file,
    // A regular file whose st_size says other than it holds.
    file_with_wrong_size,
    // Size 0, and every read after the first finds the end: a /proc/sys file.
    answers_once,
    fifo,
    terminal,
    directory,
};

// What standard output is.
enum class output_kind : std::uint8_t {
    new_file,      // > out.txt
    written_over,  // 1<> out.txt: a file with text, written from its start
    appended,      // >> out.txt
    from_its_end,  // a descriptor left at the end of the file
    pipe,
    non_blocking_pipe,  // full now and then: EAGAIN, then poll
    null_device,
    terminal,
    full_device,  // /dev/full: every write says ENOSPC
    closed,
    the_input,                // >> input.txt, or the same FIFO or terminal
    the_input_written_over,   // 1<> input.txt
    same_inode_other_device,  // another file that shares the inode number
    same_device_other_inode,  // another file on the same file system
};

// The calls the program makes, each a family that a failure can be put on.
enum class call : std::uint8_t {
    open,
    move_descriptor,  // fcntl F_DUPFD_CLOEXEC
    get_flags,        // fcntl F_GETFL
    set_pipe_size,    // fcntl F_SETPIPE_SZ
    fstat,
    fadvise,
    lseek,
    malloc,
    read,
    write,
    poll,
    close,
    none,
};

const char* call_name(call c);

struct world {
    std::string_view content;
    input_kind input = input_kind::file;
    long long reported_size = 0;  // st_size of a file_with_wrong_size
    long block_size = 4096;       // st_blksize of the input
    output_kind output = output_kind::new_file;
    // The parent left standard input closed: input.txt opens as 0.
    bool stdin_closed = false;
    // No descriptor above 2 can be had (ulimit -n 3).
    bool no_room_above_2 = false;
    // One byte for each read, write and poll, taken in turn and then from
    // the start again: how much the call takes, or that it is interrupted.
    // Empty: every call takes all it can.
    std::string_view script;
    // The `fail_at`th call of the family `fails` fails with `fail_errno`.
    call fails = call::none;
    int fail_at = 0;
    int fail_errno = 0;
    // More answers than this is a program that does not end.
    std::size_t answer_limit = 0;
};

struct record {
    std::string output;         // what writes to standard output accepted
    std::string errors;         // what the program wrote to standard error
    std::size_t delivered = 0;  // bytes of input.txt that reads handed out
    bool end_seen = false;      // a read of input.txt answered 0
    // The injected failure came; it was the close of standard output.
    bool failed = false;
    bool output_close_failed = false;
    // fstat failed on a descriptor of input.txt or on standard output: the
    // program could not tell what either is.
    bool fstat_failed = false;
    // Calls of read() on input.txt and of write() on standard output.
    int reads = 0;
    int writes = 0;
    // A read failed (injected, or a directory's EISDIR), with this errno.
    int read_errno = 0;
    // A write to standard output failed (injected, or the output's own:
    // closed, full), with this errno.
    int write_errno = 0;
    // Calls after the failure of a read or of a write (or poll).
    int reads_after_read_failure = 0;
    int reads_after_write_failure = 0;
    int writes_after_write_failure = 0;
    int reads_after_ctrl_z = 0;
    // close() was called on standard output.
    bool output_closed = false;
    // Something the system would not have let happen, or the fake cannot
    // answer: null when all was in order.
    const char* misuse = nullptr;
};

// Starts a run: from here the calls of this thread are the world's.
void begin_run(const world& w);
// Ends it and says what happened.
record end_run();

// The calls of the run so far, one line each, for a report.
std::string trace();

}  // namespace crlfhex_fuzz
