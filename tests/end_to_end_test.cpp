// The built program, run for real in a scratch directory: standard output,
// standard error and exit status, byte for byte.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>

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
    bool windows = crlfhex_test::program_command().back().ends_with(".exe");
    return text + (windows ? "\r\n" : "\n");
}

run_outcome run_with_input(const std::string& bytes, const run_options& options = {}) {
    scratch_dir dir;
    dir.write("input.txt", bytes);
    return run_program(dir.path, options);
}

TEST(end_to_end, converts_input_txt) {
    struct example {
        const char* name;
        std::string input;
        std::string output;
    };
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
    };
    for (const example& e : examples) {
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
    EXPECT_TRUE(r.out == crlfhex_test::reference_convert(input));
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
