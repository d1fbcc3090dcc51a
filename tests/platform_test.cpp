// The platform's own functions, where the program's outside behaviour does
// not show what they do.
#include "platform.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/process.h"

namespace {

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

TEST(platform, tells_a_file_its_writes_extend_from_other_outputs) {
    crlfhex_test::scratch_dir dir;
    const std::string empty = (dir.path / "empty").string();
    const std::string full = (dir.path / "full").string();
    dir.write("full", "0D0A37");
    struct example {
        const char* name;
        int fd;
        bool extends;
    };
    int ends[2] = {-1, -1};
    ASSERT_EQ(pipe(ends), 0);
    const int at_end = open(full.c_str(), O_WRONLY | O_CLOEXEC);
    lseek(at_end, 0, SEEK_END);
    const example examples[] = {
        {"a new file", open(empty.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644), true},
        {"a file written over", open(full.c_str(), O_WRONLY | O_CLOEXEC), false},
        {"a file appended to", open(full.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC), true},
        {"a file written from its end", at_end, true},
        {"/dev/null", open("/dev/null", O_WRONLY | O_CLOEXEC), false},
        {"a pipe", ends[1], false},
        {"no descriptor", -1, false},
    };
    for (const example& e : examples) {
        EXPECT_EQ(crlfhex::output_extends_a_file(e.fd), e.extends) << e.name;
        if (e.fd >= 0) {
            close(e.fd);
        }
    }
    close(ends[0]);
}

}  // namespace
