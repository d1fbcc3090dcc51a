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

std::vector<int> reference_values(std::string_view bytes) {
    const std::string text = reference_text_mode(bytes);
    std::vector<int> values;
    // What fgets(record, 10, file) takes: up to and with the first line
    // feed, at most 9 characters, and what is left at the end of the file.
    for (std::size_t at = 0; at < text.size();) {
        char record[10] = {};
        std::size_t length = 0;
        while (length < 9 && at < text.size()) {
            record[length++] = text[at++];
            if (record[length - 1] == '\n') {
                break;
            }
        }
        values.push_back(std::atoi(record));
    }
    return values;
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
