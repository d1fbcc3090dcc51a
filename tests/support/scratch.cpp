#include "scratch.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

namespace crlfhex_test {

scratch_dir::scratch_dir() {
    // A name that no other test process, running beside this one, can have
    // taken: create_directory says whether this one made it.
    static std::mt19937_64 names{std::random_device{}()};
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "crlfhex-%016llx",
                      static_cast<unsigned long long>(names()));
        std::error_code error;
        if (std::filesystem::create_directory(base / name, error)) {
            path = base / name;
            return;
        }
    }
    std::fprintf(stderr, "cannot make a scratch directory in %s\n", base.string().c_str());
    std::abort();
}

scratch_dir::~scratch_dir() {
    std::error_code ignored;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path, ignored);
}

void scratch_dir::write(const std::string& name, const std::string& bytes) const {
    std::ofstream file(path / name, std::ios::binary);
    file << bytes;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

}  // namespace crlfhex_test
