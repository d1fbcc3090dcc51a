// A slow converter that is obviously right: the text-mode rules and the
// bounded line read of fgets() with a size of 10 written out plainly, then
// the C library's own atoi() and printf-style formatting. The fast code is
// checked against it, and the line read against the C library's fgets().
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace crlfhex_test {

// The bytes a Windows text-mode read would deliver: CR LF read as LF, the
// input ending at the first Ctrl-Z.
std::string reference_text_mode(std::string_view bytes);

// The values of the records, cut by fgets(buffer, 10, file) and parsed by
// atoi().
std::vector<int> reference_values(std::string_view bytes);

// "0D0A" and the "%02x" code of every character of "%d".
std::string reference_encode(int value);

std::string reference_encode_all(const std::vector<int>& values);

// The whole output for an input file's bytes.
std::string reference_convert(std::string_view bytes);

// The output for the bytes read before a read failed: the records complete
// in them. A record shorter than 9 characters and without its line feed
// might have gone on, and a CR at the end might have been the first half
// of a CR LF pair; neither is written. After a Ctrl-Z the input was over.
std::string reference_convert_read_before_failure(std::string_view bytes);

}  // namespace crlfhex_test
