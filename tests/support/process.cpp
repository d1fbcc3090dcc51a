/*
 * Runs the program under test as a child process and collects its exit status or signal, its
 * standard output and its standard error. The environment decides which binary runs and through
 * which launcher; the run options decide where standard output goes. Standard error passes through
 * a file, and so does standard output unless it is a pipe, which the parent drains before it waits
 * for the child. The memory measurement is built on the same run, with a timing tool put in front
 * of the command.
 */
#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace crlfhex_test {

std::vector<std::string> program_command() {
    std::vector<std::string> command;
    if (const char* launcher = std::getenv("CRLFHEX_LAUNCHER"); launcher && *launcher) {
        // The launcher is split at white space alone, so quotes do not hold a word together.
        std::istringstream words(launcher);
        for (std::string word; words >> word;) {
            command.push_back(word);
        }
    }
    const char* binary = std::getenv("CRLFHEX_BINARY");
    // Absolute, since the program runs in a directory of its own.
    command.push_back(std::filesystem::absolute(binary && *binary ? binary : CRLFHEX_BUILT_BINARY));
    return command;
}

bool testing_windows_build() {
    // The binary is the last word of the command, behind any launcher.
    return program_command().back().ends_with(".exe");
}

bool program_has_its_own_process() {
    std::vector<std::string> command = program_command();
    // One word means no launcher. A dynamic loader, such as ld-linux-x86-64.so.2, also counts,
    // since it runs the program within its own process.
    return command.size() == 1 ||
           std::filesystem::path(command.front()).filename().string().starts_with("ld-");
}

run_outcome run_program(const std::filesystem::path& dir, const run_options& options) {
    scratch_dir capture;
    const bool read_back = options.output_file.empty();
    std::filesystem::path out_path = read_back ? capture.path / "stdout" : options.output_file;
    std::filesystem::path err_path = capture.path / "stderr";

    std::vector<std::string> command = options.prefix;
    for (const std::string& part : program_command()) {
        command.push_back(part);
    }
    command.insert(command.end(), options.arguments.begin(), options.arguments.end());
    // argv points into the strings of command, which must not change from here on.
    std::vector<char*> argv;
    for (std::string& part : command) {
        argv.push_back(part.data());
    }
    argv.push_back(nullptr);

    const bool to_pipe =
        options.destination == stdout_to::broken_pipe || options.destination == stdout_to::pipe;
    int pipe_ends[2] = {-1, -1};
    if (to_pipe) {
        if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
            std::perror("pipe");
            std::abort();
        }
    }
    if (options.destination == stdout_to::broken_pipe) {
        // No reader from the start, so the first write breaks the pipe.
        close(pipe_ends[0]);
    }
    if (options.nonblocking) {
        // The flag belongs to the open pipe end, not to the descriptor number, so the child's copy
        // on descriptor 1 is nonblocking too.
        fcntl(pipe_ends[1], F_SETFL, fcntl(pipe_ends[1], F_GETFL) | O_NONBLOCK);
    }

    pid_t child = fork();
    if (child == 0) {
        // Only async-signal-safe calls from here to exec.
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        close(err);
        // An ignored signal stays ignored across exec; the default lets a broken pipe end the
        // child, which the outcome then shows as a signal.
        signal(SIGPIPE, SIG_DFL);
        switch (options.destination) {
            case stdout_to::file: {
                int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                dup2(out, 1);
                close(out);
                break;
            }
            case stdout_to::dev_full: {
                int out = open("/dev/full", O_WRONLY);
                dup2(out, 1);
                close(out);
                break;
            }
            case stdout_to::dev_null: {
                int out = open("/dev/null", O_WRONLY);
                dup2(out, 1);
                close(out);
                break;
            }
            case stdout_to::closed:
                close(1);
                break;
            case stdout_to::broken_pipe:
            case stdout_to::pipe:
                // The copy does not inherit O_CLOEXEC, so it survives exec while the original pipe
                // ends close.
                dup2(pipe_ends[1], 1);
                break;
        }
        int null_in = open("/dev/null", O_RDONLY);
        dup2(null_in, 0);
        close(null_in);
        // This comes after the files are opened, so a relative output path is still resolved in
        // the parent's directory.
        if (chdir(dir.c_str()) != 0) {
            _exit(126);
        }
        // The alarm outlives exec.
        if (options.time_limit != 0) {
            alarm(options.time_limit);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    run_outcome outcome;
    if (to_pipe) {
        // While the parent held a write end, the read loop below would never see the end of the
        // output.
        close(pipe_ends[1]);
    }
    if (options.destination == stdout_to::pipe) {
        usleep(options.reader_delay_ms * 1000);
        char buffer[65536];
        for (;;) {
            std::size_t want = sizeof buffer;
            // With a limit of 70000, a full first read of 65536 leaves 4464 to ask for; at 0 the
            // loop ends and the pipe is closed, even if the child is still writing.
            if (options.read_limit != 0) {
                want = std::min(want, options.read_limit - outcome.out.size());
            }
            ssize_t got = want == 0 ? 0 : read(pipe_ends[0], buffer, want);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            outcome.out.append(buffer, static_cast<std::size_t>(got));
        }
        close(pipe_ends[0]);
    }

    int wait_status = 0;
    // A signal may interrupt the wait, which is then repeated.
    while (waitpid(child, &wait_status, 0) < 0) {
    }
    if (WIFEXITED(wait_status)) {
        outcome.status = WEXITSTATUS(wait_status);
    } else if (WIFSIGNALED(wait_status)) {
        outcome.signal = WTERMSIG(wait_status);
    }
    // A pipe's output has been gathered already, and a file named by the caller is left for the
    // caller to read.
    if (options.destination != stdout_to::pipe && read_back) {
        outcome.out = read_file(out_path);
    }
    outcome.err = read_file(err_path);
    return outcome;
}

long peak_rss_kib(const std::filesystem::path& dir, const std::filesystem::path& output) {
    if (access("/usr/bin/time", X_OK) != 0) {
        return -1;
    }
    scratch_dir report;
    std::string report_path = (report.path / "rss").string();
    run_outcome r = run_program(dir, {.destination = stdout_to::file,
                                      .prefix = {"/usr/bin/time", "-f", "%M", "-o", report_path},
                                      .output_file = output});
    // A missing tool and a failed run both give -1, so a caller must check for it before comparing
    // sizes.
    if (r.status != 0) {
        return -1;
    }
    return std::atol(read_file(report_path).c_str());
}

}  // namespace crlfhex_test
