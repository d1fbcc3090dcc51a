// crlfhex with a chosen set of fast paths, for bench/instructions, which
// counts the instructions each path costs. It runs the program's own
// run_program, as main.cpp does, with the fast paths given. crlfhex itself
// takes no arguments, so a path other than the best can only be run here.
//   convert_path PATH   convert with PATH (best, records, portable, none, ...)
//   convert_path --list each PATH and the kernel it resolves to; then each
//                       kernel this processor has, whatever the paths choose
#include <cstdio>
#include <cstring>

#include "kernels.h"
#include "program.h"

namespace {

// The name of each fast_paths value, nullptr for a number that is none.
// No default: with -Wall a value new to fast_paths warns here until it has
// a name, and with -Werror, as CI builds the benchmarks, fails the build.
const char* path_name(crlfhex::fast_paths paths) {
    switch (paths) {
        case crlfhex::fast_paths::best:
            return "best";
        case crlfhex::fast_paths::records:
            return "records";
        case crlfhex::fast_paths::avx512:
            return "avx512";
        case crlfhex::fast_paths::avx512_records:
            return "avx512_records";
        case crlfhex::fast_paths::avx2:
            return "avx2";
        case crlfhex::fast_paths::avx2_records:
            return "avx2_records";
        case crlfhex::fast_paths::ssse3:
            return "ssse3";
        case crlfhex::fast_paths::ssse3_records:
            return "ssse3_records";
        case crlfhex::fast_paths::portable:
            return "portable";
        case crlfhex::fast_paths::none:
            return "none";
    }
    return nullptr;
}

// Every fast_paths value is one of these numbers.
static_assert(sizeof(crlfhex::fast_paths) == 1);
constexpr int path_values = 256;

crlfhex::fast_paths path_value(int value) {
    return static_cast<crlfhex::fast_paths>(value);
}

const char* kernel_name(const crlfhex::kernel* k) {
    return k != nullptr ? k->name : "none";
}

void list() {
    for (int value = 0; value < path_values; ++value) {
        const char* name = path_name(path_value(value));
        const crlfhex::kernel* k = crlfhex::choose_kernel(path_value(value));
        // A kernel this processor lacks would only run the rules again.
        if (name != nullptr && (k != nullptr || path_value(value) == crlfhex::fast_paths::none)) {
            std::printf("path\t%s\t%s\n", name, kernel_name(k));
        }
    }
    // Every kernel the build may have, asked for directly rather than
    // through choose_kernel: by these the check tells a processor that has
    // other kernels from a choice that went wrong.
    const crlfhex::kernel* const kernels[] = {
        crlfhex::avx512_kernel(), crlfhex::avx2_kernel(),      crlfhex::ssse3_kernel(),
        crlfhex::neon_kernel(),   &crlfhex::portable_kernel(),
    };
    for (const crlfhex::kernel* k : kernels) {
        for (; k != nullptr; k = k->records_only) {
            std::printf("kernel\t%s\n", k->name);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace crlfhex;
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        list();
        return 0;
    }
    int chosen = -1;
    for (int value = 0; value < path_values && argc == 2; ++value) {
        const char* name = path_name(path_value(value));
        if (name != nullptr && std::strcmp(argv[1], name) == 0) {
            chosen = value;
        }
    }
    if (chosen < 0) {
        std::fprintf(stderr, "usage: convert_path --list | PATH (see --list)\n");
        return 2;
    }
    return run_program(path_value(chosen));
}
