#include "record_cutter.h"

#include "record_encoder.h"
#include "simd/masks.h"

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

}  // namespace

record_cutter make_record_cutter(fast_paths paths) {
    record_cutter s{};
    start_record(s);
    s.fast = choose_kernel(paths);
    return s;
}

bool cut_records(record_cutter& state, const char* data, std::size_t size, output_buffer& buffer) {
    // Local copies: stores through char pointers could alias the originals,
    // which would force a reload of each of them after every store.
    record_cutter s = state;
    char* out = buffer.cursor;
    const char* const limit = buffer.limit;
    const char* in = data;
    const char* const end = data + size;
    bool ok = true;

    while (in != end) {
        if (out > limit) {
            buffer.cursor = out;
            ok = flush_output(buffer);
            out = buffer.cursor;
            if (!ok) {
                break;
            }
        }
        // Between records, the kernel takes all it can; what it leaves (the
        // end of a block, a Ctrl-Z) goes by the rules, a byte at a time, to
        // the end of the record.
        if (s.length == 0 && !s.pending_cr && s.fast != nullptr && end - in >= kernel_lookahead) {
            const char* next = s.fast->convert(in, end, out, limit);
            if (next != in) {
                s.fast_bytes += static_cast<std::uint64_t>(next - in);
                in = next;
                continue;
            }
        }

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
