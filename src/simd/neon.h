// The primitives with NEON (Advanced SIMD), which every aarch64 processor
// has: compiled only into kernels_neon.cpp, and only for aarch64.
#pragma once

#include <arm_neon.h>

#include <cstdint>

#include "simd/expansion.h"
#include "simd/masks.h"

// The masks are read out of vector lanes as one 64-bit word, bit i for byte
// i, which holds only where lane 0 is the low end of that word.
#if defined(__ARM_BIG_ENDIAN)
#error "the NEON kernel is for little-endian aarch64 only"
#endif

namespace crlfhex::simd::neon {

// Internal linkage: see portable.h.
namespace {

// NEON has no movemask. Each compare result keeps the weight of its byte's
// place within its eight-byte group; three rounds of pairwise adds then
// sum every group into one byte, in order, so the 64 flags land in one word.
inline std::uint64_t mask_of(uint8x16_t f0, uint8x16_t f1, uint8x16_t f2, uint8x16_t f3) {
    const uint8x16_t weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    uint8x16_t s01 = vpaddq_u8(vandq_u8(f0, weights), vandq_u8(f1, weights));
    uint8x16_t s23 = vpaddq_u8(vandq_u8(f2, weights), vandq_u8(f3, weights));
    uint8x16_t s = vpaddq_u8(s01, s23);
    s = vpaddq_u8(s, s);
    return vgetq_lane_u64(vreinterpretq_u64_u8(s), 0);
}

struct chunk {
    uint8x16_t v[4];
};

inline chunk load_chunk(const char* bytes) {
    const std::uint8_t* b = reinterpret_cast<const std::uint8_t*>(bytes);
    return {{vld1q_u8(b), vld1q_u8(b + 16), vld1q_u8(b + 32), vld1q_u8(b + 48)}};
}

inline std::uint64_t equal_mask(const chunk& c, std::uint8_t byte) {
    uint8x16_t b = vdupq_n_u8(byte);
    return mask_of(vceqq_u8(c.v[0], b), vceqq_u8(c.v[1], b), vceqq_u8(c.v[2], b),
                   vceqq_u8(c.v[3], b));
}

// c <= v <= c + n: unsigned compares need no bias.
inline uint8x16_t within(uint8x16_t v, std::uint8_t c, std::uint8_t n) {
    return vcleq_u8(vsubq_u8(v, vdupq_n_u8(c)), vdupq_n_u8(n));
}

inline std::uint64_t within_mask(const chunk& c, std::uint8_t from, std::uint8_t n) {
    return mask_of(within(c.v[0], from, n), within(c.v[1], from, n), within(c.v[2], from, n),
                   within(c.v[3], from, n));
}

inline line_masks classify_lines(const char* bytes) {
    chunk c = load_chunk(bytes);
    line_masks m{};
    m.line_feed = equal_mask(c, '\n');
    m.carriage_return = equal_mask(c, '\r');
    m.digit = within_mask(c, '0', 9);
    m.zero = equal_mask(c, '0');
    return m;
}

inline uint8x16_t blank(uint8x16_t v) {
    return vorrq_u8(vceqq_u8(v, vdupq_n_u8(' ')), within(v, '\t', 4));
}

inline std::uint64_t classify_minus(const char* bytes) {
    return equal_mask(load_chunk(bytes), '-');
}

inline value_masks classify_values(const char* bytes) {
    chunk c = load_chunk(bytes);
    value_masks m{};
    m.blank = mask_of(blank(c.v[0]), blank(c.v[1]), blank(c.v[2]), blank(c.v[3]));
    m.minus = equal_mask(c, '-');
    m.sign = m.minus | equal_mask(c, '+');
    // A Ctrl-Z is rare: its mask is made only when there is one.
    uint8x16_t z = vdupq_n_u8(ctrl_z);
    uint8x16_t any = vorrq_u8(vorrq_u8(vceqq_u8(c.v[0], z), vceqq_u8(c.v[1], z)),
                              vorrq_u8(vceqq_u8(c.v[2], z), vceqq_u8(c.v[3], z)));
    if (vmaxvq_u8(any) != 0) {
        m.ctrl_z = equal_mask(c, ctrl_z);
    }
    return m;
}

inline void store_codes(char* out, const char* digits) {
    uint8x8_t d = vld1_u8(reinterpret_cast<const std::uint8_t*>(digits));
    vst1q_u8(reinterpret_cast<std::uint8_t*>(out), vzip1q_u8(vdupq_n_u8('3'), vcombine_u8(d, d)));
}

// As in ssse3.h: "3-", a 16-bit word at an even place, becomes "2d".
inline uint8x16_t fix_minus(uint8x16_t codes) {
    uint16x8_t words = vreinterpretq_u16_u8(codes);
    uint16x8_t minus = vceqq_u16(words, vdupq_n_u16(minus_code_as_expanded));
    return vreinterpretq_u8_u16(vaddq_u16(words, vandq_u16(minus, vdupq_n_u16(minus_code_change))));
}

// As in ssse3.h, with tbl for pshufb: the controls' 0x80 is out of tbl's
// range too, which writes 0 for it.
template <bool minus>
inline void shuffle_group(const char* in, const unsigned char* control, char* out) {
    uint8x16_t source = vcombine_u8(vcreate_u8(group_bytes(in)), vcreate_u8(group_constants));
    std::uint8_t* o = reinterpret_cast<std::uint8_t*>(out);
    uint8x16_t low = vqtbl1q_u8(source, vld1q_u8(control));
    uint8x16_t high = vqtbl1q_u8(source, vld1q_u8(control + 16));
    if constexpr (minus) {
        low = fix_minus(low);
        high = fix_minus(high);
    }
    vst1q_u8(o, low);
    vst1q_u8(o + 16, high);
}

struct isa {
    static constexpr const char* name = "neon";
    static constexpr const char* records_name = "neon, records only";
    static constexpr bool has_expansion = true;
    static line_masks classify_lines(const char* bytes) { return neon::classify_lines(bytes); }
    static value_masks classify_values(const char* bytes) { return neon::classify_values(bytes); }
    static std::uint64_t classify_minus(const char* bytes) { return neon::classify_minus(bytes); }
    static void store_codes(char* out, const char* digits) { neon::store_codes(out, digits); }

    template <bool minus>
    static void shuffle_group(const char* in, const unsigned char* control, char* out) {
        neon::shuffle_group<minus>(in, control, out);
    }
};

}  // namespace

}  // namespace crlfhex::simd::neon
