// Scratch directories and files for the tests, on every system.
#pragma once

#include <filesystem>
#include <string>

namespace crlfhex_test {

// A fresh empty directory, removed with everything in it at destruction.
struct scratch_dir {
    std::filesystem::path path;
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    void write(const std::string& name, const std::string& bytes) const;
};

std::string read_file(const std::filesystem::path& path);

}  // namespace crlfhex_test
