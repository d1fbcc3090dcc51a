// Runs each AVX-512 instruction form in the table below against a scalar
// model of what Intel's manual says it does, over edge and random masks and
// data, and names every form on which the processor (in CI, bochs's
// emulated one) disagrees with the model. It exits 1 only when a form that
// the AVX-512 kernel uses disagrees: then the kernel's own tests cannot
// tell its faults from the processor's. 77 where the processor lacks
// AVX-512 F, BW, VL, VBMI or VBMI2, or the system does not save their state.
//
// To add a form: a row in forms() with what it runs and its model; mark it
// used if the kernel runs it. A form the kernel takes only with some masks
// (a compress with all mask bits set is a plain copy, which the kernel
// makes instead) gets a row for each class of masks, with the number of
// mask bits the form reads where that is not 64.
#include <immintrin.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using bytes = std::array<std::uint8_t, 64>;

// Which of the masks a row is run with.
enum class masks_taken : std::uint8_t { any, all_ones, not_all_ones };

// The masks and data every row is run on: the edge cases first, then
// random ones from a fixed seed, so that a failure comes again.
struct inputs {
    std::vector<std::uint64_t> masks;
    std::vector<bytes> data;
};

inputs make_inputs() {
    inputs in;
    in.masks = {0,
                ~0ULL,
                1,
                2,
                1ULL << 31,
                1ULL << 32,
                1ULL << 63,
                0x5555555555555555,
                0xaaaaaaaaaaaaaaaa,
                0xfffffffffffffffe,
                0x7fffffffffffffff,
                0xffffffff00000000,
                0x00000000ffffffff,
                0x8000000000000001,
                0x00ff00ff00ff00ff,
                0x0123456789abcdef};
    std::mt19937_64 random(0x0d0a0d0a0d0a0d0aULL);
    for (int i = 0; i < 40; ++i) {
        in.masks.push_back(random());
    }
    // Sparse and dense random masks, as a chunk's record ends and digits are.
    for (int i = 0; i < 8; ++i) {
        in.masks.push_back(random() & random() & random());
        in.masks.push_back(random() | random() | random());
    }
    bytes b{};
    in.data.push_back(b);  // all zeros
    b.fill(0xff);
    in.data.push_back(b);
    for (int i = 0; i < 64; ++i) {
        b[i] = static_cast<std::uint8_t>(i);
    }
    in.data.push_back(b);
    for (int i = 0; i < 64; ++i) {
        b[i] = static_cast<std::uint8_t>(0xff - 3 * i);
    }
    in.data.push_back(b);
    std::string text = "7\n42\r\n105\n-3\n  +0012\n\n123456789012\r\nabc\x1a 9\n0\r\n65535\n-0\n";
    text.resize(64, '8');
    std::memcpy(b.data(), text.data(), 64);
    in.data.push_back(b);
    for (int i = 0; i < 40; ++i) {
        for (auto& byte : b) {
            byte = static_cast<std::uint8_t>(random());
        }
        in.data.push_back(b);
    }
    return in;
}

// A row's run: calls check() once for each case, with what the processor
// gave and what the model says; the first difference is kept.
struct probe {
    const inputs& in;
    masks_taken taken;
    int lanes;  // the mask bits the form reads, from bit 0
    std::string difference;
    std::uint64_t mask = 0;
    std::size_t index = 0;

    // f(mask, a, b, c) for every mask taken and every data case, with b and
    // c the next cases round.
    template <class F>
    void each(F f) {
        for (std::uint64_t m : in.masks) {
            const std::uint64_t all = lanes == 64 ? ~0ULL : (1ULL << lanes) - 1;
            if ((taken == masks_taken::all_ones && (m & all) != all) ||
                (taken == masks_taken::not_all_ones && (m & all) == all)) {
                continue;
            }
            for (index = 0; index < in.data.size() && difference.empty(); ++index) {
                mask = m;
                const std::size_t n = in.data.size();
                f(m, in.data[index], in.data[(index + 1) % n], in.data[(index + 2) % n]);
            }
        }
    }

    // Each difference names the line of its check(), which says which of a
    // row's forms (zeroing, merging, to memory) it was.
    void check(const std::uint8_t* got, const std::uint8_t* want, std::size_t size,
               int line = __builtin_LINE()) {
        for (std::size_t i = 0; i < size && difference.empty(); ++i) {
            if (got[i] != want[i]) {
                char text[160];
                (void)std::snprintf(
                    text, sizeof text,
                    "line %d, mask %016llx, data case %zu: byte %zu is %02x, the model's %02x",
                    line, static_cast<unsigned long long>(mask), index, i, got[i], want[i]);
                difference = text;
            }
        }
    }
    void check(const bytes& got, const bytes& want, int line = __builtin_LINE()) {
        check(got.data(), want.data(), 64, line);
    }
    void check(std::uint64_t got, std::uint64_t want, int line = __builtin_LINE()) {
        if (got != want && difference.empty()) {
            char text[160];
            (void)std::snprintf(
                text, sizeof text,
                "line %d, mask %016llx, data case %zu: %016llx, the model's %016llx", line,
                static_cast<unsigned long long>(mask), index, static_cast<unsigned long long>(got),
                static_cast<unsigned long long>(want));
            difference = text;
        }
    }
};

struct form {
    const char* name;
    bool used;  // the AVX-512 kernel runs this form
    masks_taken masks;
    void (*run)(probe&);
    int lanes = 64;  // the mask bits it reads: 32 for words or for ymm bytes
};

__m512i load(const bytes& b) {
    return _mm512_loadu_si512(b.data());
}
__m256i load256(const bytes& b) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.data()));
}
bytes store(__m512i v) {
    bytes b;
    _mm512_storeu_si512(b.data(), v);
    return b;
}
bytes store256(__m256i v) {
    bytes b{};
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(b.data()), v);
    return b;
}
bool bit(std::uint64_t mask, int i) {
    return ((mask >> i) & 1) != 0;
}

template <class T>
T element(const bytes& b, int i) {
    T t;
    std::memcpy(&t, b.data() + i * sizeof(T), sizeof(T));
    return t;
}
template <class T>
void set_element(bytes& b, int i, T t) {
    std::memcpy(b.data() + i * sizeof(T), &t, sizeof(T));
}

// The compare predicates of vpcmpb and vpcmpub, 0 to 7.
template <class T>
bool compare(T a, T b, int predicate) {
    switch (predicate) {
        case 0:
            return a == b;
        case 1:
            return a < b;
        case 2:
            return a <= b;
        case 3:
            return false;
        case 4:
            return a != b;
        case 5:
            return a >= b;
        case 6:
            return a > b;
        default:
            return true;
    }
}
template <class T>
std::uint64_t compare_model(const bytes& a, const bytes& b, int predicate, std::uint64_t k) {
    std::uint64_t m = 0;
    for (int i = 0; i < 64; ++i) {
        if (bit(k, i) && compare(static_cast<T>(a[i]), static_cast<T>(b[i]), predicate)) {
            m |= 1ULL << i;
        }
    }
    return m;
}
template <int P>
void cmp_epu8(probe& p) {
    p.each([&p](std::uint64_t k, const bytes& a, const bytes& b, const bytes&) {
        p.check(_mm512_cmp_epu8_mask(load(a), load(b), P),
                compare_model<std::uint8_t>(a, b, P, ~0ULL));
        p.check(_mm512_mask_cmp_epu8_mask(k, load(a), load(b), P),
                compare_model<std::uint8_t>(a, b, P, k));
    });
}
template <int P>
void cmp_epi8(probe& p) {
    p.each([&p](std::uint64_t k, const bytes& a, const bytes& b, const bytes&) {
        p.check(_mm512_cmp_epi8_mask(load(a), load(b), P),
                compare_model<std::int8_t>(a, b, P, ~0ULL));
        p.check(_mm512_mask_cmp_epi8_mask(k, load(a), load(b), P),
                compare_model<std::int8_t>(a, b, P, k));
    });
}

void cmpeq_epi8(probe& p) {
    p.each([&p](std::uint64_t k, const bytes& a, const bytes& b, const bytes&) {
        // Against a, itself with some bytes changed, and another case.
        bytes near = a;
        for (int i = 0; i < 64; ++i) {
            near[i] = static_cast<std::uint8_t>(near[i] ^ (bit(k, i) ? 0 : 1));
        }
        p.check(_mm512_cmpeq_epi8_mask(load(a), load(near)), k);
        p.check(_mm512_cmpeq_epi8_mask(load(a), load(b)),
                compare_model<std::uint8_t>(a, b, 0, ~0ULL));
        p.check(_mm512_mask_cmpeq_epi8_mask(k, load(a), load(b)),
                compare_model<std::uint8_t>(a, b, 0, k));
    });
}

// A byte range as the masks take digits: one compare of the difference,
// unsigned, and the same as two compares, the second under the first's mask.
void range_compare(probe& p) {
    p.each([&p](std::uint64_t, const bytes& a, const bytes& b, const bytes&) {
        const int low = b[0] & 0x7f, span = b[1] & 0x3f;
        std::uint64_t want = 0;
        for (int i = 0; i < 64; ++i) {
            if (a[i] >= low && a[i] <= low + span) {
                want |= 1ULL << i;
            }
        }
        const __m512i v = load(a);
        const __m512i shifted = _mm512_sub_epi8(v, _mm512_set1_epi8(static_cast<char>(low)));
        p.check(_mm512_cmple_epu8_mask(shifted, _mm512_set1_epi8(static_cast<char>(span))), want);
        const __mmask64 above = _mm512_cmpge_epu8_mask(v, _mm512_set1_epi8(static_cast<char>(low)));
        p.check(
            _mm512_mask_cmple_epu8_mask(above, v, _mm512_set1_epi8(static_cast<char>(low + span))),
            want);
    });
}

// The mask instructions, written out so that the compiler cannot do them in
// general registers instead.
void mask_logic(probe& p) {
    p.each([&p](std::uint64_t k, const bytes& a, const bytes&, const bytes&) {
        const std::uint64_t j = element<std::uint64_t>(a, 0);
        __mmask64 r;
        asm("korq %2, %1, %0" : "=k"(r) : "k"(k), "k"(j));
        p.check(r, k | j);
        asm("kandq %2, %1, %0" : "=k"(r) : "k"(k), "k"(j));
        p.check(r, k & j);
        asm("kandnq %2, %1, %0" : "=k"(r) : "k"(k), "k"(j));
        p.check(r, ~k & j);
        asm("kxorq %2, %1, %0" : "=k"(r) : "k"(k), "k"(j));
        p.check(r, k ^ j);
        asm("knotq %1, %0" : "=k"(r) : "k"(k));
        p.check(r, ~k);
        asm("kaddq %2, %1, %0" : "=k"(r) : "k"(k), "k"(j));
        p.check(r, k + j);
        asm("kunpckdq %2, %1, %0" : "=k"(r) : "k"(k), "k"(j));
        p.check(r, (k << 32) | (j & 0xffffffff));
    });
}
template <int N>
void mask_shifts(probe& p) {
    p.each([&p](std::uint64_t k, const bytes&, const bytes&, const bytes&) {
        __mmask64 r;
        asm("kshiftlq %2, %1, %0" : "=k"(r) : "k"(k), "i"(N));
        p.check(r, k << N);
        asm("kshiftrq %2, %1, %0" : "=k"(r) : "k"(k), "i"(N));
        p.check(r, k >> N);
    });
}
void mask_moves_and_tests(probe& p) {
    p.each([&p](std::uint64_t k, const bytes& a, const bytes&, const bytes&) {
        const std::uint64_t j = element<std::uint64_t>(a, 0);
        __mmask64 m;
        std::uint64_t r;
        asm("kmovq %1, %0" : "=k"(m) : "r"(k));
        asm("kmovq %1, %0" : "=r"(r) : "k"(m));
        p.check(r, k);
        asm("kmovq %1, %0" : "=k"(m) : "m"(j));
        asm("kmovq %1, %0" : "=r"(r) : "k"(m));
        p.check(r, j);
        std::uint64_t stored = 0;
        asm("kmovq %1, %0" : "=m"(stored) : "k"(m));
        p.check(stored, j);
        std::uint32_t low = 0;
        asm("kmovd %1, %0" : "=r"(low) : "k"(m));
        p.check(low, j & 0xffffffff);
        // kortest sets ZF when the OR is all zeros, CF when it is all ones.
        std::uint8_t zero, ones;
        asm("kortestq %3, %2\n\tsetz %0\n\tsetc %1"
            : "=r"(zero), "=r"(ones)
            : "k"(k), "k"(j)
            : "cc");
        p.check(zero, (k | j) == 0);
        p.check(ones, (k | j) == ~0ULL);
        asm("kortestq %2, %2\n\tsetz %0\n\tsetc %1" : "=r"(zero), "=r"(ones) : "k"(k) : "cc");
        p.check(zero, k == 0);
        p.check(ones, k == ~0ULL);
        // ktest: ZF when the AND is zero, CF when the ANDN is.
        asm("ktestq %3, %2\n\tsetz %0\n\tsetc %1" : "=r"(zero), "=r"(ones) : "k"(k), "k"(j) : "cc");
        p.check(zero, (k & j) == 0);
        p.check(ones, (~k & j) == 0);
        // What the compiler makes of the same in C++.
        p.check(_cvtmask64_u64(_kor_mask64(_cvtu64_mask64(k), _cvtu64_mask64(j))), k | j);
        p.check(static_cast<std::uint64_t>(std::popcount(_cvtmask64_u64(_cvtu64_mask64(k)))),
                static_cast<std::uint64_t>(std::popcount(k)));
    });
}

// vpermb: each byte from the byte of the table at its index's low six bits.
void permutexvar(probe& p) {
    p.each([&p](std::uint64_t k, const bytes& index, const bytes& table, const bytes& src) {
        bytes want, merged, zeroed;
        for (int i = 0; i < 64; ++i) {
            want[i] = table[index[i] & 63];
            merged[i] = bit(k, i) ? want[i] : src[i];
            zeroed[i] = bit(k, i) ? want[i] : 0;
        }
        p.check(store(_mm512_permutexvar_epi8(load(index), load(table))), want);
        p.check(store(_mm512_mask_permutexvar_epi8(load(src), k, load(index), load(table))),
                merged);
        p.check(store(_mm512_maskz_permutexvar_epi8(k, load(index), load(table))), zeroed);
    });
}

// vpermi2b and vpermt2b: the index's bit 6 picks the second table. The
// masked forms keep, where a mask bit is clear, the index (vpermi2b) or the
// first table (vpermt2b).
void permutex2var(probe& p) {
    p.each([&p](std::uint64_t k, const bytes& index, const bytes& a, const bytes& b) {
        bytes want, keep_a, keep_index, zeroed;
        for (int i = 0; i < 64; ++i) {
            want[i] = (index[i] & 64) ? b[index[i] & 63] : a[index[i] & 63];
            keep_a[i] = bit(k, i) ? want[i] : a[i];
            keep_index[i] = bit(k, i) ? want[i] : index[i];
            zeroed[i] = bit(k, i) ? want[i] : 0;
        }
        p.check(store(_mm512_permutex2var_epi8(load(a), load(index), load(b))), want);
        p.check(store(_mm512_mask_permutex2var_epi8(load(a), k, load(index), load(b))), keep_a);
        p.check(store(_mm512_mask2_permutex2var_epi8(load(a), load(index), k, load(b))),
                keep_index);
        p.check(store(_mm512_maskz_permutex2var_epi8(k, load(a), load(index), load(b))), zeroed);
    });
}
// The same with the instruction named, whichever the compiler would choose.
void permi2b_asm(probe& p) {
    p.each([&p](std::uint64_t, const bytes& index, const bytes& a, const bytes& b) {
        bytes want;
        for (int i = 0; i < 64; ++i) {
            want[i] = (index[i] & 64) ? b[index[i] & 63] : a[index[i] & 63];
        }
        __m512i r = load(index);
        asm("vpermi2b %2, %1, %0" : "+v"(r) : "v"(load(a)), "v"(load(b)));
        p.check(store(r), want);
    });
}
void permt2b_asm(probe& p) {
    p.each([&p](std::uint64_t, const bytes& index, const bytes& a, const bytes& b) {
        bytes want;
        for (int i = 0; i < 64; ++i) {
            want[i] = (index[i] & 64) ? b[index[i] & 63] : a[index[i] & 63];
        }
        __m512i r = load(a);
        asm("vpermt2b %2, %1, %0" : "+v"(r) : "v"(load(index)), "v"(load(b)));
        p.check(store(r), want);
    });
}

// vpcompress: the elements whose mask bits are set, packed from the
// bottom; then zeros (or, merging, the source's elements) in a register,
// and nothing at all written past them in memory.
template <class T, int Lanes>
void compress_model(const bytes& a, std::uint64_t k, const bytes& src, bytes& zeroed, bytes& merged,
                    int& count) {
    zeroed = bytes{};
    merged = src;
    count = 0;
    for (int i = 0; i < Lanes; ++i) {
        if (bit(k, i)) {
            set_element<T>(zeroed, count, element<T>(a, i));
            set_element<T>(merged, count, element<T>(a, i));
            ++count;
        }
    }
    if (Lanes * sizeof(T) < 64) {
        for (std::size_t i = Lanes * sizeof(T); i < 64; ++i) {
            merged[i] = 0;  // a 256-bit result clears the register's upper half
        }
    }
}
void compress_epi8(probe& p) {
    p.each([&p](std::uint64_t k, const bytes& a, const bytes& src, const bytes&) {
        bytes zeroed, merged;
        int count;
        compress_model<std::uint8_t, 64>(a, k, src, zeroed, merged, count);
        p.check(store(_mm512_maskz_compress_epi8(k, load(a))), zeroed);
        p.check(store(_mm512_mask_compress_epi8(load(src), k, load(a))), merged);
    });
}
void compress_epi8_256(probe& p) {
    p.each([&p](std::uint64_t k, const bytes& a, const bytes& src, const bytes&) {
        bytes zeroed, merged;
        int count;
        const auto k32 = static_cast<__mmask32>(k);
        compress_model<std::uint8_t, 32>(a, k32, src, zeroed, merged, count);
        p.check(store256(_mm256_maskz_compress_epi8(k32, load256(a))), zeroed);
        p.check(store256(_mm256_mask_compress_epi8(load256(src), k32, load256(a))), merged);
    });
}
void compress_epi16(probe& p) {
    p.each([&p](std::uint64_t k, const bytes& a, const bytes& src, const bytes&) {
        bytes zeroed, merged;
        int count;
        const auto k32 = static_cast<__mmask32>(k);
        compress_model<std::uint16_t, 32>(a, k32, src, zeroed, merged, count);
        p.check(store(_mm512_maskz_compress_epi16(k32, load(a))), zeroed);
        p.check(store(_mm512_mask_compress_epi16(load(src), k32, load(a))), merged);
    });
}
void compress_epi32(probe& p) {
    p.each([&p](std::uint64_t k, const bytes& a, const bytes& src, const bytes&) {
        bytes zeroed, merged;
        int count;
        const auto k16 = static_cast<__mmask16>(k);
        compress_model<std::uint32_t, 16>(a, k16, src, zeroed, merged, count);
        p.check(store(_mm512_maskz_compress_epi32(k16, load(a))), zeroed);
        p.check(store(_mm512_mask_compress_epi32(load(src), k16, load(a))), merged);
    });
}
// To memory, at every offset of a buffer whose other bytes must stay.
template <class T, int Lanes, class Store>
void compress_to_memory(probe& p, Store store_compressed) {
    p.each(
        [&p, store_compressed](std::uint64_t k, const bytes& a, const bytes& around, const bytes&) {
            const std::uint64_t lanes = Lanes == 64 ? k : k & ((1ULL << Lanes) - 1);
            bytes zeroed, merged;
            int count;
            compress_model<T, Lanes>(a, lanes, around, zeroed, merged, count);
            for (int offset : {0, 1, 7, 63}) {
                std::uint8_t buffer[192], want[192];
                for (int i = 0; i < 192; ++i) {
                    buffer[i] = want[i] = static_cast<std::uint8_t>(around[i % 64] ^ i);
                }
                std::memcpy(want + offset, zeroed.data(), count * sizeof(T));
                store_compressed(buffer + offset, lanes, a);
                p.check(buffer, want, sizeof buffer);
            }
        });
}
void compressstore_epi8(probe& p) {
    compress_to_memory<std::uint8_t, 64>(p, [](std::uint8_t* to, std::uint64_t k, const bytes& a) {
        _mm512_mask_compressstoreu_epi8(to, k, load(a));
    });
}
void compressstore_epi8_256(probe& p) {
    compress_to_memory<std::uint8_t, 32>(p, [](std::uint8_t* to, std::uint64_t k, const bytes& a) {
        _mm256_mask_compressstoreu_epi8(to, static_cast<__mmask32>(k), load256(a));
    });
}
void compressstore_epi32(probe& p) {
    compress_to_memory<std::uint32_t, 16>(p, [](std::uint8_t* to, std::uint64_t k, const bytes& a) {
        _mm512_mask_compressstoreu_epi32(to, static_cast<__mmask16>(k), load(a));
    });
}

// vpexpandb: the source's bytes from the bottom, one to each position
// whose mask bit is set.
void expand_epi8(probe& p) {
    p.each([&p](std::uint64_t k, const bytes& a, const bytes& src, const bytes&) {
        bytes zeroed{}, merged = src;
        int next = 0;
        for (int i = 0; i < 64; ++i) {
            if (bit(k, i)) {
                zeroed[i] = merged[i] = a[next++];
            }
        }
        p.check(store(_mm512_maskz_expand_epi8(k, load(a))), zeroed);
        p.check(store(_mm512_mask_expand_epi8(load(src), k, load(a))), merged);
    });
}

// vmovdqu8 under a mask: loads zero or keep the bytes whose bits are clear,
// stores leave them.
void masked_load_store(probe& p) {
    p.each([&p](std::uint64_t k, const bytes& a, const bytes& src, const bytes&) {
        bytes zeroed, merged, stored = src;
        for (int i = 0; i < 64; ++i) {
            zeroed[i] = bit(k, i) ? a[i] : 0;
            merged[i] = bit(k, i) ? a[i] : src[i];
        }
        p.check(store(_mm512_maskz_loadu_epi8(k, a.data())), zeroed);
        p.check(store(_mm512_mask_loadu_epi8(load(src), k, a.data())), merged);
        _mm512_mask_storeu_epi8(stored.data(), k, load(a));
        p.check(stored, merged);
        const auto k32 = static_cast<__mmask32>(k);
        bytes zeroed256{}, stored256 = src;
        for (int i = 0; i < 32; ++i) {
            zeroed256[i] = bit(k32, i) ? a[i] : 0;
            stored256[i] = bit(k32, i) ? a[i] : src[i];
        }
        p.check(store256(_mm256_maskz_loadu_epi8(k32, a.data())), zeroed256);
        bytes out256 = src;
        _mm256_mask_storeu_epi8(out256.data(), k32, load256(a));
        p.check(out256, stored256);
    });
}

// A masked load or store of a block that runs into a page the process may
// not touch must not fault when the bytes there are masked off: the kernel
// reads and writes the end of its buffers so.
sigjmp_buf fault_return;
void on_fault(int) {
    siglongjmp(fault_return, 1);
}

// The masked accesses at `at`, whose first `before` bytes hold a's: false if
// one faulted.
[[gnu::noinline]] bool access_before_the_end(std::uint8_t* at, int before, std::uint64_t taken,
                                             const bytes& a, const bytes& src, bytes& loaded) {
    if (sigsetjmp(fault_return, 1) != 0) {
        return false;
    }
    loaded = store(_mm512_mask_loadu_epi8(load(src), taken, at));
    std::memcpy(at, src.data(), before);
    _mm512_mask_storeu_epi8(at, taken, load(a));
    alignas(64) std::uint8_t scratch[64];
    std::memcpy(scratch, at, before);
    _mm512_mask_compressstoreu_epi8(at, taken, load(a));
    std::memcpy(at, scratch, before);
    return true;
}

void masked_access_at_a_page_end(probe& p) {
    const long page = sysconf(_SC_PAGESIZE);
    void* pages =
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED || mprotect(static_cast<char*>(pages) + page, page, PROT_NONE) != 0) {
        p.difference = "no page to probe with";
        return;
    }
    std::uint8_t* end = static_cast<std::uint8_t*>(pages) + page;
    struct sigaction fault {
    }, old_segv{}, old_bus{};
    fault.sa_handler = on_fault;
    sigaction(SIGSEGV, &fault, &old_segv);
    sigaction(SIGBUS, &fault, &old_bus);
    p.each([&p, end](std::uint64_t k, const bytes& a, const bytes& src, const bytes&) {
        for (int before : {1, 17, 32, 63}) {
            // Only the bytes before the page end may be taken.
            const std::uint64_t taken = k & ((1ULL << before) - 1);
            std::uint8_t* at = end - before;
            std::memcpy(at, a.data(), before);
            bytes want = src, loaded{};
            for (int i = 0; i < before; ++i) {
                if (bit(taken, i)) {
                    want[i] = a[i];
                }
            }
            if (!access_before_the_end(at, before, taken, a, src, loaded)) {
                p.difference = "a masked-off byte in an unreadable page faulted, " +
                               std::to_string(before) + " bytes past the block's start";
                return;
            }
            p.check(loaded, want);
            p.check(at, want.data(), before);
        }
    });
    sigaction(SIGSEGV, &old_segv, nullptr);
    sigaction(SIGBUS, &old_bus, nullptr);
    munmap(pages, 2 * page);
}

void movm_and_back(probe& p) {
    p.each([&p](std::uint64_t k, const bytes& a, const bytes&, const bytes&) {
        bytes want;
        std::uint64_t signs = 0;
        for (int i = 0; i < 64; ++i) {
            want[i] = bit(k, i) ? 0xff : 0;
            signs |= static_cast<std::uint64_t>(a[i] >> 7) << i;
        }
        p.check(store(_mm512_movm_epi8(k)), want);
        p.check(_mm512_movepi8_mask(load(a)), signs);
    });
}

// vpshufb: within each 16-byte lane, by the index's low four bits; a zero
// where the index's top bit is set.
void shuffle_epi8(probe& p) {
    p.each([&p](std::uint64_t k, const bytes& table, const bytes& index, const bytes& src) {
        bytes want, merged;
        for (int i = 0; i < 64; ++i) {
            want[i] = (index[i] & 0x80) ? 0 : table[(i & ~15) + (index[i] & 15)];
            merged[i] = bit(k, i) ? want[i] : src[i];
        }
        p.check(store(_mm512_shuffle_epi8(load(table), load(index))), want);
        p.check(store(_mm512_mask_shuffle_epi8(load(src), k, load(table), load(index))), merged);
    });
}

// vpternlogd: each result bit is the immediate's bit at the index made of
// the three sources' bits, a the highest.
template <int Imm>
void ternarylogic(probe& p) {
    p.each([&p](std::uint64_t k, const bytes& a, const bytes& b, const bytes& c) {
        bytes want, merged, zeroed;
        for (int i = 0; i < 64; ++i) {
            std::uint8_t r = 0;
            for (int j = 0; j < 8; ++j) {
                const int at =
                    (((a[i] >> j) & 1) << 2) | (((b[i] >> j) & 1) << 1) | ((c[i] >> j) & 1);
                r = static_cast<std::uint8_t>(r | (((Imm >> at) & 1) << j));
            }
            want[i] = r;
            merged[i] = bit(k, i / 4) ? r : a[i];
            zeroed[i] = bit(k, i / 4) ? r : 0;
        }
        const auto k16 = static_cast<__mmask16>(k);
        p.check(store(_mm512_ternarylogic_epi32(load(a), load(b), load(c), Imm)), want);
        p.check(store(_mm512_mask_ternarylogic_epi32(load(a), k16, load(b), load(c), Imm)), merged);
        p.check(store(_mm512_maskz_ternarylogic_epi32(k16, load(a), load(b), load(c), Imm)),
                zeroed);
    });
}

// VBMI2's double shifts: a and b joined, a the upper half, shifted by c's
// element modulo its width; vpshld* keeps the upper half, vpshrd* (b the
// upper half there) the lower.
template <class T>
void double_shift_model(const bytes& a, const bytes& b, const bytes& c, bytes& left, bytes& right) {
    constexpr int width = 8 * sizeof(T);
    for (int i = 0; i < 64 / static_cast<int>(sizeof(T)); ++i) {
        const T x = element<T>(a, i), y = element<T>(b, i);
        const int n = element<T>(c, i) & (width - 1);
        const T l = n == 0 ? x : static_cast<T>((x << n) | (y >> (width - n)));
        const T r = n == 0 ? x : static_cast<T>((x >> n) | (y << (width - n)));
        set_element<T>(left, i, l);
        set_element<T>(right, i, r);
    }
}
void shldv_shrdv(probe& p) {
    p.each([&p](std::uint64_t, const bytes& a, const bytes& b, const bytes& c) {
        bytes left, right;
        double_shift_model<std::uint16_t>(a, b, c, left, right);
        p.check(store(_mm512_shldv_epi16(load(a), load(b), load(c))), left);
        p.check(store(_mm512_shrdv_epi16(load(a), load(b), load(c))), right);
        double_shift_model<std::uint32_t>(a, b, c, left, right);
        p.check(store(_mm512_shldv_epi32(load(a), load(b), load(c))), left);
        p.check(store(_mm512_shrdv_epi32(load(a), load(b), load(c))), right);
        double_shift_model<std::uint64_t>(a, b, c, left, right);
        p.check(store(_mm512_shldv_epi64(load(a), load(b), load(c))), left);
        p.check(store(_mm512_shrdv_epi64(load(a), load(b), load(c))), right);
    });
}
template <int N>
void shldi_shrdi(probe& p) {
    p.each([&p](std::uint64_t, const bytes& a, const bytes& b, const bytes&) {
        bytes c, left, right;
        c.fill(N);
        double_shift_model<std::uint16_t>(a, b, c, left, right);
        p.check(store(_mm512_shldi_epi16(load(a), load(b), N)), left);
        p.check(store(_mm512_shrdi_epi16(load(a), load(b), N)), right);
    });
}

// vpmultishiftqb: each byte the eight bits of its qword of b from the bit
// that its control byte in a gives (its low six bits), round the qword.
void multishift(probe& p) {
    p.each([&p](std::uint64_t k, const bytes& control, const bytes& b, const bytes& src) {
        bytes want, merged;
        for (int i = 0; i < 64; ++i) {
            const std::uint64_t q = element<std::uint64_t>(b, i / 8);
            const int from = control[i] & 63;
            want[i] = static_cast<std::uint8_t>(std::rotr(q, from));
            merged[i] = bit(k, i) ? want[i] : src[i];
        }
        p.check(store(_mm512_multishift_epi64_epi8(load(control), load(b))), want);
        p.check(store(_mm512_mask_multishift_epi64_epi8(load(src), k, load(control), load(b))),
                merged);
    });
}

// The forms GCC makes of the AVX-512 kernel's code besides those above,
// written out so that the compiler cannot choose others: broadcasts from a
// general register (the kernel's constants, and the AVX2 primitives'
// vpbroadcastw and vpbroadcastq, which the AVX-512 flags make EVEX forms),
// moves between registers under a mask, plain moves to and from memory, and
// byte adds.
//
// A broadcast of the low byte, word or qword of x to the xmm, ymm and zmm
// forms of one register: what a narrower form leaves above it is 0.
template <class T>
bytes broadcast_model(std::uint64_t x, int width) {
    bytes b{};
    for (int i = 0; i < width / static_cast<int>(sizeof(T)); ++i) {
        set_element<T>(b, i, static_cast<T>(x));
    }
    return b;
}
void broadcast_from_register(probe& p) {
    p.each([&p](std::uint64_t k, const bytes& a, const bytes& src, const bytes&) {
        const std::uint64_t x = element<std::uint64_t>(a, 0);
        const std::uint32_t x32 = static_cast<std::uint32_t>(x);
        __m512i r;
        asm("vpbroadcastb %1, %0" : "=v"(r) : "r"(x32));
        p.check(store(r), broadcast_model<std::uint8_t>(x, 64));
        asm("vpbroadcastb %1, %t0" : "=v"(r) : "r"(x32));
        p.check(store(r), broadcast_model<std::uint8_t>(x, 32));
        asm("vpbroadcastb %1, %x0" : "=v"(r) : "r"(x32));
        p.check(store(r), broadcast_model<std::uint8_t>(x, 16));
        asm("vpbroadcastw %1, %t0" : "=v"(r) : "r"(x32));
        p.check(store(r), broadcast_model<std::uint16_t>(x, 32));
        asm("vpbroadcastq %1, %t0" : "=v"(r) : "r"(x));
        p.check(store(r), broadcast_model<std::uint64_t>(x, 32));
        asm("vpbroadcastq %1, %0" : "=v"(r) : "r"(x));
        p.check(store(r), broadcast_model<std::uint64_t>(x, 64));
        // Under a mask: merging into src, and zeroing.
        const bytes all = broadcast_model<std::uint8_t>(x, 64);
        bytes merged, zeroed;
        for (int i = 0; i < 64; ++i) {
            merged[i] = bit(k, i) ? all[i] : src[i];
            zeroed[i] = bit(k, i) ? all[i] : 0;
        }
        r = load(src);
        asm("vpbroadcastb %2, %0%{%1%}" : "+v"(r) : "Yk"(k), "r"(x32));
        p.check(store(r), merged);
        asm("vpbroadcastb %2, %0%{%1%}%{z%}" : "=v"(r) : "Yk"(k), "r"(x32));
        p.check(store(r), zeroed);
    });
}

// vmovdqu8 from one register to another under a mask: merging keeps the
// destination's bytes whose bits are clear, zeroing clears them.
void masked_register_move(probe& p) {
    p.each([&p](std::uint64_t k, const bytes& a, const bytes& src, const bytes&) {
        bytes merged, zeroed;
        for (int i = 0; i < 64; ++i) {
            merged[i] = bit(k, i) ? a[i] : src[i];
            zeroed[i] = bit(k, i) ? a[i] : 0;
        }
        __m512i r = load(src);
        asm("vmovdqu8 %2, %0%{%1%}" : "+v"(r) : "Yk"(k), "v"(load(a)));
        p.check(store(r), merged);
        asm("vmovdqu8 %2, %0%{%1%}%{z%}" : "=v"(r) : "Yk"(k), "v"(load(a)));
        p.check(store(r), zeroed);
    });
}

// Whole 64-byte loads and stores: vmovdqu8 and vmovdqu64 at any address,
// vmovdqa64 at an aligned one.
void plain_moves(probe& p) {
    p.each([&p](std::uint64_t, const bytes& a, const bytes& b, const bytes&) {
        alignas(64) std::uint8_t buffer[192];
        for (int offset : {0, 1, 33, 64}) {
            std::memcpy(buffer, b.data(), 64);
            std::memcpy(buffer + 64, b.data(), 64);
            std::memcpy(buffer + 128, b.data(), 64);
            std::memcpy(buffer + offset, a.data(), 64);
            __m512i r;
            asm("vmovdqu8 %1, %0"
                : "=v"(r)
                : "m"(*reinterpret_cast<const __m512i*>(buffer + offset)));
            p.check(store(r), a);
            asm("vmovdqu64 %1, %0"
                : "=v"(r)
                : "m"(*reinterpret_cast<const __m512i*>(buffer + offset)));
            p.check(store(r), a);
            std::uint8_t want[192];
            std::memcpy(want, buffer, sizeof want);
            std::memcpy(want + offset, b.data(), 64);
            asm("vmovdqu64 %1, %0"
                : "=m"(*reinterpret_cast<__m512i*>(buffer + offset))
                : "v"(load(b)));
            p.check(buffer, want, sizeof buffer);
        }
        asm("vmovdqa64 %1, %0" : "=m"(*reinterpret_cast<__m512i*>(buffer + 64)) : "v"(load(a)));
        __m512i r;
        asm("vmovdqa64 %1, %0" : "=v"(r) : "m"(*reinterpret_cast<const __m512i*>(buffer + 64)));
        p.check(store(r), a);
    });
}

// vpaddb and vpsubb: bytewise, modulo 256.
void add_sub_epi8(probe& p) {
    p.each([&p](std::uint64_t, const bytes& a, const bytes& b, const bytes&) {
        bytes sum, difference;
        for (int i = 0; i < 64; ++i) {
            sum[i] = static_cast<std::uint8_t>(a[i] + b[i]);
            difference[i] = static_cast<std::uint8_t>(a[i] - b[i]);
        }
        p.check(store(_mm512_add_epi8(load(a), load(b))), sum);
        p.check(store(_mm512_sub_epi8(load(a), load(b))), difference);
    });
}

std::vector<form> forms() {
    using enum masks_taken;
    return {
        {"vpcmpeqb zmm into k", true, any, cmpeq_epi8},
        {"vpcmpub zmm (eq)", false, any, cmp_epu8<0>},
        {"vpcmpub zmm (lt)", false, any, cmp_epu8<1>},
        {"vpcmpub zmm (le)", true, any, cmp_epu8<2>},
        {"vpcmpub zmm (false)", false, any, cmp_epu8<3>},
        {"vpcmpub zmm (neq)", false, any, cmp_epu8<4>},
        {"vpcmpub zmm (nlt)", false, any, cmp_epu8<5>},
        {"vpcmpub zmm (nle)", false, any, cmp_epu8<6>},
        {"vpcmpub zmm (true)", false, any, cmp_epu8<7>},
        {"vpcmpb zmm (lt)", false, any, cmp_epi8<1>},
        {"vpcmpb zmm (le)", false, any, cmp_epi8<2>},
        {"vpcmpb zmm (nle)", false, any, cmp_epi8<6>},
        {"byte range: vpsubb, vpcmpub; vpcmpub under a mask", true, any, range_compare},
        {"korq, kandq, kandnq, kxorq, knotq, kaddq, kunpckdq", true, any, mask_logic},
        {"kshiftlq, kshiftrq by 1", false, any, mask_shifts<1>},
        {"kshiftlq, kshiftrq by 7", false, any, mask_shifts<7>},
        {"kshiftlq, kshiftrq by 32", false, any, mask_shifts<32>},
        {"kshiftlq, kshiftrq by 63", true, any, mask_shifts<63>},
        {"kmovq, kmovd, kortestq, ktestq", true, any, mask_moves_and_tests},
        {"vpermb zmm", false, any, permutexvar},
        {"vpermi2b, vpermt2b zmm (intrinsics)", true, any, permutex2var},
        {"vpermi2b zmm", true, any, permi2b_asm},
        {"vpermt2b zmm", true, any, permt2b_asm},
        {"vpcompressb zmm to a register, all mask bits set", false, all_ones, compress_epi8},
        {"vpcompressb zmm to a register", true, not_all_ones, compress_epi8},
        {"vpcompressb ymm to a register", false, any, compress_epi8_256},
        {"vpcompressb zmm to memory, all mask bits set", false, all_ones, compressstore_epi8},
        {"vpcompressb zmm to memory", false, not_all_ones, compressstore_epi8},
        {"vpcompressb ymm to memory", false, any, compressstore_epi8_256},
        {"vpcompressw zmm to a register, all mask bits set", false, all_ones, compress_epi16, 32},
        {"vpcompressw zmm to a register", false, not_all_ones, compress_epi16, 32},
        {"vpcompressd zmm to a register", false, any, compress_epi32},
        {"vpcompressd zmm to memory", false, any, compressstore_epi32},
        {"vpexpandb zmm", false, any, expand_epi8},
        {"vmovdqu8 zmm and ymm under a mask: loads (zeroing, merging), stores", false, any,
         masked_load_store},
        {"vmovdqu8 and vpcompressb masked off an unreadable page", false, any,
         masked_access_at_a_page_end},
        {"vpmovm2b, vpmovb2m zmm", false, any, movm_and_back},
        {"vpshufb zmm", false, any, shuffle_epi8},
        {"vpternlogd zmm (0x96, a ^ b ^ c)", false, any, ternarylogic<0x96>},
        {"vpternlogd zmm (0xe8, majority)", false, any, ternarylogic<0xe8>},
        {"vpternlogd zmm (0xca, a ? b : c)", false, any, ternarylogic<0xca>},
        {"vpternlogd zmm (0xf8, a | (b & c))", false, any, ternarylogic<0xf8>},
        {"vpternlogd zmm (0x01, ~(a | b | c))", false, any, ternarylogic<0x01>},
        {"vpshldvw, vpshrdvw, vpshldvd, vpshrdvd, vpshldvq, vpshrdvq zmm", false, any, shldv_shrdv},
        {"vpshldw, vpshrdw zmm by 4", false, any, shldi_shrdi<4>},
        {"vpshldw, vpshrdw zmm by 8", false, any, shldi_shrdi<8>},
        {"vpmultishiftqb zmm", false, any, multishift},
        {"vpternlogd zmm (0xff, all ones)", true, any, ternarylogic<0xff>},
        {"vpbroadcastb, vpbroadcastw, vpbroadcastq from a general register (xmm, ymm, zmm; "
         "merging, zeroing)",
         true, any, broadcast_from_register},
        {"vmovdqu8 zmm to zmm under a mask (merging, zeroing)", true, any, masked_register_move},
        {"vmovdqu8, vmovdqu64, vmovdqa64 zmm loads and stores", true, any, plain_moves},
        {"vpaddb, vpsubb zmm", true, any, add_sub_epi8},
    };
}

}  // namespace

// Called by avx512_emulator_probe_main.cpp, built without the AVX-512
// flags, once it has seen that the processor has them.
int probe_avx512_forms() {
    const inputs in = make_inputs();
    int wrong = 0, wrong_used = 0, count = 0;
    for (const form& f : forms()) {
        probe p{in, f.masks, f.lanes, {}};
        f.run(p);
        ++count;
        if (!p.difference.empty()) {
            ++wrong;
            wrong_used += f.used ? 1 : 0;
            std::printf("the emulator is wrong on %s (%s): %s\n", f.name,
                        f.used ? "the kernel uses it" : "the kernel does not use it",
                        p.difference.c_str());
        }
    }
    std::printf(
        "avx512_emulator_probe: %d forms, %d as the model says, %d not (%d of them used by the "
        "kernel)\n",
        count, count - wrong, wrong, wrong_used);
    return wrong_used > 0 ? 1 : 0;
}
