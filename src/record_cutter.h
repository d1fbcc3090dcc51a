// Turns the bytes of the input file into records and their values, and the
// values into output text, one block at a time. This file holds the rules,
// applied a byte at a time; the kernels (kernels.h) do the same faster for
// whole records and are checked against them.
//
// The input is read in binary everywhere and the text-mode rules are applied
// here, once: CR LF is read as LF, a lone CR is an ordinary character, and
// Ctrl-Z ends the input. A record is what fgets() with a size of 10 would
// deliver: up to and including a line feed, but never more than 9
// characters; its value is what atoi() makes of it.
//
// Blocks may split the input anywhere, even between a CR and its LF or in
// the middle of a number: the state carries everything across.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels.h"
#include "output.h"

namespace crlfhex {

inline constexpr std::size_t max_record_length = 9;

struct record_cutter {
    // The record being read: its characters so far and what atoi() has made
    // of them.
    std::uint32_t magnitude;
    std::uint8_t length;
    std::uint8_t phase;
    bool negative;
    // A CR ended the last block; the next byte decides whether it was the
    // first half of a CR LF pair.
    bool pending_cr;
    // A Ctrl-Z was read: nothing after it belongs to the input.
    bool ended;
    // The kernel that takes whole records where it can; nullptr for none.
    const kernel* fast;
    // How many input bytes it took, so that a test can tell it ran.
    std::uint64_t fast_bytes;
};

record_cutter make_record_cutter(fast_paths paths = fast_paths::best);

// Cuts the records of one block and appends their text to `out`. Stops early
// at a Ctrl-Z (state.ended is set then). Returns false if writing the output
// failed (out.error tells why).
bool cut_records(record_cutter& state, const char* data, std::size_t size, output_buffer& out);

// Ends the input: a trailing lone CR and a last record without a line end are
// records' characters too. Returns false if writing the output failed.
bool finish_records(record_cutter& state, output_buffer& out);

}  // namespace crlfhex
