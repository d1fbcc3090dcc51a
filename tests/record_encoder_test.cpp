/*
 * Checks the encoder against spelled-out results, against a reference encoder, and against its
 * size bound. A record is 0D0A and then two hex digits for the character code of each sign or
 * digit, so -5 gives 0D0A2d35.
 */
#include "record_encoder.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "support/reference.h"

namespace {

std::string encode(std::int32_t value) {
    char buffer[crlfhex::max_record_output + 1];
    char* end = crlfhex::encode_record(value, buffer);
    // The returned end pointer gives the length, so no terminator is needed.
    return std::string(buffer, end);
}

TEST(record_encoder, writes_separator_and_digit_codes) {
    struct example {
        std::int32_t value;
        const char* text;
    };
    const example examples[] = {
        {0, "0D0A30"},
        {5, "0D0A35"},
        {7, "0D0A37"},
        {10, "0D0A3130"},
        {42, "0D0A3432"},
        {100, "0D0A313030"},
        {105, "0D0A313035"},
        {999, "0D0A393939"},
        // Beyond 0..999 the codes spell the number as "%d" writes it.
        {1234, "0D0A31323334"},
        {-5, "0D0A2d35"},
        {-15, "0D0A2d3135"},
        {-100, "0D0A2d313030"},
        {999999999, "0D0A393939393939393939"},
        {-99999999, "0D0A2d3939393939393939"},
        {INT32_MAX, "0D0A32313437343833363437"},
        {INT32_MIN, "0D0A2d32313437343833363438"},
    };
    for (const example& e : examples) {
        EXPECT_EQ(encode(e.value), e.text) << "value " << e.value;
    }
}

TEST(record_encoder, agrees_with_printf_over_every_record_value_range) {
    // Every value of up to four digits, and the edges of each digit count up
    // to the nine digits a record can hold.
    for (std::int32_t v = -9999; v <= 9999; ++v) {
        ASSERT_EQ(encode(v), crlfhex_test::reference_encode(v)) << "value " << v;
    }
    // For p = 100 the values are 99, 100, 101 and their negatives. The product that ends the loop,
    // 1,000,000,000, still fits in 32 bits.
    for (std::int32_t p = 10; p <= 100000000; p *= 10) {
        for (std::int32_t v : {p - 1, p, p + 1, -p + 1, -p, -p - 1}) {
            ASSERT_EQ(encode(v), crlfhex_test::reference_encode(v)) << "value " << v;
        }
    }
}

TEST(record_encoder, never_writes_past_its_bound) {
    char buffer[crlfhex::max_record_output + 1];
    // INT32_MIN is the longest value, a sign and ten digits: 4 + 11 * 2 = 26 characters, which
    // must equal the bound. The mark sits just past it.
    buffer[crlfhex::max_record_output] = '!';
    char* end = crlfhex::encode_record(INT32_MIN, buffer);
    EXPECT_EQ(end, buffer + crlfhex::max_record_output);
    EXPECT_EQ(buffer[crlfhex::max_record_output], '!');
}

}  // namespace
