// The core on an in-memory buffer, without the file system: input bytes per
// second for each input class and each path of the record cutter.
#include <benchmark/benchmark.h>

#include <cstring>
#include <iterator>
#include <string>

#include "convert.h"
#include "inputs.h"

namespace {

struct memory_input {
    const std::string* data;
    std::size_t position;
};

std::ptrdiff_t read_memory(void* context, char* buffer, std::size_t size) {
    memory_input& in = *static_cast<memory_input*>(context);
    std::size_t n = in.data->size() - in.position;
    if (n > size) {
        n = size;
    }
    std::memcpy(buffer, in.data->data() + in.position, n);
    in.position += n;
    return static_cast<std::ptrdiff_t>(n);
}

std::ptrdiff_t discard(void* context, const char* data, std::size_t size) {
    // Touch the output so that none of the work can be left out.
    *static_cast<char*>(context) ^= data[size - 1];
    return static_cast<std::ptrdiff_t>(size);
}

const std::string& input_of(crlfhex_bench::input_kind kind) {
    static std::string inputs[std::size(crlfhex_bench::kind_names)];
    std::string& input = inputs[static_cast<int>(kind)];
    if (input.empty()) {
        std::mt19937_64 random = crlfhex_bench::make_random();
        crlfhex_bench::append_input(input, kind, 16 << 20, random);
    }
    return input;
}

void convert(benchmark::State& state, crlfhex_bench::input_kind kind, crlfhex::fast_paths paths) {
    const std::string& input = input_of(kind);
    char sink = 0;
    for (auto _ : state) {
        memory_input in{&input, 0};
        crlfhex::conversion_result r =
            crlfhex::convert_stream({read_memory, &in}, {discard, &sink}, {paths});
        benchmark::DoNotOptimize(r);
    }
    benchmark::DoNotOptimize(sink);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

}  // namespace

int main(int argc, char** argv) {
    using crlfhex::fast_paths;
    using crlfhex_bench::input_kind;
    struct {
        const char* name;
        input_kind kind;
        fast_paths paths;
    } const cases[] = {
        {"a_lf/best", input_kind::lf, fast_paths::best},
        {"a_lf/ssse3", input_kind::lf, fast_paths::ssse3},
        {"a_lf/portable", input_kind::lf, fast_paths::portable},
        {"a_lf/general", input_kind::lf, fast_paths::none},
        {"b_crlf/best", input_kind::crlf, fast_paths::best},
        {"b_crlf/ssse3", input_kind::crlf, fast_paths::ssse3},
        {"b_crlf/portable", input_kind::crlf, fast_paths::portable},
        {"c_mixed/best", input_kind::mixed, fast_paths::best},
        {"c_mixed/ssse3", input_kind::mixed, fast_paths::ssse3},
        {"c_mixed/general", input_kind::mixed, fast_paths::none},
        {"d_negative/best", input_kind::negative, fast_paths::best},
        {"d_negative/ssse3", input_kind::negative, fast_paths::ssse3},
        {"d_negative/general", input_kind::negative, fast_paths::none},
        {"e_digits/best", input_kind::digits, fast_paths::best},
        {"e_digits/ssse3", input_kind::digits, fast_paths::ssse3},
        {"e_digits/general", input_kind::digits, fast_paths::none},
        {"f_line/best", input_kind::line, fast_paths::best},
        {"f_line/ssse3", input_kind::line, fast_paths::ssse3},
        {"f_line/general", input_kind::line, fast_paths::none},
        {"g_plain/best", input_kind::plain, fast_paths::best},
        {"g_plain/ssse3", input_kind::plain, fast_paths::ssse3},
        {"g_plain/portable", input_kind::plain, fast_paths::portable},
    };
    for (const auto& c : cases) {
        // A kernel this processor does not have would measure the rules.
        if (c.paths != fast_paths::none && crlfhex::choose_kernel(c.paths) == nullptr) {
            continue;
        }
        benchmark::RegisterBenchmark(c.name, convert, c.kind, c.paths)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
