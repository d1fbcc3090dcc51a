// In-memory input and output for the conversion, with the faults a real
// file or pipe can show: short reads and writes, EINTR, and a failing call.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "convert.h"

namespace crlfhex_test {

struct fake_input {
    std::string_view data;
    // Sizes of the successive reads, used in turn and then from the start
    // again; empty means as much as is asked for.
    std::vector<std::size_t> read_sizes;
    // Read call (counted from 1) that fails with `fail_errno`; 0 for none.
    int fail_at = 0;
    int fail_errno = EIO;
    // Every call whose number is a multiple of this (2 or more) fails with
    // EINTR; 0 for never.
    int interrupt_every = 0;
    // Every read after the first finds the end, wherever the first stopped,
    // as Linux's /proc/sys files answer.
    bool answers_once = false;

    std::size_t position = 0;
    int calls = 0;
    // The call `fail_at` came (and was not interrupted instead).
    bool failed = false;
};

struct fake_output {
    std::string data;
    // At most this many bytes per write; 0 for no limit.
    std::size_t max_write = 0;
    int fail_at = 0;
    int fail_errno = ENOSPC;
    int interrupt_every = 0;

    int calls = 0;
    bool failed = false;
    // The size of each write that succeeded, in order.
    std::vector<std::size_t> accepted;
    // The input whose read count is noted when the write fails, so that a
    // test can tell whether reading went on after it.
    const fake_input* input = nullptr;
    int reads_at_failure = -1;
    // What fake_close fails with (0 for not at all, -1 for without an
    // errno), and how often it ran.
    int close_errno = 0;
    int closes = 0;
};

// Counts a call of either side and decides whether it fails: true, with
// errno set, when it does.
template <typename Fake>
bool call_fails(Fake& fake) {
    ++fake.calls;
    if (fake.interrupt_every != 0 && fake.calls % fake.interrupt_every == 0) {
        errno = EINTR;
        return true;
    }
    if (fake.calls == fake.fail_at) {
        fake.failed = true;
        errno = fake.fail_errno;
        return true;
    }
    return false;
}

inline std::ptrdiff_t fake_read(void* context, char* buffer, std::size_t size) {
    fake_input& in = *static_cast<fake_input*>(context);
    if (call_fails(in)) {
        return -1;
    }
    if (in.answers_once && in.calls > 1) {
        return 0;
    }
    std::size_t n = in.data.size() - in.position;
    if (n > size) {
        n = size;
    }
    if (!in.read_sizes.empty()) {
        std::size_t limit =
            in.read_sizes[static_cast<std::size_t>(in.calls - 1) % in.read_sizes.size()];
        if (n > limit) {
            n = limit;
        }
    }
    in.data.copy(buffer, n, in.position);
    in.position += n;
    return static_cast<std::ptrdiff_t>(n);
}

inline std::ptrdiff_t fake_write(void* context, const char* data, std::size_t size) {
    fake_output& out = *static_cast<fake_output*>(context);
    if (call_fails(out)) {
        if (out.failed && out.calls == out.fail_at && out.input != nullptr) {
            out.reads_at_failure = out.input->calls;
        }
        return -1;
    }
    if (out.max_write != 0 && size > out.max_write) {
        size = out.max_write;
    }
    out.data.append(data, size);
    out.accepted.push_back(size);
    return static_cast<std::ptrdiff_t>(size);
}

inline int fake_close(void* context) {
    fake_output& out = *static_cast<fake_output*>(context);
    ++out.closes;
    if (out.close_errno != 0) {
        // -1: the close fails and leaves errno as it found it.
        if (out.close_errno > 0) {
            errno = out.close_errno;
        }
        return -1;
    }
    return 0;
}

// Every path of the record cutter that this processor has, each kernel
// once: where "best" is the AVX2 kernel, "avx2" would only run it again.
inline std::vector<crlfhex::fast_paths> distinct_paths() {
    using crlfhex::fast_paths;
    std::vector<fast_paths> paths;
    std::vector<const crlfhex::kernel*> kernels;
    for (fast_paths p :
         {fast_paths::best, fast_paths::records, fast_paths::avx512, fast_paths::avx512_records,
          fast_paths::avx2, fast_paths::avx2_records, fast_paths::ssse3, fast_paths::ssse3_records,
          fast_paths::portable, fast_paths::none}) {
        const crlfhex::kernel* k = crlfhex::choose_kernel(p);
        if ((k == nullptr) != (p == fast_paths::none)) {
            continue;  // a kernel this processor does not have
        }
        if (std::find(kernels.begin(), kernels.end(), k) == kernels.end()) {
            kernels.push_back(k);
            paths.push_back(p);
        }
    }
    return paths;
}

inline const char* path_name(crlfhex::fast_paths paths);
inline std::vector<crlfhex::fast_paths> paths_asked(std::vector<crlfhex::fast_paths> paths);

// Each of which must give the same output.
inline const std::vector<crlfhex::fast_paths> every_path = paths_asked(distinct_paths());

inline const char* path_name(crlfhex::fast_paths paths) {
    switch (paths) {
        case crlfhex::fast_paths::best:
            return "best path";
        case crlfhex::fast_paths::records:
            return "records path";
        case crlfhex::fast_paths::avx512:
            return "avx512 path";
        case crlfhex::fast_paths::avx512_records:
            return "avx512 records path";
        case crlfhex::fast_paths::avx2:
            return "avx2 path";
        case crlfhex::fast_paths::avx2_records:
            return "avx2 records path";
        case crlfhex::fast_paths::ssse3:
            return "ssse3 path";
        case crlfhex::fast_paths::ssse3_records:
            return "ssse3 records path";
        case crlfhex::fast_paths::portable:
            return "portable path";
        case crlfhex::fast_paths::none:
            return "general path";
    }
    return "?";
}

// A path's name as CRLFHEX_TEST_PATHS gives it: "avx2_records".
inline std::string path_key(crlfhex::fast_paths paths) {
    std::string key = path_name(paths);
    if (key.ends_with(" path")) {
        key.resize(key.size() - std::string_view(" path").size());
    }
    std::replace(key.begin(), key.end(), ' ', '_');
    return key;
}

// CRLFHEX_TEST_PATHS, path keys with commas between ("best,records"),
// narrows every_path to those paths: where each costs minutes, under an
// emulated processor, to the paths of its best kernel (.ci/avx512-emulated).
// A key that names none of this processor's distinct paths ends the
// program, so that a mistyped list does not test nothing.
inline std::vector<crlfhex::fast_paths> paths_asked(std::vector<crlfhex::fast_paths> paths) {
    const char* asked = std::getenv("CRLFHEX_TEST_PATHS");
    if (asked == nullptr || *asked == '\0') {
        return paths;
    }
    std::vector<crlfhex::fast_paths> kept;
    std::string_view rest = asked;
    while (!rest.empty()) {
        const std::string_view key = rest.substr(0, rest.find(','));
        rest.remove_prefix(std::min(rest.size(), key.size() + 1));
        const auto found = std::find_if(paths.begin(), paths.end(), [key](crlfhex::fast_paths p) {
            return path_key(p) == key;
        });
        if (found == paths.end()) {
            std::string known;
            for (crlfhex::fast_paths p : paths) {
                known += (known.empty() ? "" : ", ") + path_key(p);
            }
            std::fprintf(
                stderr,
                "CRLFHEX_TEST_PATHS: '%.*s' is none of the paths here, each kernel once: %s\n",
                static_cast<int>(key.size()), key.data(), known.c_str());
            std::exit(2);
        }
        kept.push_back(*found);
    }
    return kept;
}

struct fake_run {
    std::string output;
    crlfhex::conversion_result result;
};

inline fake_run run_fake(fake_input& in, fake_output& out,
                         crlfhex::conversion_options options = {}) {
    crlfhex::conversion_result result =
        crlfhex::convert_stream({fake_read, &in}, {fake_write, &out}, options);
    return {out.data, result};
}

// The output for `bytes` delivered in reads of the given sizes.
inline std::string convert_in_pieces(std::string_view bytes, std::vector<std::size_t> sizes = {},
                                     crlfhex::conversion_options options = {}) {
    fake_input in{bytes, std::move(sizes)};
    fake_output out;
    return run_fake(in, out, options).output;
}

}  // namespace crlfhex_test
