// The record kernels, written once over the primitives of an instruction set
// (simd/portable.h, simd/ssse3.h, simd/neon.h): they convert whole records 64
// input bytes at a time, from bit masks instead of a byte-at-a-time parse.
// They give the same records and values as the rules in record_cutter.cpp,
// which are the definition; only a Ctrl-Z is left to those.
//
// Included only by the kernels_*.cpp files, each of which compiles the
// kernels for one instruction set. Each path is a file of its own:
// chunk_plain_lines.h, chunk_digit_runs.h and chunk_any_records.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "chunk_any_records.h"
#include "chunk_common.h"
#include "chunk_digit_runs.h"
#include "chunk_plain_lines.h"
#include "invariants.h"
#include "kernels.h"
#include "simd/masks.h"

namespace crlfhex {

// Internal linkage: see simd/portable.h.
namespace {

// Where the chunk loop, convert_chunks_until_run(), stopped for a run of
// plain lines, and of what kind: their line ends, and whether a minus may
// come. none comes first and crlf_minus last, as the table of the runs'
// loops below takes them.
enum class plain_run : unsigned char { none, lf, crlf, lf_minus, crlf_minus };

// The flags of convert_plain_run() that each kind of run stands for.
constexpr bool crlf_lines(plain_run run) {
    return run == plain_run::crlf || run == plain_run::crlf_minus;
}

constexpr bool minus_lines(plain_run run) {
    return run == plain_run::lf_minus || run == plain_run::crlf_minus;
}

// The runs' loops, one for each kind but none: entry i is the loop of kind
// i + 1, made with that kind's own flags, so that no entry depends on the
// order in which the kinds are listed. A plain array in a struct of this
// file's own: std::array's operator[], of external linkage, would be one
// copy for kernels built with different flags.
using plain_run_loop = const char* (*)(const char*, const char*, char*&, const char*);
inline constexpr std::size_t plain_run_kinds = static_cast<std::size_t>(plain_run::crlf_minus);

struct plain_run_table {
    plain_run_loop loop[plain_run_kinds];
};

template <typename isa, std::size_t... i>
constexpr plain_run_table make_plain_run_table(std::index_sequence<i...>) {
    return {{convert_plain_run<isa, crlf_lines(static_cast<plain_run>(i + 1)),
                               minus_lines(static_cast<plain_run>(i + 1))>...}};
}

inline int plain_run_loop_index(plain_run run) {
    return static_cast<int>(run) - 1;
}

// The chunk loop: converts chunk after chunk while `kernel_lookahead` bytes
// are left and the output has room; `in` must be at the start of a record.
// Returns where the records it took end. Without `plain_lines`, plain lines
// and digit runs go the way of any others, so that the tests can check that
// way on them too. With them, where the instruction set can widen a run of
// plain lines (convert_plain_run()), it stops at their first chunk and says
// so in `run`.
template <typename isa, bool plain_lines>
const char* convert_chunks_until_run(const char* in, const char* end, char*& out_ref,
                                     const char* limit, plain_run& run) {
    constexpr bool runs = plain_lines && isa::has_expansion;
    char* out = out_ref;
    run = plain_run::none;
    while (end - in >= kernel_lookahead && out <= limit) {
        line_masks lines = isa::classify_lines(in);
        [[maybe_unused]] const char* const before = out;
        const bool digits_and_ends =
            (lines.digit | lines.line_feed | lines.carriage_return) == ~0ull;
        // Plain lines and digit runs hold nothing but digits and line ends:
        // a chunk with any other byte needs no closer look.
        if (plain_lines && digits_and_ends) {
            if (is_digit_run(lines)) {
                out = write_digit_run<isa>(in, lines, out);
                CRLFHEX_INVARIANT(out - before <= max_chunk_text);
                in += digit_run_length;
                continue;
            }
            int last = plain_chunk_end(lines, 0);
            if constexpr (runs) {
                // Met once a run, which then takes its chunks: marked so,
                // the loop keeps the mixed chunks' path straight (SSSE3's
                // mixed input 0.99 of the time).
                if (last >= 0) [[unlikely]] {
                    run = lines.carriage_return == 0 ? plain_run::lf : plain_run::crlf;
                    break;
                }
            } else if (last >= 0) {
                out = write_plain_chunk<isa, false>(in, lines, last, out);
                CRLFHEX_INVARIANT(out - before <= max_chunk_text);
                in += last + 1;
                continue;
            }
        }
        // Lines of digits alone, long or empty, need no second look at the
        // bytes. Plain lines with a minus need only the minuses: where the
        // instruction set looks for them alone, the other value masks wait
        // until those lines are ruled out. SSSE3 keeps one look, as the
        // second costs its other paths registers (digit runs 1.7% slower),
        // and so does the portable loop, which would look twice.
        value_masks values{lines.line_feed | lines.carriage_return, 0, 0, 0};
        if (!digits_and_ends) {
            constexpr bool minus_first = requires(const char* bytes) {
                isa::classify_minus(bytes);
            };
            std::uint64_t minus = 0;
            if constexpr (minus_first) {
                minus = isa::classify_minus(in);
            } else {
                values = isa::classify_values(in);
                minus = values.minus;
            }
            if (plain_lines &&
                (lines.digit | lines.line_feed | lines.carriage_return | minus) == ~0ull) {
                int last = plain_chunk_end(lines, minus);
                if constexpr (runs) {
                    if (last >= 0) [[unlikely]] {
                        run = lines.carriage_return == 0 ? plain_run::lf_minus
                                                         : plain_run::crlf_minus;
                        break;
                    }
                } else if (last >= 0) {
                    out = write_plain_chunk<isa, true>(in, lines, last, out);
                    CRLFHEX_INVARIANT(out - before <= max_chunk_text);
                    in += last + 1;
                    continue;
                }
            }
            if constexpr (minus_first) {
                values = isa::classify_values(in);
            }
        }
        std::size_t used = digits_and_ends && lines.carriage_return == 0
                               ? write_any_chunk<isa, true>(in, lines, values, out)
                               : write_any_chunk<isa, false>(in, lines, values, out);
        CRLFHEX_INVARIANT(used <= std::size_t{chunk_size} && out - before <= max_chunk_text);
        if (used == 0) {
            break;
        }
        in += used;
    }
    out_ref = out;
    return in;
}

// A kernel's whole conversion (kernel::convert): the chunk loop, and the
// runs of plain lines it finds, by turns. A run's loop is a function of its
// own, called from outside the chunk loop, so that neither loop's registers
// are spilled for the other's sake; they take turns only where the input
// changes between plain lines and others.
template <typename isa, bool plain_lines>
const char* convert_chunks_and_runs(const char* in, const char* end, char*& out_ref,
                                    const char* limit) {
    if constexpr (!(plain_lines && isa::has_expansion)) {
        plain_run run;
        return convert_chunks_until_run<isa, plain_lines>(in, end, out_ref, limit, run);
    } else {
        constexpr plain_run_table runs =
            make_plain_run_table<isa>(std::make_index_sequence<plain_run_kinds>{});
        for (;;) {
            plain_run run;
            in = convert_chunks_until_run<isa, plain_lines>(in, end, out_ref, limit, run);
            if (run == plain_run::none) {
                return in;
            }
            in = runs.loop[plain_run_loop_index(run)](in, end, out_ref, limit);
        }
    }
}

// The kernels of an instruction set, as the rest of the program sees them:
// the best, and the same without its shortcuts for plain lines and digit
// runs.
template <typename isa>
struct kernels_of {
    static constexpr kernel records = {isa::records_name, convert_chunks_and_runs<isa, false>,
                                       isa::classify_lines, isa::classify_values, nullptr};
    static constexpr kernel best = {isa::name, convert_chunks_and_runs<isa, true>,
                                    isa::classify_lines, isa::classify_values, &records};
};

}  // namespace

}  // namespace crlfhex
