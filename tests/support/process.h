// Runs the built crlfhex in a directory of its own and collects what it
// wrote and how it ended.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "scratch.h"

namespace crlfhex_test {

enum class stdout_to {
    file,         // a regular file, read back afterwards
    dev_full,     // every write fails with ENOSPC
    closed,       // descriptor 1 not open at all
    broken_pipe,  // a pipe whose reader has already gone
    dev_null,     // discarded
    pipe,         // a pipe that the test reads, as run_options say
};

struct run_options {
    std::vector<std::string> arguments;
    stdout_to destination = stdout_to::file;
    // Programs put before the binary on the command line (setpriv, wine).
    std::vector<std::string> prefix;
    // Seconds after which SIGALRM ends the program, for a case that would
    // otherwise hang the suite if the program is wrong; 0 for no limit.
    unsigned time_limit = 0;
    // For stdout_to::pipe: the pipe is non-blocking (a flag its two ends
    // share), its reader starts after this many milliseconds, and it closes
    // its end after this many bytes (0 for at the end of the output).
    bool nonblocking = false;
    unsigned reader_delay_ms = 0;
    std::size_t read_limit = 0;
    // For stdout_to::file: the file to write, left there and not read back
    // (output too large to hold); empty for one of the run's own, read back.
    std::filesystem::path output_file;
};

struct run_outcome {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or -1 if a signal ended it
    int signal = 0;
};

// The program under test: $CRLFHEX_BINARY if set, else the one just built.
// $CRLFHEX_LAUNCHER, if set, is put before it, split at blanks (e.g. "wine"
// or "valgrind --error-exitcode=99").
std::vector<std::string> program_command();

// Whether the program under test is the Windows build (run under wine).
bool testing_windows_build();

// Whether the process that the command starts is the program's own: with no
// launcher, or with a dynamic loader, which runs the program in its own
// process. Not under qemu, wine or valgrind, whose process a limit or a
// measurement would meet instead.
bool program_has_its_own_process();

run_outcome run_program(const std::filesystem::path& dir, const run_options& options = {});

// The program's peak resident memory in KiB, as /usr/bin/time measures it,
// or -1 if there is no /usr/bin/time. (A child's own count would include
// the test process's memory, which it shares until it starts the program.)
// Standard output goes to the regular file `output`, where the program
// writes in its largest blocks.
long peak_rss_kib(const std::filesystem::path& dir, const std::filesystem::path& output);

}  // namespace crlfhex_test
