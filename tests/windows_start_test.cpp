// crlfhex.exe started as a Windows parent may start it: with standard
// handles missing, and with input.txt held open by another process.
#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/scratch.h"

namespace {

using crlfhex_test::scratch_dir;

const char* const example_output = "0D0A370D0A34320D0A313035";

// $CRLFHEX_BINARY if set, else the crlfhex.exe of this build.
std::filesystem::path program() {
    const char* binary = std::getenv("CRLFHEX_BINARY");
    return std::filesystem::absolute(binary && *binary ? binary : CRLFHEX_BUILT_BINARY);
}

struct outcome {
    std::string out;
    std::string err;
    DWORD status = 0;
};

std::string read_all(HANDLE from) {
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got != 0) {
        text.append(buffer, got);
    }
    return text;
}

// Runs crlfhex.exe in `dir` with standard error a pipe, standard output a
// pipe or nothing, standard input the NUL device or nothing. Nothing is a
// null handle: the child's C runtime then holds no console (-2) for it, its
// own state for a handle that a parent did not give. An inheritable
// `output_file` of the caller's, if given, is standard output instead.
outcome start(const std::filesystem::path& dir, bool with_input, bool with_output,
              HANDLE output_file = nullptr) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE err_read = nullptr;
    HANDLE err_write = nullptr;
    HANDLE out_read = nullptr;
    HANDLE out_write = nullptr;
    HANDLE in = nullptr;
    EXPECT_TRUE(CreatePipe(&err_read, &err_write, &inherited, 0));
    SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
    if (with_output && output_file == nullptr) {
        EXPECT_TRUE(CreatePipe(&out_read, &out_write, &inherited, 0));
        SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    }
    if (with_input) {
        in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                         OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(in, INVALID_HANDLE_VALUE);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = output_file != nullptr ? output_file : out_write;
    startup.hStdError = err_write;
    std::wstring command = L"\"" + program().wstring() + L"\"";
    const std::wstring directory = dir.wstring();
    PROCESS_INFORMATION child{};
    outcome result;
    const bool started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        directory.c_str(), &startup, &child);
    EXPECT_TRUE(started) << "CreateProcess failed with " << GetLastError();
    // Only the child holds the writing ends now, so that the reads end
    // with it. Its output is small: the pipes take it all, whichever is
    // read first.
    CloseHandle(err_write);
    if (out_write != nullptr) {
        CloseHandle(out_write);
    }
    if (in != nullptr) {
        CloseHandle(in);
    }
    if (started) {
        if (out_read != nullptr) {
            result.out = read_all(out_read);
        }
        result.err = read_all(err_read);
        WaitForSingleObject(child.hProcess, INFINITE);
        GetExitCodeProcess(child.hProcess, &result.status);
        CloseHandle(child.hProcess);
        CloseHandle(child.hThread);
    }
    if (out_read != nullptr) {
        CloseHandle(out_read);
    }
    CloseHandle(err_read);
    return result;
}

TEST(windows_start, a_file_held_without_sharing_cannot_be_opened) {
    scratch_dir dir;
    dir.write("input.txt", "7\n42\n105\n");
    const std::filesystem::path input = dir.path / "input.txt";
    // Another program holds it and shares nothing, as an editor may.
    HANDLE holder = CreateFileW(input.wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE) << GetLastError();
    outcome r = start(dir.path, true, true);
    CloseHandle(holder);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error opening file: Permission denied\r\n");
    EXPECT_EQ(r.status, 1u);
    // Let go, it is read as any file.
    r = start(dir.path, true, true);
    EXPECT_EQ(r.out, example_output);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0u);

    // Which the C runtime says of a folder too.
    scratch_dir folder;
    std::filesystem::create_directory(folder.path / "input.txt");
    r = start(folder.path, true, true);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error opening file: Is a directory\r\n");
    EXPECT_EQ(r.status, 1u);
}

TEST(windows_start, missing_standard_handles) {
    struct example {
        const char* name;
        bool with_input;
        bool with_output;
        const char* input;
        const char* out;
        const char* err;
        DWORD status;
    };
    const example examples[] = {
        {"no output, records to write", true, false, "7\n42\n105\n", "",
         "Error writing output: Bad file descriptor\r\n", 1},
        {"no output, nothing to write", true, false, "", "", "", 0},
        {"no input or output, records to write", false, false, "7\n", "",
         "Error writing output: Bad file descriptor\r\n", 1},
        {"no input or output, nothing to write", false, false, "", "", "", 0},
        // input.txt never takes the place of standard input.
        {"no input", false, true, "7\n42\n105\n", example_output, "", 0},
    };
    for (const example& e : examples) {
        scratch_dir dir;
        dir.write("input.txt", e.input);
        outcome r = start(dir.path, e.with_input, e.with_output);
        EXPECT_EQ(r.out, e.out) << e.name;
        EXPECT_EQ(r.err, e.err) << e.name;
        EXPECT_EQ(r.status, e.status) << e.name;
    }
}

TEST(windows_start, refuses_an_output_that_is_input_txt_itself) {
    // Standard output a file that the parent opened, as cmd's > and >> or a
    // program of its own may. The input is small, so that a program which
    // read its output back would still end, and say that all went well.
    // GENERIC_WRITE and FILE_APPEND_DATA alone are the rights of cmd's
    // handles, which Windows may refuse the file's attributes; wine does not
    // enforce these rights, so that here they are refused nothing.
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    const std::string input = "7\n42\n105\n";
    struct example {
        const char* name;
        const wchar_t* file;
        DWORD access;
        DWORD disposition;
        // The error, or "" and what the file holds after the run.
        const char* err;
        std::string written;
    };
    const char* const refused = "Error opening file: input.txt is also the output\r\n";
    const example examples[] = {
        {"input.txt appended to", L"input.txt", FILE_APPEND_DATA, OPEN_EXISTING, refused, input},
        {"input.txt written over", L"input.txt", GENERIC_WRITE, OPEN_EXISTING, refused, input},
        {"input.txt read and written", L"input.txt", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING,
         refused, input},
        {"a new out.txt", L"out.txt", GENERIC_WRITE, CREATE_ALWAYS, "", example_output},
        {"out.txt appended to", L"out.txt", FILE_APPEND_DATA, CREATE_ALWAYS, "", example_output},
        {"NUL", L"NUL", GENERIC_WRITE, OPEN_EXISTING, "", ""},
    };
    for (const example& e : examples) {
        scratch_dir dir;
        dir.write("input.txt", input);
        const std::filesystem::path path =
            e.file == std::wstring(L"NUL") ? e.file : dir.path / e.file;
        HANDLE file =
            CreateFileW(path.wstring().c_str(), e.access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        &inherited, e.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << e.name << ": " << GetLastError();
        outcome r = start(dir.path, true, true, file);
        CloseHandle(file);
        EXPECT_EQ(r.err, e.err) << e.name;
        EXPECT_EQ(r.status, *e.err ? 1u : 0u) << e.name;
        EXPECT_EQ(crlfhex_test::read_file(dir.path / "input.txt"), input) << e.name;
        if (path != e.file) {
            EXPECT_EQ(crlfhex_test::read_file(path), e.written) << e.name;
        }
    }
}

}  // namespace
