// The byte-shuffle controls that expand eight bytes of plain lines at once,
// shared by the instruction sets whose table lookup writes 0 for an index it
// does not have (pshufb for 0x80, tbl for anything from 16 on).
#pragma once

#include <cstdint>
#include <cstring>

namespace crlfhex::simd {

// Internal linkage: see portable.h.
namespace {

// The shuffle's source: the eight bytes of a group, in bytes 0 to 7, and
// the constants the controls take from bytes 8 to 11.
inline std::uint64_t group_bytes(const char* in) {
    std::uint64_t word;
    std::memcpy(&word, in, sizeof word);
    return word;
}

// '3', '0', 'D', 'A' from the low byte up: the sources 8, 9, 10 and 11 of
// the controls below.
inline constexpr std::uint64_t group_constants = 0x41443033;

// A minus expands as any other character, to '3' and itself, which the
// instruction sets then change to the code 2d: as 16-bit words in memory
// order, on the little-endian processors that have an expansion.
inline constexpr std::uint16_t minus_code_as_expanded = '3' | '-' << 8;
inline constexpr std::uint16_t minus_code_change =
    static_cast<std::uint16_t>(('2' | 'd' << 8) - minus_code_as_expanded);

// Plain lines expand byte by byte: a digit to '3' and itself, a line end to
// the "0D0A" of the record after it. Of a CR LF, the CR writes the "0D0A"
// and the LF nothing, but for a CR LF cut by the end of a group: there the
// LF, at the next group's byte 0, writes the "0A" again, at the start of
// its own group's text. So every group of CR LF lines takes 16 bytes, two
// a byte, and where each group's text goes follows from the line ends
// alone (chunk_plain_lines.h): the table holds no lengths. The CR's "0A"
// lies past its group's 16 bytes, where the next group's store writes.
//
// For eight bytes at a time, the line ends among them pick two 16-byte
// controls that do the whole expansion at once; the source is the eight
// bytes followed by '3', '0', 'D' and 'A'.
struct expansion_table {
    alignas(16) unsigned char control[512][32];
};

// Index: bit 1 + b set where byte b of the group is the line end that
// writes the separator (LF alone, or the CR of CR LF); bit 0 set where byte 0
// is the LF of a CR that ended the group before. So the index of a group is
// nine bits of the separator mask moved up by one, with no second mask to
// fold in. For LF alone, bit 0 means nothing.
constexpr expansion_table make_expansion_table(bool crlf) {
    expansion_table t{};
    const unsigned char zero = 9;
    const unsigned char d = 10;
    const unsigned char a = 11;
    for (int index = 0; index < 512; ++index) {
        int o = 0;
        auto put = [&](unsigned char source) { t.control[index][o++] = source; };
        for (int byte = 0; byte < 8; ++byte) {
            const bool separator = (index >> (byte + 1)) & 1;
            const bool lf_of_crlf = crlf && (index >> byte) & 1;
            if (lf_of_crlf) {
                if (byte == 0) {
                    put(zero);
                    put(a);
                }
            } else if (separator) {
                put(zero);
                put(d);
                put(zero);
                put(a);
            } else {
                put(8);
                put(static_cast<unsigned char>(byte));
            }
        }
        while (o < 32) {
            put(0x80);
        }
    }
    return t;
}

constexpr expansion_table lf_expansion = make_expansion_table(false);
constexpr expansion_table crlf_expansion = make_expansion_table(true);

}  // namespace

}  // namespace crlfhex::simd
