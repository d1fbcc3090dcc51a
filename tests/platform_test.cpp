// The platform's own functions, where the program's outside behaviour does
// not show what they do.
#include "platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/scratch.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include <sys/stat.h>
#include <cstdint>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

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

// The ways a test opens a file, as a shell or cmd would hand it over.
enum class opened { for_reading, new_file, written_over, appended_to, from_its_end, read_write };

int open_as(const std::filesystem::path& path, opened how) {
#ifdef _WIN32
    const std::string name = path.string();
    const int flags[] = {
        _O_RDONLY, _O_WRONLY | _O_CREAT | _O_TRUNC, _O_WRONLY, _O_WRONLY, _O_WRONLY, _O_RDWR};
    const int fd =
        _open(name.c_str(), flags[static_cast<int>(how)] | _O_BINARY, _S_IREAD | _S_IWRITE);
    // cmd's >> opens the file and moves to its end.
    if (fd >= 0 && (how == opened::appended_to || how == opened::from_its_end)) {
        _lseeki64(fd, 0, SEEK_END);
    }
#else
    const int flags[] = {
        O_RDONLY, O_WRONLY | O_CREAT | O_TRUNC, O_WRONLY, O_WRONLY | O_APPEND, O_WRONLY, O_RDWR};
    const int fd = open(path.c_str(), flags[static_cast<int>(how)] | O_CLOEXEC, 0644);
    if (fd >= 0 && how == opened::from_its_end) {
        lseek(fd, 0, SEEK_END);
    }
#endif
    return fd;
}

void close_fd(int fd) {
    if (fd >= 0) {
#ifdef _WIN32
        _close(fd);
#else
        close(fd);
#endif
    }
}

TEST(platform, tells_what_the_input_and_the_output_are) {
    crlfhex_test::scratch_dir dir;
    const std::string input_text = "7\n42\n105\n";
    dir.write("input.txt", input_text);
    dir.write("full", "0D0A37");
    const std::filesystem::path input = dir.path / "input.txt";
    const std::filesystem::path full = dir.path / "full";
    std::filesystem::create_hard_link(input, dir.path / "linked");
#ifdef _WIN32
    const char* const null_device = "NUL";
    int ends[2] = {-1, -1};
    ASSERT_EQ(_pipe(ends, 4096, _O_BINARY), 0);
#else
    const char* const null_device = "/dev/null";
    int ends[2] = {-1, -1};
    ASSERT_EQ(pipe(ends), 0);
#endif
    const long long size = static_cast<long long>(input_text.size());
    struct example {
        const char* name;
        int input;
        int output;
        long long input_size;
        bool extends;
        bool same;
    };
    const auto file = [&] { return open_as(input, opened::for_reading); };
    const example examples[] = {
        {"into a new file", file(), open_as(dir.path / "new", opened::new_file), size, true, false},
        {"into a file written over", file(), open_as(full, opened::written_over), size, false,
         false},
        {"into a file appended to", file(), open_as(full, opened::appended_to), size, true, false},
        {"into a file from its end", file(), open_as(full, opened::from_its_end), size, true,
         false},
        {"into the null device", file(), open_as(null_device, opened::written_over), size, false,
         false},
        {"into a pipe", file(), ends[1], size, false, false},
        {"into no descriptor", file(), -1, size, false, false},
        {"from a pipe", ends[0], open_as(dir.path / "new2", opened::new_file), -1, true, false},
        {"from the null device", open_as(null_device, opened::for_reading),
         open_as(dir.path / "new3", opened::new_file), -1, true, false},
        {"from no descriptor", -1, open_as(full, opened::appended_to), -1, true, false},
        // The output is the input itself, by any way of opening it.
        {"into itself appended to", file(), open_as(input, opened::appended_to), size, true, true},
        {"into itself read and written", file(), open_as(input, opened::read_write), size, false,
         true},
        {"into a hard link to itself", file(), open_as(dir.path / "linked", opened::appended_to),
         size, true, true},
    };
    for (const example& e : examples) {
        const crlfhex::stream_facts facts = crlfhex::inspect_streams(e.input, e.output);
        EXPECT_EQ(facts.input_size, e.input_size) << e.name;
        EXPECT_EQ(facts.output_extends_a_file, e.extends) << e.name;
        EXPECT_EQ(facts.output_is_the_input, e.same) << e.name;
        close_fd(e.input);
        close_fd(e.output);
    }
}

}  // namespace

#ifndef _WIN32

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

}  // namespace

#endif

#ifdef _WIN32

namespace {

TEST(platform, the_input_is_read_byte_for_byte) {
    // In text mode the C runtime would fold CR LF and stop at a Ctrl-Z
    // itself, and the record cutter would apply the rules a second time.
    crlfhex_test::scratch_dir dir;
    const std::string bytes =
        "1\r\n12345678\r\r\n\r\x1a"
        "9\n";
    dir.write("input.txt", bytes);
    int error = 0;
    int fd = crlfhex::open_input((dir.path / "input.txt").string().c_str(), error);
    ASSERT_GE(fd, 0) << error;
    std::string got;
    char buffer[64];
    for (std::ptrdiff_t n; (n = crlfhex::read_descriptor(&fd, buffer, sizeof buffer)) > 0;) {
        got.append(buffer, static_cast<std::size_t>(n));
    }
    crlfhex::close_input(fd);
    EXPECT_EQ(got, bytes);
}

TEST(platform, an_input_that_cannot_be_opened_says_why) {
    crlfhex_test::scratch_dir dir;
    std::filesystem::create_directory(dir.path / "folder");
    dir.write("held", "7\n");
    // Held by a handle that shares nothing: Windows refuses every other
    // open, which the C runtime calls EACCES, as for a directory.
    const std::filesystem::path held = dir.path / "held";
    HANDLE holder = CreateFileW(held.wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE) << GetLastError();
    struct example {
        const char* name;
        int error;
    };
    const example examples[] = {{"folder", EISDIR}, {"held", EACCES}, {"missing", ENOENT}};
    for (const example& e : examples) {
        int error = 0;
        EXPECT_EQ(crlfhex::open_input((dir.path / e.name).string().c_str(), error), -1) << e.name;
        EXPECT_EQ(error, e.error) << e.name;
    }
    CloseHandle(holder);
}

TEST(platform, each_query_of_a_files_identity_tells_files_apart) {
    // cmd opens a redirection's file with GENERIC_WRITE (>) or with
    // FILE_APPEND_DATA (>>) alone, and Windows may refuse such a handle the
    // first query, which inspect_streams then follows with the others.
    // wine does not enforce these access rights: every query answers for
    // every handle here, so each is tried on its own, on handles opened as
    // cmd's are.
    crlfhex_test::scratch_dir dir;
    dir.write("input.txt", "7\n");
    dir.write("other.txt", "0D0A37");
    std::filesystem::create_hard_link(dir.path / "input.txt", dir.path / "linked");
    const auto opened_with = [&](const char* name, DWORD access) {
        HANDLE handle = CreateFileW((dir.path / name).wstring().c_str(), access,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(handle, INVALID_HANDLE_VALUE) << name << ": " << GetLastError();
        return _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), 0);
    };
    const int input = open_as(dir.path / "input.txt", opened::for_reading);
    struct example {
        const char* name;
        int output;
        // 1 the same file, 0 another, -1 no answer.
        int same;
    };
    const example examples[] = {
        {"itself, GENERIC_WRITE alone", opened_with("input.txt", GENERIC_WRITE), 1},
        {"itself, FILE_APPEND_DATA alone", opened_with("input.txt", FILE_APPEND_DATA), 1},
        {"a hard link to it, FILE_APPEND_DATA alone", opened_with("linked", FILE_APPEND_DATA), 1},
        {"another file, GENERIC_WRITE alone", opened_with("other.txt", GENERIC_WRITE), 0},
        {"another file, FILE_APPEND_DATA alone", opened_with("other.txt", FILE_APPEND_DATA), 0},
        {"no descriptor", -1, -1},
    };
    using crlfhex::file_identity_query;
    for (file_identity_query query :
         {file_identity_query::file_information, file_identity_query::file_id,
          file_identity_query::file_index}) {
        for (const example& e : examples) {
            EXPECT_EQ(crlfhex::same_file_by(query, input, e.output), e.same)
                << e.name << ", query " << static_cast<int>(query);
        }
    }
    for (const example& e : examples) {
        close_fd(e.output);
    }
    close_fd(input);
}

TEST(platform, a_write_through_a_read_only_handle_is_a_bad_descriptor) {
    // WriteFile's ERROR_ACCESS_DENIED, as the C runtime's _write says it.
    crlfhex_test::scratch_dir dir;
    dir.write("input.txt", "7\n");
    int error = 0;
    int fd = crlfhex::open_input((dir.path / "input.txt").string().c_str(), error);
    ASSERT_GE(fd, 0) << error;
    errno = 0;
    EXPECT_EQ(crlfhex::write_descriptor(&fd, "0D0A37", 6), -1);
    EXPECT_EQ(errno, EBADF);
    crlfhex::close_input(fd);
}

TEST(platform, a_close_that_fails_says_so) {
    crlfhex_test::scratch_dir dir;
    dir.write("input.txt", "7\n");
    const std::string name = (dir.path / "input.txt").string();
    int error = 0;
    int fd = crlfhex::open_input(name.c_str(), error);
    ASSERT_GE(fd, 0) << error;
    EXPECT_EQ(crlfhex::close_descriptor(&fd), 0);

    // Its handle closed behind the C runtime's back, the descriptor's own
    // close fails.
    fd = crlfhex::open_input(name.c_str(), error);
    ASSERT_GE(fd, 0) << error;
    ASSERT_TRUE(CloseHandle(reinterpret_cast<HANDLE>(_get_osfhandle(fd))));
    errno = 0;
    EXPECT_EQ(crlfhex::close_descriptor(&fd), -1);
    EXPECT_EQ(errno, EBADF);
}

}  // namespace

#endif
