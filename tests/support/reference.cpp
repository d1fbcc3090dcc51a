#include "reference.h"

#include <cstdio>
#include <cstdlib>

namespace crlfhex_test {

std::string reference_text_mode(std::string_view bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (c == '\x1a') {
            break;
        }
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            continue;
        }
        text += c;
    }
    return text;
}

namespace {

// What fgets(record, 10, file) takes, one call after the other: up to and
// with the first line feed, at most 9 characters, and what is left at the
// end of the file.
std::vector<std::string_view> reference_records(std::string_view text) {
    std::vector<std::string_view> records;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = 0;
        while (length < 9 && at + length < text.size()) {
            if (text[at + length++] == '\n') {
                break;
            }
        }
        records.push_back(text.substr(at, length));
        at += length;
    }
    return records;
}

std::vector<int> values_of(const std::vector<std::string_view>& records) {
    std::vector<int> values;
    for (std::string_view record : records) {
        char terminated[10] = {};
        record.copy(terminated, record.size());
        values.push_back(std::atoi(terminated));
    }
    return values;
}

}  // namespace

std::vector<int> reference_values(std::string_view bytes) {
    const std::string text = reference_text_mode(bytes);
    return values_of(reference_records(text));
}

std::string reference_convert_read_before_failure(std::string_view bytes) {
    if (bytes.find('\x1a') != std::string_view::npos) {
        return reference_convert(bytes);
    }
    // A CR at the end may be the first half of a CR LF pair.
    if (!bytes.empty() && bytes.back() == '\r') {
        bytes.remove_suffix(1);
    }
    const std::string text = reference_text_mode(bytes);
    std::vector<std::string_view> records = reference_records(text);
    if (!records.empty() && records.back().size() < 9 && records.back().back() != '\n') {
        records.pop_back();
    }
    return reference_encode_all(values_of(records));
}

std::string reference_encode(int value) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", value);
    std::string text = "0D0A";
    for (const char* d = digits; *d != '\0'; ++d) {
        char code[3];
        std::snprintf(code, sizeof code, "%02x", static_cast<unsigned char>(*d));
        text += code;
    }
    return text;
}

std::string reference_encode_all(const std::vector<int>& values) {
    std::string text;
    for (int value : values) {
        text += reference_encode(value);
    }
    return text;
}

std::string reference_convert(std::string_view bytes) {
    return reference_encode_all(reference_values(bytes));
}

}  // namespace crlfhex_test
