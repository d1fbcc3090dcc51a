// The built program against faults that only the system can make: a limit
// on descriptors that leaves input.txt no room above standard error, and a
// close of standard output that fails after every write went through.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/process.h"

namespace {

using crlfhex_test::run_outcome;
using crlfhex_test::run_program;
using crlfhex_test::scratch_dir;

// Whether the program under test is the one built with these tests, under
// AddressSanitizer as they are.
bool program_has_address_sanitizer() {
#if defined(__SANITIZE_ADDRESS__)
    const char* binary = std::getenv("CRLFHEX_BINARY");
    return !(binary && *binary);
#else
    return false;
#endif
}

TEST(system_faults, says_too_many_open_files_when_input_txt_cannot_leave_standard_input) {
    // Standard input closed, so input.txt opens as descriptor 0, and no
    // descriptor above 2 to move it to.
    if (!crlfhex_test::program_has_its_own_process()) {
        GTEST_SKIP() << "a limit of three descriptors would stop the launcher ("
                     << crlfhex_test::program_command().front() << ") before the program";
    }
    if (program_has_address_sanitizer()) {
        GTEST_SKIP() << "AddressSanitizer's runtime cannot start under a limit of three "
                        "descriptors (it spins on dup): CRLFHEX_BINARY=build/release/crlfhex "
                        "runs this";
    }
    // At a limit of three, fcntl finds no room above 2 at all; at four,
    // descriptor 3 is taken.
    const char* const shells[] = {
        "exec <&- && ulimit -n 3 && exec \"$0\" \"$@\"",
        "exec <&- 3>&2 && ulimit -n 4 && exec \"$0\" \"$@\"",
    };
    for (const char* shell : shells) {
        scratch_dir dir;
        dir.write("input.txt", "7\n42\n105\n");
        // The time limit ends a program that cannot start at all, as above.
        run_outcome r =
            run_program(dir.path, {.prefix = {"/bin/sh", "-c", shell}, .time_limit = 60});
        EXPECT_EQ(r.out, "") << shell;
        EXPECT_EQ(r.err, "Error opening file: Too many open files\n") << shell;
        EXPECT_EQ(r.status, 1) << shell;
    }
}

TEST(system_faults, reports_a_close_of_standard_output_that_fails) {
    // CI sets CRLFHEX_REQUIRE_PRELOAD=1 where the program can take the
    // preload (the release build): there a skip would hide a lost close.
    const char* require = std::getenv("CRLFHEX_REQUIRE_PRELOAD");
    const bool required = require && std::string(require) == "1";
    scratch_dir dir;
    dir.write("input.txt", "7\n42\n105\n");
    const std::filesystem::path mark = dir.path / "preloaded";
    std::string obstacle;
    run_outcome r;
    if (!crlfhex_test::program_has_its_own_process()) {
        obstacle = "the library would be preloaded into the launcher (" +
                   crlfhex_test::program_command().front() + "), not the program";
    } else {
        r = run_program(dir.path, {.prefix = {"/usr/bin/env", "LD_PRELOAD=" CRLFHEX_FAILING_CLOSE,
                                              "CRLFHEX_PRELOAD_MARK=" + mark.string()}});
        if (!std::filesystem::exists(mark)) {
            obstacle = "the program did not load " CRLFHEX_FAILING_CLOSE
                       " (a static or sanitized build does not take LD_PRELOAD): the release "
                       "build does";
        }
    }
    if (!obstacle.empty()) {
        if (required) {
            FAIL() << obstacle << ", and CRLFHEX_REQUIRE_PRELOAD=1 asks for the test to run";
        }
        GTEST_SKIP() << obstacle;
    }
    EXPECT_EQ(r.out, "0D0A370D0A34320D0A313035");
    EXPECT_EQ(r.err, "Error writing output: Input/output error\n");
    EXPECT_EQ(r.status, 1);
}

}  // namespace
