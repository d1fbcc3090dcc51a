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
    std::string text = reference_text_mode(bytes);
    std::vector<int> values;
    if (text.empty()) {
        return values;
    }
    std::FILE* file = fmemopen(text.data(), text.size(), "r");
    if (file == nullptr) {
        std::perror("fmemopen");
        std::abort();
    }
    char record[10];
    while (std::fgets(record, sizeof record, file) != nullptr) {
        values.push_back(std::atoi(record));
    }
    std::fclose(file);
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
