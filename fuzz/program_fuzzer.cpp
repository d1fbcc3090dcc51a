// The whole program, from opening input.txt to the exit status, with the
// system's answers fuzzed as well as the file: run_program() runs as main
// runs it, its calls answered by fake_system.cpp from a script.
//
// The input's first bytes are the script's header, then come the script's
// own bytes (one a read, write or poll: how much it takes, or EINTR, or
// EAGAIN on a non-blocking pipe), and the rest is input.txt:
//
//   0  what input.txt is (a file, one whose size lies, a /proc/sys file, a
//      FIFO, a terminal, a directory), and the size it reports
//   1  what standard output is (a new file, a file written over, appended
//      to or at its end, a pipe, a non-blocking pipe, /dev/null, a
//      terminal, /dev/full, closed, input.txt itself, a file that shares
//      its inode number or its device), and input.txt's block size
//   2  standard input closed, no descriptor above 2, how many times the
//      rest is repeated (now and then, so that inputs cross the buffers'
//      ends), the fast path
//   3  the family of call that fails once: none, open, the move of the
//      descriptor, fcntl F_GETFL or F_SETPIPE_SZ, fstat, posix_fadvise,
//      lseek, malloc, read, write, poll, close
//   4, 5  which call of that family (1 to 2048), and its errno
//   6  the script's length
//
// The judge holds the outcome to README.md's messages and statuses and to
// the reference converter: the output is the reference's for what was
// read (after a failed read, the records complete before it; after a
// failed write, its start), standard error has the line of each failure
// and nothing else, nothing is read or written after a failed write, nor
// read after a failed read or a Ctrl-Z, the refusals come before any read
// or write, standard output is closed at the end, and a run without
// failures reads to the end. Anything else aborts with the case and the
// calls that led to it; so does a run that makes more calls than its
// input can need, which would otherwise never end.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "fake_system.h"
#include "program.h"
#include "support/fake_io.h"
#include "support/reference.h"

namespace {

using crlfhex_fuzz::call;
using crlfhex_fuzz::input_kind;
using crlfhex_fuzz::output_kind;

constexpr std::size_t header_size = 7;

constexpr input_kind input_kinds[] = {
    input_kind::file,         input_kind::file,
    input_kind::file,         input_kind::file_with_wrong_size,
    input_kind::answers_once, input_kind::fifo,
    input_kind::terminal,     input_kind::directory,
};

constexpr output_kind output_kinds[] = {
    output_kind::new_file,
    output_kind::written_over,
    output_kind::appended,
    output_kind::from_its_end,
    output_kind::pipe,
    output_kind::non_blocking_pipe,
    output_kind::null_device,
    output_kind::terminal,
    output_kind::full_device,
    output_kind::closed,
    output_kind::the_input,
    output_kind::the_input_written_over,
    output_kind::same_inode_other_device,
    output_kind::same_device_other_inode,
    output_kind::new_file,
    output_kind::pipe,
};

constexpr call failing_calls[] = {
    call::none,  call::open,    call::move_descriptor, call::get_flags, call::set_pipe_size,
    call::fstat, call::fadvise, call::lseek,           call::malloc,    call::read,
    call::write, call::poll,    call::close,
};

constexpr int failure_errnos[] = {EIO,    ENOSPC, EFBIG, ENOMEM, EDQUOT, EACCES, EBADF,
                                  EINVAL, EPIPE,  ENXIO, EISDIR, EMFILE, ENFILE, ENOENT,
                                  EFAULT, EPERM,  EROFS, ENODEV, ELOOP,  ESTALE, EOVERFLOW};

constexpr long block_sizes[] = {4096, 0, 512, 4096, 65536, 131072, 1 << 20, 4096};
constexpr std::size_t repeats[] = {1, 1, 1, 1, 1, 1, 7, 61};

// A size that says less or more than the file holds.
long long wrong_size(unsigned choice, std::size_t actual) {
    const long long sizes[] = {0,
                               static_cast<long long>(actual / 2),
                               static_cast<long long>(actual + 1),
                               static_cast<long long>(crlfhex::read_block_size - 1),
                               static_cast<long long>(crlfhex::read_block_size),
                               1LL << 31,
                               1,
                               4096};
    return sizes[choice % std::size(sizes)];
}

unsigned byte_at(const std::uint8_t* data, std::size_t size, std::size_t i) {
    return i < size ? data[i] : 0;
}

std::string describe(const crlfhex_fuzz::world& w, crlfhex::fast_paths paths) {
    static const char* const inputs[] = {"a file",           "a file whose size lies",
                                         "a /proc/sys file", "a FIFO",
                                         "a terminal",       "a directory"};
    static const char* const outputs[] = {"a new file",
                                          "a file written over",
                                          "a file appended to",
                                          "a file at its end",
                                          "a pipe",
                                          "a non-blocking pipe",
                                          "/dev/null",
                                          "a terminal",
                                          "/dev/full",
                                          "closed",
                                          "input.txt itself",
                                          "input.txt, written over",
                                          "a file with input.txt's inode number on another device",
                                          "another file on input.txt's device"};
    char text[512];
    (void)std::snprintf(
        text, sizeof text,
        "input.txt: %s of %zu bytes (st_size %lld, st_blksize %ld)%s\n"
        "standard output: %s%s\n"
        "failure: %s call %d, %s\n"
        "script: %zu bytes; %s\n",
        inputs[static_cast<int>(w.input)], w.content.size(), w.reported_size, w.block_size,
        w.stdin_closed ? ", standard input closed" : "", outputs[static_cast<int>(w.output)],
        w.no_room_above_2 ? ", no descriptor above 2" : "", crlfhex_fuzz::call_name(w.fails),
        w.fail_at, w.fails == call::none ? "-" : std::strerror(w.fail_errno), w.script.size(),
        crlfhex_test::path_name(paths));
    return text;
}

struct judged_run {
    const crlfhex_fuzz::world& world;
    crlfhex::fast_paths paths;
    const crlfhex_fuzz::record& record;
    int status;

    void check(bool ok, const char* what, const std::string& expected_errors = {},
               const std::string& expected_output = {}) const {
        if (ok) {
            return;
        }
        (void)std::fprintf(stderr,
                           "crlfhex went wrong (%s) on this case:\n%s"
                           "exit status %d; standard error:\n%s"
                           "expected standard error:\n%s"
                           "output (%zu bytes): %.200s\n"
                           "expected output (%zu bytes): %.200s\n"
                           "the last calls:\n%s",
                           what, describe(world, paths).c_str(), status, record.errors.c_str(),
                           expected_errors.c_str(), record.output.size(), record.output.c_str(),
                           expected_output.size(), expected_output.c_str(),
                           crlfhex_fuzz::trace().c_str());
        std::abort();
    }

    // A run that ends with the line given and has read and written nothing.
    void stopped_before_reading(const std::string& line) const {
        check(record.errors == line && status == 1, "the message and status", line);
        check(record.reads == 0 && record.writes == 0, "read or written before the refusal", line);
    }

    bool failed(call c) const { return world.fails == c && record.failed; }
};

std::string line(const char* what, int error) {
    return std::string(what) + ": " + std::strerror(error) + "\n";
}

void judge(const judged_run& run) {
    const crlfhex_fuzz::world& w = run.world;
    const crlfhex_fuzz::record& r = run.record;
    run.check(r.misuse == nullptr, r.misuse != nullptr ? r.misuse : "");

    // Opening: the open itself, then the move of a descriptor that took
    // standard input's or output's place where the parent left it closed;
    // under a limit of three descriptors, either finds too many files open.
    if (run.failed(call::open)) {
        run.stopped_before_reading(line("Error opening file", w.fail_errno));
        return;
    }
    if (run.failed(call::move_descriptor)) {
        const int error = w.fail_errno == EINVAL ? EMFILE : w.fail_errno;
        run.stopped_before_reading(line("Error opening file", error));
        return;
    }
    if (w.no_room_above_2) {
        run.stopped_before_reading(line("Error opening file", EMFILE));
        return;
    }
    // A directory, and an output that is input.txt itself: the same file,
    // or the same FIFO (a terminal may be both). Where an fstat failed, the
    // program may not know, and goes on: a directory's read then fails.
    const bool output_is_the_input =
        (w.output == output_kind::the_input || w.output == output_kind::the_input_written_over) &&
        w.input != input_kind::terminal;
    const std::string refusal = w.input == input_kind::directory
                                    ? line("Error opening file", EISDIR)
                                    : "Error opening file: input.txt is also the output\n";
    if ((w.input == input_kind::directory || output_is_the_input) &&
        (!r.fstat_failed || r.errors == refusal)) {
        run.stopped_before_reading(refusal);
        return;
    }
    if (run.failed(call::malloc)) {
        run.stopped_before_reading(line("Error allocating memory", ENOMEM));
        return;
    }

    // The conversion, of what the reads handed out.
    const std::string_view delivered = w.content.substr(0, r.delivered);
    const bool read_failed = r.read_errno != 0;
    const std::string expected =
        read_failed ? crlfhex_test::reference_convert_read_before_failure(delivered)
                    : crlfhex_test::reference_convert(delivered);
    std::string errors;
    if (read_failed) {
        errors += line("Error reading file", r.read_errno);
    }
    if (r.write_errno != 0) {
        errors += line("Error writing output", r.write_errno);
    } else if (r.output_close_failed && w.fail_errno != EBADF) {
        // EBADF from the close is the parent's closed descriptor, no
        // failure: any write to it would have failed first.
        errors += line("Error writing output", w.fail_errno);
    }
    run.check(r.errors == errors, "the messages", errors, expected);
    run.check(run.status == (errors.empty() ? 0 : 1), "the exit status", errors, expected);
    if (r.write_errno != 0) {
        // What the failed write held is lost; what went before is the
        // start of the output, and nothing follows.
        run.check(r.output.size() < expected.size() &&
                      std::string_view(expected).substr(0, r.output.size()) == r.output,
                  "the output before a failed write", errors, expected);
        run.check(r.writes_after_write_failure == 0, "a write after a failed write", errors,
                  expected);
        run.check(r.reads_after_write_failure == 0, "a read after a failed write", errors,
                  expected);
    } else {
        run.check(r.output == expected, "the output", errors, expected);
    }
    // Some file systems report a failed write only at the close.
    run.check(r.output_closed || w.output == output_kind::closed, "standard output closed", errors,
              expected);
    run.check(r.reads_after_read_failure == 0, "a read after a failed read", errors, expected);
    run.check(r.reads_after_ctrl_z == 0, "a read after a Ctrl-Z", errors, expected);
    if (!read_failed && r.write_errno == 0) {
        run.check(r.end_seen || delivered.find('\x1a') != std::string_view::npos,
                  "input.txt read to its end", errors, expected);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const unsigned b0 = byte_at(data, size, 0);
    const unsigned b1 = byte_at(data, size, 1);
    const unsigned b2 = byte_at(data, size, 2);
    const unsigned b3 = byte_at(data, size, 3);
    const unsigned b4 = byte_at(data, size, 4);
    const unsigned b5 = byte_at(data, size, 5);
    const unsigned b6 = byte_at(data, size, 6);
    const std::size_t script_start = std::min(size, header_size);
    const std::size_t script_size = std::min<std::size_t>(b6, size - script_start);
    const std::string_view rest(reinterpret_cast<const char*>(data) + script_start + script_size,
                                size - script_start - script_size);
    std::string content;
    for (std::size_t i = repeats[(b2 / 4) % std::size(repeats)]; i > 0; --i) {
        content += rest;
    }

    crlfhex_fuzz::world w;
    w.content = content;
    w.input = input_kinds[b0 % std::size(input_kinds)];
    w.reported_size = w.input == input_kind::file_with_wrong_size
                          ? wrong_size(b0 / 8, content.size())
                          : static_cast<long long>(content.size());
    w.block_size = block_sizes[(b1 / 16) % std::size(block_sizes)];
    w.output = output_kinds[b1 % std::size(output_kinds)];
    // A directory cannot be opened for writing, and so cannot be the output.
    if (w.input == input_kind::directory &&
        (w.output == output_kind::the_input || w.output == output_kind::the_input_written_over)) {
        w.output = output_kind::new_file;
    }
    w.stdin_closed = (b2 & 1) != 0;
    w.no_room_above_2 = (b2 & 2) != 0;
    const crlfhex::fast_paths paths =
        crlfhex_test::every_path[(b2 / 32) % crlfhex_test::every_path.size()];
    w.fails = failing_calls[b3 % std::size(failing_calls)];
    w.fail_at = static_cast<int>(1 + b4 + 256 * (b5 / 32));
    w.fail_errno = failure_errnos[(b5 % 32) % std::size(failure_errnos)];
    w.script = std::string_view(reinterpret_cast<const char*>(data) + script_start, script_size);
    // Each byte of input is at most a read and gives at most six bytes of
    // output, each at most a write; each call is interrupted at most twice
    // in a row, and a non-blocking write's EAGAIN brings a poll.
    w.answer_limit = 100 + 64 * (content.size() + 1);

    crlfhex_fuzz::begin_run(w);
    const int status = crlfhex::run_program(paths);
    const crlfhex_fuzz::record r = crlfhex_fuzz::end_run();
    // CRLFHEX_FUZZ_TRACE=1 shows each case and its calls, judged or not.
    static const bool tracing = std::getenv("CRLFHEX_FUZZ_TRACE") != nullptr;
    if (tracing) {
        (void)std::fprintf(stderr, "%sexit status %d; standard error:\n%scalls:\n%s\n",
                           describe(w, paths).c_str(), status, r.errors.c_str(),
                           crlfhex_fuzz::trace().c_str());
    }
    judge({w, paths, r, status});
    return 0;
}
