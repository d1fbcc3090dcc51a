// The primitives each kernel is built on, and the choice of kernel.
#include "kernels.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "convert.h"
#include "support/fake_io.h"

namespace {

using crlfhex::chunk_size;

// What each mask must say of a byte, written out byte kind by byte kind
// rather than derived, so that a wrong constant or range shows.
struct byte_kind {
    unsigned char byte;
    bool line_feed, carriage_return, digit, zero, blank, sign, minus, ctrl_z;
};

const byte_kind byte_kinds[] = {
    // byte  LF     CR     digit  zero   blank  sign   minus  ^Z
    {'\n', true, false, false, false, true, false, false, false},
    {'\r', false, true, false, false, true, false, false, false},
    {'0', false, false, true, true, false, false, false, false},
    {'1', false, false, true, false, false, false, false, false},
    {'9', false, false, true, false, false, false, false, false},
    {'/', false, false, false, false, false, false, false, false},
    {':', false, false, false, false, false, false, false, false},
    {' ', false, false, false, false, true, false, false, false},
    {'\t', false, false, false, false, true, false, false, false},
    {'\v', false, false, false, false, true, false, false, false},
    {'\f', false, false, false, false, true, false, false, false},
    {0x08, false, false, false, false, false, false, false, false},
    {0x0e, false, false, false, false, false, false, false, false},
    {0x1b, false, false, false, false, false, false, false, false},
    {0x1f, false, false, false, false, false, false, false, false},
    {'+', false, false, false, false, false, true, false, false},
    {'-', false, false, false, false, false, true, true, false},
    {',', false, false, false, false, false, false, false, false},
    {0x1a, false, false, false, false, false, false, false, true},
    {0x00, false, false, false, false, false, false, false, false},
    {0x80, false, false, false, false, false, false, false, false},
    {0xa0, false, false, false, false, false, false, false, false},
    {0xb0, false, false, false, false, false, false, false, false},
    {0xff, false, false, false, false, false, false, false, false},
};

std::vector<const crlfhex::kernel*> every_kernel() {
    std::vector<const crlfhex::kernel*> kernels = {&crlfhex::portable_kernel()};
    if (const crlfhex::kernel* k = crlfhex::avx512_kernel(); k != nullptr) {
        kernels.push_back(k);
    }
    if (const crlfhex::kernel* k = crlfhex::avx2_kernel(); k != nullptr) {
        kernels.push_back(k);
    }
    if (const crlfhex::kernel* k = crlfhex::ssse3_kernel(); k != nullptr) {
        kernels.push_back(k);
    }
    if (const crlfhex::kernel* k = crlfhex::neon_kernel(); k != nullptr) {
        kernels.push_back(k);
    }
    return kernels;
}

TEST(kernels, classify_every_kind_of_byte_at_every_position) {
    for (const crlfhex::kernel* k : every_kernel()) {
        for (const byte_kind& kind : byte_kinds) {
            for (int at : {0, 1, 15, 16, 31, 32, 47, 63}) {
                // Surrounded by a byte that is in no mask.
                std::string chunk(chunk_size, 'x');
                chunk[static_cast<std::size_t>(at)] = static_cast<char>(kind.byte);
                crlfhex::line_masks lines = k->classify_lines(chunk.data());
                crlfhex::value_masks values = k->classify_values(chunk.data());
                const std::uint64_t bit = std::uint64_t{1} << at;
                auto expect = [bit](bool set) { return set ? bit : std::uint64_t{0}; };
                SCOPED_TRACE(testing::Message()
                             << k->name << ", byte " << int{kind.byte} << " at " << at);
                EXPECT_EQ(lines.line_feed, expect(kind.line_feed));
                EXPECT_EQ(lines.carriage_return, expect(kind.carriage_return));
                EXPECT_EQ(lines.digit, expect(kind.digit));
                EXPECT_EQ(lines.zero, expect(kind.zero));
                EXPECT_EQ(values.blank, expect(kind.blank));
                EXPECT_EQ(values.sign, expect(kind.sign));
                EXPECT_EQ(values.minus, expect(kind.minus));
                EXPECT_EQ(values.ctrl_z, expect(kind.ctrl_z));
            }
        }
    }
}

TEST(kernels, vector_masks_match_the_portable_ones_on_random_chunks) {
    const crlfhex::kernel& portable = crlfhex::portable_kernel();
    const unsigned char alphabet[] = {'\n', '\r', '0',  '1',  '9',  '/',  ':',  ' ',  '\t', '+',
                                      '-',  0x00, 0x80, 0xb0, 0xff, 0x1a, 0x0e, '\v', '\f'};
    std::mt19937 random(11);
    char chunk[chunk_size];
    for (const crlfhex::kernel* k : every_kernel()) {
        for (int round = 0; round < 5000; ++round) {
            for (char& c : chunk) {
                c = static_cast<char>(round % 2 == 0 ? alphabet[random() % sizeof alphabet]
                                                     : random());
            }
            crlfhex::line_masks fast = k->classify_lines(chunk);
            crlfhex::line_masks slow = portable.classify_lines(chunk);
            ASSERT_EQ(fast.line_feed, slow.line_feed) << k->name;
            ASSERT_EQ(fast.carriage_return, slow.carriage_return) << k->name;
            ASSERT_EQ(fast.digit, slow.digit) << k->name;
            ASSERT_EQ(fast.zero, slow.zero) << k->name;
            crlfhex::value_masks fast_values = k->classify_values(chunk);
            crlfhex::value_masks slow_values = portable.classify_values(chunk);
            ASSERT_EQ(fast_values.blank, slow_values.blank) << k->name;
            ASSERT_EQ(fast_values.sign, slow_values.sign) << k->name;
            ASSERT_EQ(fast_values.minus, slow_values.minus) << k->name;
            ASSERT_EQ(fast_values.ctrl_z, slow_values.ctrl_z) << k->name;
        }
    }
}

TEST(kernels, the_chosen_path_is_the_one_that_runs) {
    // Long enough that a kernel, where there is one, takes nearly all of it.
    std::string input;
    while (input.size() < 10000) {
        input += "12\r\n-7\n  0042\n\n1234567890123\n";
    }
    struct expectation {
        crlfhex::fast_paths paths;
        const crlfhex::kernel* kernel;
    };
    using crlfhex::fast_paths;
    const crlfhex::kernel* best = crlfhex::choose_kernel(fast_paths::best);
    const crlfhex::kernel* avx512 = crlfhex::avx512_kernel();
    const crlfhex::kernel* avx2 = crlfhex::avx2_kernel();
    const crlfhex::kernel* ssse3 = crlfhex::ssse3_kernel();
    const expectation expectations[] = {
        {fast_paths::best, best},
        {fast_paths::records, best->records_only},
        {fast_paths::avx512, avx512},
        {fast_paths::avx512_records, avx512 != nullptr ? avx512->records_only : nullptr},
        {fast_paths::avx2, avx2},
        {fast_paths::avx2_records, avx2 != nullptr ? avx2->records_only : nullptr},
        {fast_paths::ssse3, ssse3},
        {fast_paths::ssse3_records, ssse3 != nullptr ? ssse3->records_only : nullptr},
        {fast_paths::portable, &crlfhex::portable_kernel()},
        {fast_paths::none, nullptr},
    };
    for (const expectation& e : expectations) {
        crlfhex_test::fake_input in{input};
        crlfhex_test::fake_output out;
        crlfhex_test::fake_run run = crlfhex_test::run_fake(in, out, {e.paths});
        const std::string name = e.kernel != nullptr ? e.kernel->name : "none";
        SCOPED_TRACE(crlfhex_test::path_name(e.paths));
        EXPECT_EQ(run.result.kernel, name);
        EXPECT_EQ(run.output, crlfhex_test::convert_in_pieces(input, {}, {fast_paths::none}));
        if (e.kernel == nullptr) {
            EXPECT_EQ(run.result.kernel_bytes, 0u);
        } else {
            EXPECT_GT(run.result.kernel_bytes, input.size() * 9 / 10) << name;
        }
    }
#if defined(__x86_64__) && !defined(CRLFHEX_NO_SIMD)
    const crlfhex::cpu_features cpu = crlfhex::this_cpu();
    EXPECT_EQ(std::string(best->name), cpu.avx512 && cpu.avx2 ? "avx512"
                                       : cpu.avx2             ? "avx2"
                                       : cpu.ssse3            ? "ssse3"
                                                              : "portable");
#endif
#if defined(__aarch64__) && !defined(CRLFHEX_NO_SIMD)
    EXPECT_EQ(std::string(best->name), "neon");
#endif
}

// A processor without a feature must never be given a kernel that needs
// it, whatever path is asked for; the AVX-512 kernel needs all that AVX2's
// does too.
TEST(kernels, a_processor_without_a_feature_never_gets_its_kernel) {
    using crlfhex::fast_paths;
    struct processor {
        crlfhex::cpu_features cpu;
        const char* best;
    };
#if defined(__x86_64__) && !defined(CRLFHEX_NO_SIMD)
    const crlfhex::cpu_features cpu = crlfhex::this_cpu();
    const processor processors[] = {
        {{cpu.avx2, cpu.ssse3, false},
         cpu.avx2    ? "avx2"
         : cpu.ssse3 ? "ssse3"
                     : "portable"},
        {{false, cpu.ssse3, cpu.avx512}, cpu.ssse3 ? "ssse3" : "portable"},
        {{false, false, false}, "portable"},
    };
#else
    const processor processors[] = {
        {{false, false, false}, crlfhex::choose_kernel(fast_paths::best)->name}};
#endif
    for (const processor& p : processors) {
        SCOPED_TRACE(testing::Message() << "avx512 " << p.cpu.avx512 << ", avx2 " << p.cpu.avx2
                                        << ", ssse3 " << p.cpu.ssse3);
        EXPECT_EQ(std::string(crlfhex::choose_kernel(fast_paths::best, p.cpu)->name), p.best);
        EXPECT_EQ(crlfhex::choose_kernel(fast_paths::records, p.cpu),
                  crlfhex::choose_kernel(fast_paths::best, p.cpu)->records_only);
        if (!p.cpu.avx512 || !p.cpu.avx2) {
            EXPECT_EQ(crlfhex::avx512_kernel(p.cpu), nullptr);
            EXPECT_EQ(crlfhex::choose_kernel(fast_paths::avx512, p.cpu), nullptr);
            EXPECT_EQ(crlfhex::choose_kernel(fast_paths::avx512_records, p.cpu), nullptr);
        }
        if (!p.cpu.avx2) {
            EXPECT_EQ(crlfhex::avx2_kernel(p.cpu), nullptr);
            EXPECT_EQ(crlfhex::choose_kernel(fast_paths::avx2, p.cpu), nullptr);
            EXPECT_EQ(crlfhex::choose_kernel(fast_paths::avx2_records, p.cpu), nullptr);
        }
        if (!p.cpu.ssse3) {
            EXPECT_EQ(crlfhex::choose_kernel(fast_paths::ssse3, p.cpu), nullptr);
            EXPECT_EQ(crlfhex::choose_kernel(fast_paths::ssse3_records, p.cpu), nullptr);
        }
    }
}

}  // namespace
