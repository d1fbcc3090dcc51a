// The text written for one record: "0D0A" and the hexadecimal ASCII codes of
// the value's decimal digits ("7" -> "0D0A37", "-15" -> "0D0A2d3135").
#pragma once

#include <cstddef>
#include <cstdint>

namespace crlfhex {

// "0D0A" plus two characters for each of the at most 11 characters of
// "-2147483648".
inline constexpr std::size_t max_record_output = 4 + 2 * 11;

// Writes the record text for `value` at `out`, which must have room for
// max_record_output bytes, and returns the end of what it wrote. It keeps no
// state: the text depends on the value alone.
char* encode_record(std::int32_t value, char* out);

}  // namespace crlfhex
