#include "record_cutter.h"

#include <bit>
#include <cstring>

#include "chunk_classifier.h"
#include "record_encoder.h"

// pshufb (SSSE3) is chosen at run time on the x86-64 processors that have
// it; chunk_classifier.h decides on SSE2.
#if defined(CRLFHEX_SSE2) && defined(__GNUC__)
#define CRLFHEX_SSSE3_PATH
#include <tmmintrin.h>
#endif

namespace crlfhex {

namespace {

// What atoi() has seen of the record so far.
enum parse_phase : std::uint8_t {
    phase_blanks,  // only white space: a sign or a digit may still come
    phase_sign,    // a sign: only a digit may come
    phase_digits,  // inside the number
    phase_done,    // the number, if any, is over
};

void start_record(record_cutter& s) {
    s.magnitude = 0;
    s.length = 0;
    s.phase = phase_blanks;
    s.negative = false;
}

// Writes the record read so far and starts the next one.
char* end_record(record_cutter& s, char* out) {
    std::int32_t value = static_cast<std::int32_t>(s.magnitude);
    out = encode_record(s.negative ? -value : value, out);
    start_record(s);
    return out;
}

// Adds one character, after the text-mode rules, to the record being read.
char* add_character(record_cutter& s, unsigned char c, char* out) {
    ++s.length;
    if (s.phase == phase_blanks) {
        if (is_digit(c)) {
            s.magnitude = c - '0';
            s.phase = phase_digits;
        } else if (c == '+' || c == '-') {
            s.negative = c == '-';
            s.phase = phase_sign;
        } else if (!is_blank(c)) {
            s.phase = phase_done;
        }
    } else if (s.phase != phase_done) {
        if (is_digit(c)) {
            // Nine characters hold at most 999999999: no overflow.
            s.magnitude = s.magnitude * 10 + (c - '0');
            s.phase = phase_digits;
        } else {
            s.phase = phase_done;
        }
    }
    if (c == '\n' || s.length == max_record_length) {
        out = end_record(s, out);
    }
    return out;
}

#if !defined(CRLFHEX_SSE2)
// Puts the four bytes of `v` into the high halves of four 16-bit lanes and
// '3' into the low halves.
std::uint64_t interleave_with_3(std::uint64_t v) {
    v &= 0xffffffffull;
    v = (v | (v << 16)) & 0x0000ffff0000ffffull;
    v = (v | (v << 8)) & 0x00ff00ff00ff00ffull;
    return (v << 8) | 0x0033003300330033ull;
}
#endif

// Writes the codes of the eight bytes of `digits`, in memory order: the code
// of an ASCII digit is '3' followed by the digit itself. Always 16 bytes, of
// which the caller keeps as many as it needs: fixed-size stores instead of a
// loop. write_record() puts "0D0A" before them.
void write_codes(char* out, std::uint64_t digits) {
#if defined(CRLFHEX_SSE2)
    __m128i codes =
        _mm_unpacklo_epi8(_mm_set1_epi8('3'), _mm_cvtsi64_si128(static_cast<long long>(digits)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), codes);
#else
    std::uint64_t low = interleave_with_3(digits);
    std::uint64_t high = interleave_with_3(digits >> 32);
    std::memcpy(out, &low, 8);
    std::memcpy(out + 8, &high, 8);
#endif
}

void write_record(char* out, std::uint64_t digits) {
    std::memcpy(out, "0D0A", 4);
    write_codes(out + 4, digits);
}

std::uint64_t load_word(const char* in) {
    std::uint64_t word;
    std::memcpy(&word, in, sizeof word);
    return word;
}

// The fast paths take the bytes of a word in memory order as the low bits.
constexpr bool fast_paths_available = std::endian::native == std::endian::little;

// Any record that lies wholly in the block: numbers, signs, blanks, junk,
// empty lines, pieces of long lines. A record's bytes are contiguous even
// with CR LF, since the CR that goes is always the one before the record's
// line feed. Its value needs no parse to an int: the output is the minus
// sign, if any, and the digits themselves, once the leading zeros are gone.
// Reads 18 bytes at `in`; returns how many the record took, or 0 if a
// Ctrl-Z leaves it to the general path.
std::size_t encode_short_record(const char* in, char*& out) {
    record_masks m = classify_record(in);
    unsigned used;
    if (unsigned early = m.line_feed & 0x1ff; early != 0) {
        used = static_cast<unsigned>(std::countr_zero(early)) + 1;
    } else if ((m.carriage_return >> 8 & m.line_feed >> 9 & 1) != 0) {
        // Eight characters and CR LF, which is read as one.
        used = 10;
    } else {
        used = max_record_length;
    }
    unsigned record = (1u << used) - 1;
    if ((m.ctrl_z & record) != 0) {
        return 0;
    }

    // atoi(), bounded by the record. A CR before the line feed changes
    // nothing: it is white space before a number and ends one after it.
    unsigned first = static_cast<unsigned>(std::countr_zero((~m.blank & record) | (1u << used)));
    unsigned negative = (m.minus & record) >> first & 1;
    first += ((m.plus | m.minus) & record) >> first & 1;
    unsigned digits = static_cast<unsigned>(std::countr_zero(~(m.digit & record) >> first));
    if (digits == 0) {
        std::memcpy(out, "0D0A30", 6);
        out += 6;
        return used;
    }
    unsigned zeros = static_cast<unsigned>(std::countr_zero(~m.zero >> first));
    if (zeros >= digits) {
        // All zeros: the value 0, which has no sign.
        zeros = digits - 1;
        negative = 0;
    }
    first += zeros;
    digits -= zeros;
    std::memcpy(out, "0D0A2d", 6);
    char* codes = out + 4 + 2 * std::size_t{negative};
    write_codes(codes, load_word(in + first));
    // Only a record of nine digits, no sign or blank, has a ninth digit.
    codes[16] = '3';
    codes[17] = in[first + 8];
    out = codes + 2 * std::size_t{digits};
    return used;
}

constexpr std::ptrdiff_t short_record_lookahead = 18;

// Where every line of a chunk, up to its last line feed, is one to eight
// digits without a leading zero and a line end, the lines can be found from
// the masks alone. Returns the position of that last line feed, or -1 if
// the chunk holds anything else.
int plain_chunk_end(const chunk_masks& m) {
    if (m.line_feed == 0) {
        return -1;
    }
    int last = 63 - std::countl_zero(m.line_feed);
    std::uint64_t region = last == 63 ? ~0ull : (2ull << last) - 1;
    std::uint64_t digit = ~m.non_digit & region;
    std::uint64_t crlf = m.carriage_return & (m.line_feed >> 1);
    std::uint64_t starts = ((m.line_feed << 1) | 1) & region;
    std::uint64_t other = m.non_digit & region & ~(m.line_feed | crlf);
    std::uint64_t empty_line = starts & m.non_digit;
    std::uint64_t leading_zero = starts & m.zero & (digit >> 1);
    std::uint64_t nine_digits = digit & (digit >> 1);
    nine_digits &= nine_digits >> 2;
    nine_digits &= nine_digits >> 4;
    nine_digits &= digit >> 8;
    return (other | empty_line | leading_zero | nine_digits) == 0 ? last : -1;
}

// One record per line feed: each record's work depends on no other's, so
// the processor overlaps them.
char* encode_chunk_lines(const char* in, const chunk_masks& m, char* out) {
    std::uint64_t line_feeds = m.line_feed;
    unsigned start = 0;
    if (m.carriage_return == 0) {
        do {
            unsigned end = static_cast<unsigned>(std::countr_zero(line_feeds));
            line_feeds &= line_feeds - 1;
            write_record(out, load_word(in + start));
            out += 4 + 2 * (end - start);
            start = end + 1;
        } while (line_feeds != 0);
    } else {
        do {
            unsigned end = static_cast<unsigned>(std::countr_zero(line_feeds));
            line_feeds &= line_feeds - 1;
            // A line starts with a digit, so end >= 1.
            unsigned cr = static_cast<unsigned>((m.carriage_return >> (end - 1)) & 1);
            write_record(out, load_word(in + start));
            out += 4 + 2 * (end - start - cr);
            start = end + 1;
        } while (line_feeds != 0);
    }
    return out;
}

#if defined(CRLFHEX_SSSE3_PATH)

// For LF-only text there is a shorter way: the output of a chunk is "0D0A"
// and then each byte before its last line feed expanded on its own, a digit
// to '3' and itself, a line feed to the "0D0A" of the record after it. For
// eight bytes at a time, the line feeds among them pick two pshufb controls
// that do the expansion; the source is the eight bytes followed by '3',
// '0', 'D' and 'A'.
struct expansion_table {
    alignas(16) unsigned char control[256][32];
};

constexpr expansion_table make_expansion_table() {
    expansion_table t{};
    for (int line_feeds = 0; line_feeds < 256; ++line_feeds) {
        int o = 0;
        for (int byte = 0; byte < 8; ++byte) {
            if ((line_feeds >> byte) & 1) {
                const unsigned char separator[] = {9, 10, 9, 11};
                for (unsigned char source : separator) {
                    t.control[line_feeds][o++] = source;
                }
            } else {
                t.control[line_feeds][o++] = 8;
                t.control[line_feeds][o++] = static_cast<unsigned char>(byte);
            }
        }
        while (o < 32) {
            t.control[line_feeds][o++] = 0x80;
        }
    }
    return t;
}

constexpr expansion_table expansion = make_expansion_table();

[[gnu::target("ssse3,popcnt")]] char* expand_chunk(const char* in, std::uint64_t line_feeds,
                                                   int last, char* out) {
    char* const first = out;
    std::memcpy(out, "0D0A", 4);
    out += 4;
    for (int group = 0; group < last; group += 8) {
        unsigned group_feeds = static_cast<unsigned>(line_feeds >> group) & 0xff;
        __m128i source = _mm_set_epi64x(0x41443033, static_cast<long long>(load_word(in + group)));
        const __m128i* control = reinterpret_cast<const __m128i*>(expansion.control[group_feeds]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_shuffle_epi8(source, _mm_load_si128(control)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16),
                         _mm_shuffle_epi8(source, _mm_load_si128(control + 1)));
        out += 16 + 2 * std::popcount(group_feeds);
    }
    // The last group may run past the final line feed; only what comes
    // before it counts: two bytes a digit, four a line feed, none the last.
    return first + 4 + 2 * std::ptrdiff_t{last} + 2 * std::ptrdiff_t{std::popcount(line_feeds) - 1};
}

bool cpu_has_ssse3() {
    return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
}

#else

char* expand_chunk(const char*, std::uint64_t, int, char* out) {
    return out;
}

bool cpu_has_ssse3() {
    return false;
}

#endif

// A whole chunk of common records at once; returns the bytes consumed, or 0
// if the chunk holds anything else.
std::size_t encode_plain_chunk(const char* in, char*& out, bool ssse3) {
    chunk_masks m = classify_chunk(in);
    int last = plain_chunk_end(m);
    if (last < 0) {
        return 0;
    }
    if (ssse3 && m.carriage_return == 0) {
        out = expand_chunk(in, m.line_feed, last, out);
    } else {
        out = encode_chunk_lines(in, m, out);
    }
    return static_cast<std::size_t>(last) + 1;
}

// encode_plain_chunk() reads a chunk and a word past its last line start.
constexpr std::ptrdiff_t plain_chunk_lookahead = chunk_size + 8;

}  // namespace

record_cutter make_record_cutter(fast_paths paths) {
    record_cutter s{};
    start_record(s);
    s.paths = paths;
    if (paths == fast_paths::best && !cpu_has_ssse3()) {
        s.paths = fast_paths::portable;
    }
    return s;
}

bool cut_records(record_cutter& state, const char* data, std::size_t size, output_buffer& buffer) {
    // Local copies: stores through char pointers could alias the originals,
    // which would force a reload of each of them after every store.
    record_cutter s = state;
    char* out = buffer.cursor;
    char* const limit = buffer.limit;
    const char* in = data;
    const char* const end = data + size;
    // Where the chunk path failed, the line paths go on up to here before
    // it is tried again, so that unusual input does not pay for it twice.
    const char* chunk_retry = data;
    bool ok = true;

    while (in != end) {
        if (out > limit) {
            buffer.cursor = out;
            if (!flush_output(buffer)) {
                ok = false;
                break;
            }
            out = buffer.cursor;
        }
        if (fast_paths_available && s.length == 0 && !s.pending_cr && s.paths != fast_paths::none) {
            if (in >= chunk_retry) {
                const char* start = in;
                while (end - in >= plain_chunk_lookahead && out <= limit) {
                    std::size_t used = encode_plain_chunk(in, out, s.paths == fast_paths::best);
                    if (used == 0) {
                        chunk_retry = in + chunk_size;
                        break;
                    }
                    in += used;
                }
                if (in != start) {
                    continue;
                }
            }
            if (end - in >= short_record_lookahead) {
                std::size_t used = encode_short_record(in, out);
                if (used != 0) {
                    in += used;
                    continue;
                }
            }
        }

        // The general path, one byte at a time, until the record is done.
        unsigned char c = static_cast<unsigned char>(*in++);
        if (s.pending_cr) {
            s.pending_cr = false;
            if (c == '\n') {
                out = add_character(s, '\n', out);
                continue;
            }
            out = add_character(s, '\r', out);
        }
        if (c == ctrl_z) {
            s.ended = true;
            break;
        }
        if (c == '\r') {
            s.pending_cr = true;
            continue;
        }
        out = add_character(s, c, out);
    }
    buffer.cursor = out;
    state = s;
    return ok;
}

bool finish_records(record_cutter& s, output_buffer& buffer) {
    if (buffer.cursor > buffer.limit && !flush_output(buffer)) {
        return false;
    }
    if (s.pending_cr) {
        s.pending_cr = false;
        buffer.cursor = add_character(s, '\r', buffer.cursor);
    }
    if (s.length != 0) {
        buffer.cursor = end_record(s, buffer.cursor);
    }
    return true;
}

}  // namespace crlfhex
