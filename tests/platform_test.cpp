// The platform's own functions, where the program's outside behaviour does
// not show what they do.
#include "platform.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/scratch.h"

namespace {

TEST(platform, a_failed_windows_write_says_its_errno) {
    // The codes as winerror.h numbers them, so that this runs everywhere.
    struct failure {
        const char* name;
        unsigned long cause;
        int reported;
    };
    const failure failures[] = {
        {"ERROR_NO_DATA", 232, EPIPE},
        {"ERROR_BROKEN_PIPE", 109, EPIPE},
        {"ERROR_PIPE_NOT_CONNECTED", 233, EPIPE},
        {"ERROR_DISK_FULL", 112, ENOSPC},
        {"ERROR_HANDLE_DISK_FULL", 39, ENOSPC},
        {"ERROR_INVALID_HANDLE", 6, EBADF},
        {"ERROR_ACCESS_DENIED", 5, EBADF},
        {"ERROR_NOT_ENOUGH_MEMORY", 8, ENOMEM},
        {"ERROR_OUTOFMEMORY", 14, ENOMEM},
        {"ERROR_NOT_ENOUGH_QUOTA", 1816, ENOMEM},
        {"ERROR_INVALID_PARAMETER", 87, EINVAL},
        // Any other cause is an I/O error, none at all too.
        {"ERROR_GEN_FAILURE", 31, EIO},
        {"ERROR_LOCK_VIOLATION", 33, EIO},
        {"ERROR_SUCCESS", 0, EIO},
        {"a code beyond winerror.h", 0xffffffff, EIO},
    };
    for (const failure& f : failures) {
        EXPECT_EQ(crlfhex::errno_of_write_failure(f.cause), f.reported) << f.name;
    }
}

TEST(platform, the_input_never_takes_a_standard_descriptor) {
    // A parent may start the program with any of them closed; the input
    // would then be opened in its place, and standard output, say, would be
    // the input file.
    crlfhex_test::scratch_dir dir;
    dir.write("input.txt", "7\n");
    const std::string name = (dir.path / "input.txt").string();
    const std::vector<std::vector<int>> closed_sets = {{0}, {1}, {2}, {0, 1, 2}};
    for (const std::vector<int>& closed : closed_sets) {
        std::vector<int> saved;
        for (int fd : closed) {
            saved.push_back(fcntl(fd, F_DUPFD_CLOEXEC, 10));
            close(fd);
        }
        int error = 0;
        int input = crlfhex::open_input(name.c_str(), error);
        // Was a standard descriptor left closed? Then it is still free.
        std::vector<bool> still_closed;
        for (int fd : closed) {
            still_closed.push_back(fcntl(fd, F_GETFD) < 0);
        }
        for (std::size_t i = 0; i < closed.size(); ++i) {
            dup2(saved[i], closed[i]);
            close(saved[i]);
        }
        SCOPED_TRACE(testing::Message() << closed.size() << " closed, the first " << closed[0]);
        EXPECT_GT(input, 2);
        for (bool free : still_closed) {
            EXPECT_TRUE(free);
        }
        if (input >= 0) {
            crlfhex::close_input(input);
        }
    }
}

}  // namespace
