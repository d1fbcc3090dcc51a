// The built program, run for real in a scratch directory: standard output,
// standard error and exit status, byte for byte.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "convert.h"
#include "support/process.h"
#include "support/reference.h"

namespace {

using crlfhex_test::run_options;
using crlfhex_test::run_outcome;
using crlfhex_test::run_program;
using crlfhex_test::scratch_dir;
using crlfhex_test::stdout_to;

const char* const example_output = "0D0A370D0A34320D0A313035";

// Windows ends the lines of standard error with CR LF, as its console does.
std::string message(const std::string& text) {
    return text + (crlfhex_test::testing_windows_build() ? "\r\n" : "\n");
}

// Whether / is a mount point of this process, by /proc/self/mountinfo (its
// fifth field): in a chroot it is not, and the mountinfo leaves out the
// mounts outside it. Taken as one where the file cannot be read.
bool root_is_a_mount_point() {
    std::ifstream mountinfo("/proc/self/mountinfo");
    if (!mountinfo) {
        return true;
    }
    std::string id;
    std::string parent;
    std::string device;
    std::string root;
    std::string mount_point;
    std::string rest;
    while (mountinfo >> id >> parent >> device >> root >> mount_point) {
        if (mount_point == "/") {
            return true;
        }
        std::getline(mountinfo, rest);
    }
    return false;
}

run_outcome run_with_input(const std::string& bytes, const run_options& options = {}) {
    scratch_dir dir;
    dir.write("input.txt", bytes);
    return run_program(dir.path, options);
}

// `tail` after lines of 7 that fill `before` bytes, and the output of the
// lines: a case at a place of the input, such as the end of a read.
std::pair<std::string, std::string> after_lines(std::size_t before, const std::string& tail) {
    std::string input;
    std::string output;
    if (before % 2 != 0) {
        input = "77\n";
        output = "0D0A3737";
    }
    while (input.size() < before) {
        input += "7\n";
        output += "0D0A37";
    }
    return {input + tail, output};
}

TEST(end_to_end, converts_input_txt) {
    struct example {
        const char* name;
        std::string input;
        std::string output;
    };
    // The CR of a CR CR LF is a record's ninth character: should the text
    // mode of Windows fold the CR LF before the program does, the LF would
    // end that record instead of making a record of its own.
    const std::string cr_cr_lf = "12345678\r\r\n9";
    const std::string cr_cr_lf_output =
        "0D0A3132333435363738"
        "0D0A30"
        "0D0A39";
    // The first CR, then the second, the last byte of the first read.
    const auto [split_cr_cr_lf, split_cr_cr_lf_output] =
        after_lines(crlfhex::read_block_size - 9, cr_cr_lf);
    const auto [split_cr_lf, split_cr_lf_output] =
        after_lines(crlfhex::read_block_size - 10, cr_cr_lf);
    // A Ctrl-Z with more than a chunk of lines after it, where a long line
    // is cut: record_cutter_test has it at each place of a record, on every
    // path; here it goes through the program, and the .exe's reads.
    std::string sixty_lines;
    for (int i = 0; i < 60; ++i) {
        sixty_lines += "5\n";
    }
    const example examples[] = {
        {"lf", "7\n42\n105\n", example_output},
        {"crlf", "7\r\n42\r\n105\r\n", example_output},
        {"no final line end", "7\n42\n105", example_output},
        {"empty", "", ""},
        {"ctrl-z",
         "7\r\n42\r\n105\r\n\x1a"
         "999\r\n",
         example_output},
        {"long line", "1234567895\n", "0D0A3132333435363738390D0A35"},
        {"cr cr lf", cr_cr_lf, cr_cr_lf_output},
        {"cr | cr lf at the end of a read", split_cr_cr_lf,
         split_cr_cr_lf_output + cr_cr_lf_output},
        {"cr cr | lf at the end of a read", split_cr_lf, split_cr_lf_output + cr_cr_lf_output},
        {"lone cr before a ctrl-z",
         "12345678\r\x1a"
         "\n5\n",
         "0D0A3132333435363738"},
        {"ctrl-z at place 9", "123456789\x1a" + sixty_lines, "0D0A313233343536373839"},
    };
    for (const example& e : examples) {
        // The rules say the same.
        ASSERT_EQ(crlfhex_test::reference_convert(e.input), e.output) << e.name;
        run_outcome r = run_with_input(e.input);
        EXPECT_EQ(r.out, e.output) << e.name;
        EXPECT_EQ(r.err, "") << e.name;
        EXPECT_EQ(r.status, 0) << e.name;
    }
}

TEST(end_to_end, ignores_its_arguments) {
    run_outcome r = run_with_input("7\n42\n105\n", {.arguments = {"--help", "other.txt", "-"}});
    EXPECT_EQ(r.out, example_output);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(end_to_end, converts_a_file_of_many_blocks) {
    std::mt19937 random(7);
    std::string input;
    while (input.size() < 3'000'000) {
        input += std::to_string(random() % 100000);
        input += random() % 4 == 0 ? "\r\n" : "\n";
    }
    run_outcome r = run_with_input(input);
    EXPECT_EQ(r.out, crlfhex_test::reference_convert(input));
    EXPECT_EQ(r.status, 0);
}

TEST(end_to_end, reports_a_file_it_cannot_open) {
    scratch_dir missing;
    run_outcome r = run_program(missing.path);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, message("Error opening file: No such file or directory"));
    EXPECT_EQ(r.status, 1);

    scratch_dir directory;
    std::filesystem::create_directory(directory.path / "input.txt");
    r = run_program(directory.path);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, message("Error opening file: Is a directory"));
    EXPECT_EQ(r.status, 1);
}

TEST(end_to_end, reports_a_full_disk) {
    if (access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full on this system";
    }
    run_outcome r = run_with_input("7\n42\n105\n", {.destination = stdout_to::dev_full});
    EXPECT_EQ(r.err, message("Error writing output: No space left on device"));
    EXPECT_EQ(r.status, 1);
}

TEST(end_to_end, closed_standard_output_fails_only_when_there_is_output) {
    run_outcome r = run_with_input("", {.destination = stdout_to::closed});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);

    r = run_with_input("7\n", {.destination = stdout_to::closed});
    EXPECT_EQ(r.err, message("Error writing output: Bad file descriptor"));
    EXPECT_EQ(r.status, 1);
}

}  // namespace

namespace {

TEST(end_to_end, reports_a_read_that_fails) {
    // Reading /proc/self/mem at offset 0 fails: nothing is mapped there.
    if (access("/proc/self/mem", R_OK) != 0) {
        GTEST_SKIP() << "no /proc/self/mem to fail a read";
    }
    scratch_dir dir;
    std::filesystem::create_symlink("/proc/self/mem", dir.path / "input.txt");
    run_outcome r = run_program(dir.path);
    EXPECT_EQ(r.out, "");
    if (crlfhex_test::testing_windows_build()) {
        // Windows has its own reason for the same failure.
        EXPECT_TRUE(r.err.starts_with("Error reading file: ")) << r.err;
    } else {
        EXPECT_EQ(r.err, message("Error reading file: Input/output error"));
    }
    EXPECT_EQ(r.status, 1);
}

TEST(end_to_end, reads_all_of_a_file_whose_size_says_less) {
    // Linux's settings under /proc/sys report a size of 0 and answer only a
    // read at the start: one that asked for no more than the size given
    // would lose all but the first byte.
    const char* const setting = "/proc/sys/kernel/pid_max";
    const std::string content = crlfhex_test::read_file(setting);
    if (content.size() < 2) {
        GTEST_SKIP() << "no " << setting << " to read: no Linux proc file system here";
    }
    scratch_dir dir;
    std::filesystem::create_symlink(setting, dir.path / "input.txt");
    run_outcome r = run_program(dir.path);
    EXPECT_EQ(r.out, crlfhex_test::reference_convert(content));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(end_to_end, reports_a_file_without_read_permission) {
    scratch_dir dir;
    dir.write("input.txt", "7\n");
    std::filesystem::permissions(dir.path / "input.txt", std::filesystem::perms::none);
    run_options options;
    if (crlfhex_test::testing_windows_build()) {
        GTEST_SKIP() << "wine cannot run as another user with the same prefix";
    }
    if (geteuid() == 0) {
        // Root reads any file: run as nobody instead, if that can be done.
        if (access("/usr/bin/setpriv", X_OK) != 0) {
            GTEST_SKIP()
                << "running as root, and /usr/bin/setpriv (Debian package util-linux), which "
                   "would drop the privilege, is missing";
        }
        std::filesystem::permissions(
            dir.path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                          std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                          std::filesystem::perms::others_exec);
        options.prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        // The build may lie where nobody cannot reach it (a private
        // temporary directory, say): then the case says nothing.
        scratch_dir readable;
        readable.write("input.txt", "7\n");
        std::filesystem::permissions(readable.path, std::filesystem::perms::owner_all |
                                                        std::filesystem::perms::others_read |
                                                        std::filesystem::perms::others_exec);
        if (run_program(readable.path, options).out != "0D0A37") {
            GTEST_SKIP() << "the program cannot be run as an unprivileged user here";
        }
    }
    run_outcome r = run_program(dir.path, options);
    if (r.status == 126 || r.status == 127) {
        GTEST_SKIP() << "could not start the program as an unprivileged user";
    }
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, message("Error opening file: Permission denied"));
    EXPECT_EQ(r.status, 1);
}

TEST(end_to_end, reads_a_fifo_to_its_end) {
    if (crlfhex_test::testing_windows_build()) {
        // Windows has no FIFOs; wine opens one without waiting for a writer.
        GTEST_SKIP() << "FIFOs are a POSIX matter";
    }
    scratch_dir dir;
    std::filesystem::path fifo = dir.path / "input.txt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string input;
    for (int i = 0; i < 20000; ++i) {
        input += std::to_string(i % 1000) + (i % 2 ? "\r\n" : "\n");
    }
    pid_t writer = fork();
    if (writer == 0) {
        // Small writes with pauses, so that reads come back short and a CR
        // LF pair or a number may be split between them.
        int fd = open(fifo.c_str(), O_WRONLY);
        for (std::size_t at = 0; at < input.size(); at += 4097) {
            std::size_t n = std::min<std::size_t>(4097, input.size() - at);
            if (write(fd, input.data() + at, n) != static_cast<ssize_t>(n)) {
                _exit(1);
            }
            usleep(200);
        }
        _exit(0);
    }
    run_outcome r = run_program(dir.path);
    // Should the program not have read it all, release and end the writer
    // rather than wait for it forever.
    int release = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    close(release);
    EXPECT_EQ(r.out, crlfhex_test::reference_convert(input));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(end_to_end, stops_reading_when_output_fails) {
    if (crlfhex_test::testing_windows_build()) {
        GTEST_SKIP() << "FIFOs are a POSIX matter";
    }
    if (access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full on this system";
    }
    scratch_dir dir;
    std::filesystem::path fifo = dir.path / "input.txt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    pid_t writer = fork();
    if (writer == 0) {
        // Writes for as long as anyone reads; SIGPIPE ends it after that.
        int fd = open(fifo.c_str(), O_WRONLY);
        std::string lines;
        for (int i = 0; i < 1000; ++i) {
            lines += std::to_string(i) + "\n";
        }
        for (;;) {
            if (write(fd, lines.data(), lines.size()) < 0) {
                _exit(0);
            }
        }
    }
    // Only a program that reads on after the failed write gets the alarm;
    // the right one ends after its first write.
    run_outcome r = run_program(dir.path, {.destination = stdout_to::dev_full, .time_limit = 30});
    int release = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    close(release);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.err, message("Error writing output: No space left on device"));
    EXPECT_EQ(r.status, 1);
}

TEST(end_to_end, meets_a_broken_pipe_as_its_platform_does) {
    std::string many_lines;
    for (int i = 0; i < 1'000'000; ++i) {
        many_lines += std::to_string(i % 1000) + "\n";
    }
    struct example {
        const char* name;
        std::string input;
        run_options options;
    };
    const example examples[] = {
        {"reader gone before the first write",
         "7\n42\n105\n",
         {.destination = stdout_to::broken_pipe}},
        // Megabytes more than the pipe holds: the reader leaves while the
        // program is in the middle of writing.
        {"reader leaves after 10 bytes",
         many_lines,
         {.destination = stdout_to::pipe, .time_limit = 60, .read_limit = 10}},
    };
    for (const example& e : examples) {
        run_outcome r = run_with_input(e.input, e.options);
        if (crlfhex_test::testing_windows_build()) {
            // Windows has no SIGPIPE: the write fails, and that is reported.
            EXPECT_EQ(r.err, message("Error writing output: Broken pipe")) << e.name;
            EXPECT_EQ(r.status, 1) << e.name;
        } else {
            EXPECT_EQ(r.signal, SIGPIPE) << e.name;
            EXPECT_EQ(r.err, "") << e.name;
        }
    }
}

TEST(end_to_end, waits_for_a_slow_reader_of_a_non_blocking_pipe) {
    // Some parents leave their pipe non-blocking; a reader that is slow to
    // start then finds it full long before the program is done.
    std::string input;
    for (int i = 0; i < 400'000; ++i) {
        input += std::to_string(i % 1000) + "\n";
    }
    run_outcome r = run_with_input(input, {.destination = stdout_to::pipe,
                                           .time_limit = 60,
                                           .nonblocking = true,
                                           .reader_delay_ms = 500});
    const std::string expected = crlfhex_test::reference_convert(input);
    EXPECT_EQ(r.out.size(), expected.size());
    EXPECT_TRUE(r.out == expected);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// How this run mounts file systems of its own, where only the program run
// under `prefix` sees them: root in a mount namespace, anyone else in a user
// namespace of their own, where the system allows unprivileged ones
// (Debian's default). Where neither works, `prefix` is empty and
// `obstacle` says what was tried. CI sets CRLFHEX_REQUIRE_TMPFS=1 where a
// skip would be wrong: then the tests that need a mount fail instead.
struct mount_way {
    std::vector<std::string> prefix;
    std::string obstacle;
    bool required = false;
};

mount_way way_to_mount() {
    const char* require = std::getenv("CRLFHEX_REQUIRE_TMPFS");
    mount_way way{.required = require && std::string(require) == "1"};
    if (access("/usr/bin/unshare", X_OK) != 0) {
        way.obstacle =
            "no /usr/bin/unshare to mount a small file system (Debian package util-linux)";
        return way;
    }
    const std::vector<std::vector<std::string>> ways = {
        {"/usr/bin/unshare", "--mount"},
        {"/usr/bin/unshare", "--user", "--map-root-user", "--mount"},
    };
    // What each way said when it failed goes into the reason for the skip.
    scratch_dir mount_point;
    const std::string said = (mount_point.path / "said").string();
    way.obstacle = "cannot mount a tmpfs here: tried";
    for (const std::vector<std::string>& candidate : ways) {
        std::string probe;
        for (const std::string& word : candidate) {
            probe += word + " ";
        }
        probe += "/bin/sh -c 'mount -t tmpfs -o size=16k crlfhex \"$0\"' '" +
                 mount_point.path.string() + "' >'" + said + "' 2>&1";
        if (std::system(probe.c_str()) == 0) {
            way.prefix = candidate;
            way.obstacle.clear();
            return way;
        }
        std::string output = crlfhex_test::read_file(said);
        while (!output.empty() && output.back() == '\n') {
            output.pop_back();
        }
        way.obstacle += " \"" + probe.substr(0, probe.find(" /bin/sh")) + "\" (" + output + ")";
    }
    if (!root_is_a_mount_point()) {
        // unshare --mount makes / private first, which fails where / is
        // no mount point, and the kernel makes no user namespace for a
        // process whose root is not its mount namespace's.
        way.obstacle +=
            ": / is not a mount point here (a chroot): unshare --mount cannot make its mounts "
            "private, and no user namespace can be made in a chroot; run the test outside "
            "it, or as root in one whose / is a mount (mount --bind DIR DIR before chroot "
            "DIR)";
    } else {
        way.obstacle +=
            ": a mount namespace needs root or CAP_SYS_ADMIN, a user namespace needs a system "
            "that allows unprivileged ones (sysctl user.max_user_namespaces, "
            "kernel.unprivileged_userns_clone)";
    }
    return way;
}

TEST(end_to_end, reports_a_file_system_that_fills_up) {
    // Unlike /dev/full, a file system takes the first bytes of a write and
    // fails only the rest of it: one of 16 KiB of its own, with standard
    // output a file there.
    const mount_way way = way_to_mount();
    if (way.prefix.empty()) {
        if (way.required) {
            FAIL() << way.obstacle << ", and CRLFHEX_REQUIRE_TMPFS=1 asks for the test to run";
        }
        GTEST_SKIP() << way.obstacle;
    }
    scratch_dir mount_point;
    run_options options{.prefix = way.prefix};
    options.prefix.insert(
        options.prefix.end(),
        {"/bin/sh", "-c", "mount -t tmpfs -o size=16k crlfhex \"$0\" && exec \"$@\" >\"$0/out\"",
         mount_point.path.string()});
    std::string input;
    for (int i = 0; i < 10'000; ++i) {
        input += std::to_string(i) + "\n";
    }
    run_outcome r = run_with_input(input, options);
    EXPECT_EQ(r.err, message("Error writing output: No space left on device"));
    EXPECT_EQ(r.status, 1);
}

TEST(end_to_end, refuses_an_output_that_is_input_txt_itself) {
    // Large enough that a program which read its own output back would
    // never reach the end: each write of 1 MiB lands before the input's
    // end. ulimit -f stops such a program within a second, rather than
    // let it fill the disk; the right one writes nothing.
    std::string input;
    for (int i = 0; input.size() < 800'000; ++i) {
        input += std::to_string(i % 1000) + "\n";
    }
    const std::string converted = crlfhex_test::reference_convert(input);
    const bool windows = crlfhex_test::testing_windows_build();
    enum class input_is {
        file,
        // A FIFO, or the pipe of standard output reached through
        // /proc/self/fd: a program that does not see it is its own output
        // waits for ever to read what it has yet to write, so these rows
        // have a short time limit, which the right program never nears.
        fifo,
        link_to_standard_output,
        // input.txt and the output each the first file of a tmpfs of its
        // own: the same inode number (2) on two devices, two files.
        first_of_a_tmpfs,
    };
    struct example {
        const char* name;
        // The redirection, in sh's words and in cmd's ("" where cmd has
        // none); the output file that is read back, if any, and what it held.
        const char* shell;
        const char* cmd;
        bool refused;
        const char* output_file = nullptr;
        const char* before = "";
        stdout_to destination = stdout_to::file;
        input_is input = input_is::file;
    };
    const example examples[] = {
        {">> input.txt", ">> input.txt", ">> input.txt", true},
        {"1<> input.txt", "1<> input.txt", "", true},
        {"> input.txt", "> input.txt", "> input.txt", true},
        {">> a hard link to it", ">> linked", ">> linked", true},
        {">> a symbolic link to it", ">> pointer", ">> pointer", true},
        {"1<> input.txt, a FIFO", "1<> input.txt", "", true, nullptr, "", stdout_to::file,
         input_is::fifo},
        {"input.txt a link to standard output, a pipe", "", "", true, nullptr, "", stdout_to::pipe,
         input_is::link_to_standard_output},
        {"> out.txt", "> out.txt", "> out.txt", false, "out.txt"},
        {">> out.txt", ">> out.txt", ">> out.txt", false, "out.txt", "0D0A37"},
        {"a pipe", "", "", false, nullptr, "", stdout_to::pipe},
        {"/dev/null", "> /dev/null", "> NUL", false},
        // Under wine this row would say nothing: wine gives every file
        // under Z: one volume serial, so that a Windows build which
        // ignored the serial would pass it as well.
        {">> out.hex, input.txt and out.hex each the first file of a tmpfs", "", "", false,
         "out.hex", "", stdout_to::file, input_is::first_of_a_tmpfs},
    };
    // For the tmpfs row: what mounts them, and why it was not run, if not.
    const mount_way way = way_to_mount();
    std::string not_run;
    for (const example& e : examples) {
        if (windows && ((*e.cmd == '\0' && *e.shell != '\0') || e.input != input_is::file)) {
            // FIFOs are a POSIX matter, and wine cannot tell which file a
            // Unix shell's redirection opened, nor the tmpfs apart.
            continue;
        }
        SCOPED_TRACE(e.name);
        scratch_dir dir;
        std::string command;
        unsigned time_limit = 60;
        switch (e.input) {
            case input_is::file:
                dir.write("input.txt", input);
                std::filesystem::create_hard_link(dir.path / "input.txt", dir.path / "linked");
                std::filesystem::create_symlink("input.txt", dir.path / "pointer");
                break;
            case input_is::fifo:
                ASSERT_EQ(mkfifo((dir.path / "input.txt").c_str(), 0600), 0);
                time_limit = 15;
                break;
            case input_is::link_to_standard_output:
                std::filesystem::create_symlink("/proc/self/fd/1", dir.path / "input.txt");
                time_limit = 15;
                break;
            case input_is::first_of_a_tmpfs:
                if (way.prefix.empty()) {
                    if (way.required) {
                        ADD_FAILURE() << way.obstacle
                                      << ", and CRLFHEX_REQUIRE_TMPFS=1 asks for the row to run";
                    }
                    not_run = way.obstacle;
                    continue;
                }
                dir.write("input.txt", input);
                std::filesystem::create_directory(dir.path / "in");
                std::filesystem::create_directory(dir.path / "out");
                // The two files' inode numbers are checked, not assumed; the
                // output is copied out before the mounts go with the shell.
                command =
                    "mount -t tmpfs -o size=16m crlfhex in && mount -t tmpfs -o size=16m crlfhex "
                    "out && cp input.txt in/ && : >out/out.hex || exit 76; "
                    "if [ \"$(stat -c %i in/input.txt)\" != \"$(stat -c %i out/out.hex)\" ]; then "
                    "stat -c '%n has inode %i' in/input.txt out/out.hex >inodes; exit 77; fi; "
                    "cd in && \"$0\" \"$@\" >>../out/out.hex; status=$?; "
                    "cp ../out/out.hex ../out.hex; exit $status";
                break;
        }
        dir.write("out.txt", "0D0A37");
        // Under wine the redirection must be cmd's own: wine cannot tell
        // which file a Unix shell's redirection opened.
        if (command.empty() && windows) {
            std::string exe = "Z:" + crlfhex_test::program_command().back();
            std::replace(exe.begin(), exe.end(), '/', '\\');
            command = "exec \"$0\" cmd /c '" + exe + " " + e.cmd + "'";
        } else if (command.empty()) {
            command = std::string("exec \"$0\" \"$@\" ") + e.shell;
        }
        run_options options{.destination = e.destination, .time_limit = time_limit};
        if (e.input == input_is::first_of_a_tmpfs) {
            options.prefix = way.prefix;
        }
        options.prefix.insert(options.prefix.end(),
                              {"/bin/sh", "-c", "ulimit -f 20000 && " + command});
        run_outcome r = run_program(dir.path, options);
        if (e.input == input_is::first_of_a_tmpfs && r.status == 77) {
            not_run = "the two tmpfs gave their first files other inode numbers: " +
                      crlfhex_test::read_file(dir.path / "inodes");
            continue;
        }
        EXPECT_EQ(r.signal, 0);
        if (e.refused) {
            EXPECT_EQ(r.err, message("Error opening file: input.txt is also the output"));
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            if (e.input == input_is::file) {
                // As the shell left it: emptied by >, else untouched.
                const std::string left = crlfhex_test::read_file(dir.path / "input.txt");
                EXPECT_EQ(left.size(), std::string(e.shell).starts_with("> ") ? 0 : input.size());
                EXPECT_TRUE(left.empty() || left == input);
            }
            continue;
        }
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(crlfhex_test::read_file(dir.path / "input.txt") == input);
        if (e.output_file) {
            EXPECT_TRUE(crlfhex_test::read_file(dir.path / e.output_file) == e.before + converted);
        } else if (e.destination == stdout_to::pipe) {
            EXPECT_TRUE(r.out == converted);
        }
    }
    if (!not_run.empty()) {
        GTEST_SKIP() << "every other row passed; the row of two tmpfs was not run: " << not_run;
    }
}

TEST(end_to_end, survives_hostile_content) {
    using namespace std::string_literals;
    struct example {
        const char* name;
        std::string input;
        // Where it is known without the slow reference, which would take
        // most of a minute over ten million records under an emulator.
        std::string expected = crlfhex_test::reference_convert(input);
    };
    std::string ten_million_zeros;
    ten_million_zeros.reserve(60'000'000);
    for (int i = 0; i < 10'000'000; ++i) {
        ten_million_zeros += "0D0A30";
    }
    const example examples[] = {
        {"NUL bytes",
         "\0\0\0\n4\0"
         "2\n\0"s},
        {"bytes above 0x7F",
         "\x80\xff\xfe\n9\xc3\xa9\n\xef\xbb\xbf"
         "5\n"},
        {"only CRs", std::string(1000, '\r')},
        {"only Ctrl-Z", std::string(1000, '\x1a')},
        {"ten million empty lines", std::string(10'000'000, '\n'), ten_million_zeros},
    };
    for (const example& e : examples) {
        run_outcome r = run_with_input(e.input);
        EXPECT_EQ(r.out, e.expected) << e.name;
        EXPECT_EQ(r.err, "") << e.name;
        EXPECT_EQ(r.status, 0) << e.name;
    }
}

// The program's peak memory in KiB on the input.txt of `small` and of
// `large`, each writing its output to the regular file "output" beside
// it. Returns why it cannot be measured here, or "" when it was.
std::string peak_rss_kib_of(const scratch_dir& small, const scratch_dir& large, long& small_kib,
                            long& large_kib) {
    if (!crlfhex_test::program_has_its_own_process()) {
        return "/usr/bin/time would measure the launcher (" +
               crlfhex_test::program_command().front() + "), not the program";
    }
    small_kib = crlfhex_test::peak_rss_kib(small.path, small.path / "output");
    large_kib = crlfhex_test::peak_rss_kib(large.path, large.path / "output");
    if (small_kib < 0 || large_kib < 0) {
        return "/usr/bin/time (Debian package time) is missing or could not run the program";
    }
    return "";
}

TEST(end_to_end, memory_stays_flat_on_a_line_without_end) {
    // A gigabyte with CRLFHEX_EXPENSIVE_TESTS=1, 64 MB otherwise.
    const char* expensive = std::getenv("CRLFHEX_EXPENSIVE_TESTS");
    std::size_t big = expensive && *expensive == '1' ? 1'000'000'000 : 64'000'000;
    scratch_dir small;
    scratch_dir large;
    small.write("input.txt", std::string(1'000'000, '7'));
    {
        std::ofstream file(large.path / "input.txt", std::ios::binary);
        const std::string block(1 << 20, '7');
        for (std::size_t n = 0; n < big; n += block.size()) {
            file.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), big - n)));
        }
    }
    long small_kib = 0;
    long large_kib = 0;
    if (std::string why = peak_rss_kib_of(small, large, small_kib, large_kib); !why.empty()) {
        GTEST_SKIP() << why;
    }
    EXPECT_LT(large_kib - small_kib, 1024)
        << small_kib << " KiB for 1 MB, " << large_kib << " KiB for " << big << " bytes";
}

TEST(end_to_end, writes_a_large_file_exactly_in_little_memory) {
    // Standard output to a regular file, which takes the largest writes.
    // The input repeats one block of whole lines, so that its output
    // repeats the block's and can be checked a block at a time: a gigabyte
    // with CRLFHEX_EXPENSIVE_TESTS=1, 64 MB otherwise.
    const char* expensive = std::getenv("CRLFHEX_EXPENSIVE_TESTS");
    const std::size_t big = expensive && *expensive == '1' ? 1'000'000'000 : 64'000'000;
    std::string block;
    for (int i = 0; block.size() < (1 << 20); ++i) {
        block += std::to_string(i % 1000) + "\n";
    }
    const std::size_t blocks = big / block.size();
    scratch_dir small;
    scratch_dir large;
    small.write("input.txt", "7\n42\n105\n");
    {
        std::ofstream file(large.path / "input.txt", std::ios::binary);
        for (std::size_t n = 0; n < blocks; ++n) {
            file.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    long small_kib = 0;
    long large_kib = 0;
    if (std::string why = peak_rss_kib_of(small, large, small_kib, large_kib); !why.empty()) {
        GTEST_SKIP() << why;
    }
    // A release build takes some 1.1 MiB for the 3-line file: with at most
    // 2.5 MiB more it stays under 4 MiB. (The sanitizers of a test build
    // add to both runs.)
    EXPECT_LE(large_kib - small_kib, 2560)
        << small_kib << " KiB for 3 lines, " << large_kib << " KiB for " << big << " bytes";

    const std::string block_output = crlfhex_test::reference_convert(block);
    std::ifstream output(large.path / "output", std::ios::binary);
    std::string piece(block_output.size(), '\0');
    std::size_t same = 0;
    while (same < blocks && output.read(piece.data(), static_cast<std::streamsize>(piece.size())) &&
           piece == block_output) {
        ++same;
    }
    EXPECT_EQ(same, blocks) << "the first block of output that differs";
    EXPECT_EQ(output.peek(), std::char_traits<char>::eof()) << "output after the last block";
}

}  // namespace

namespace {

TEST(end_to_end, says_so_when_its_buffers_cannot_be_had) {
    // Under ever larger limits on its address space the program first
    // cannot even be loaded, then cannot have its buffers, then runs: at no
    // limit may it abort or end without a word.
    if (!crlfhex_test::program_has_its_own_process()) {
        GTEST_SKIP() << "the limit would apply to the launcher, not to the program";
    }
    scratch_dir dir;
    std::string input;
    while (input.size() < 2'000'000) {
        input += "123\n";
    }
    dir.write("input.txt", input);
    const std::string expected = crlfhex_test::reference_convert(input);
    bool refused = false;
    bool ran = false;
    // Below what exec() maps, the program, its loader and a stack, the
    // system kills the program in exec() with SIGSEGV: the test builds of
    // 859 and 951 KiB needed 990 and 1070 KiB, a release build of 135 KiB
    // 600.
    const auto file_kib = std::filesystem::file_size(crlfhex_test::program_command().back()) / 1024;
    const int first_kib = std::max(1000, static_cast<int>(file_kib) + 400);
    for (int kib = first_kib; kib <= 16000 && !ran; kib += 100) {
        run_outcome r = run_program(
            dir.path, {.prefix = {"/bin/sh", "-c",
                                  "ulimit -v " + std::to_string(kib) + " && exec \"$0\" \"$@\""}});
        SCOPED_TRACE(testing::Message() << "ulimit -v " << kib);
#if defined(CRLFHEX_COVERAGE_BUILD)
        // gcov writes the program's counts from an exit handler, and under
        // the few limits that leave room for the program's own message but
        // not for its buffers, gcov's own allocation fails and it crashes
        // after the program has said why and called exit(1): that is the
        // program refusing as it should.
        if (std::getenv("CRLFHEX_BINARY") == nullptr && r.signal == SIGSEGV &&
            r.err == message("Error allocating memory: Cannot allocate memory") && r.out.empty()) {
            r.signal = 0;
            r.status = 1;
        }
#endif
        ASSERT_EQ(r.signal, 0);
        if (r.status == 127) {
            continue;  // not loaded at all: the loader's matter, not ours
        }
        if (r.status == 1) {
            ASSERT_EQ(r.err, message("Error allocating memory: Cannot allocate memory"));
            ASSERT_EQ(r.out, "");
            refused = true;
        } else {
            ASSERT_EQ(r.status, 0);
            ASSERT_EQ(r.out, expected);
            ran = true;
        }
    }
    if (!ran) {
        // A sanitizer reserves terabytes of address space for itself.
        GTEST_SKIP() << "the program never ran within 16 MB of address space (a sanitizer reserves "
                        "far more)";
    }
    if (!refused) {
        GTEST_SKIP() << "no limit let the program load but not have its buffers";
    }
}

}  // namespace
