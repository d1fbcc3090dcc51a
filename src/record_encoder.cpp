#include "record_encoder.h"

#include <cstring>

namespace crlfhex {

char* encode_record(std::int32_t value, char* out) {
    std::memcpy(out, "0D0A", 4);
    out += 4;

    // The magnitude is taken as unsigned so that INT32_MIN has one too.
    std::uint32_t magnitude = static_cast<std::uint32_t>(value);
    if (value < 0) {
        magnitude = 0u - magnitude;
        // '-' is 0x2d; the codes are lower-case, as "%02x" writes them.
        out[0] = '2';
        out[1] = 'd';
        out += 2;
    }

    // Digits come out least significant first, so collect them backwards.
    char digits[10];
    char* first = digits + sizeof digits;
    do {
        *--first = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);

    // The code of an ASCII digit is '3' followed by the digit itself.
    for (const char* d = first; d != digits + sizeof digits; ++d) {
        out[0] = '3';
        out[1] = *d;
        out += 2;
    }
    return out;
}

}  // namespace crlfhex
