#include "chunk_classifier.h"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(chunk_classifier, vector_masks_match_the_portable_ones) {
    // Bytes drawn mostly from those the masks pick out, and their neighbours
    // ('/' and ':' around the digits, the top bit set for the signed compares).
    const unsigned char alphabet[] = {'\n', '\r', '0',  '1',  '9',  '/', ':',
                                      0x00, 0x80, 0xb0, 0xff, 0x1a, ' '};
    std::mt19937 random(11);
    char chunk[crlfhex::chunk_size];
    for (int round = 0; round < 20000; ++round) {
        for (char& c : chunk) {
            c = static_cast<char>(round % 2 == 0 ? alphabet[random() % sizeof alphabet] : random());
        }
        crlfhex::chunk_masks fast = crlfhex::classify_chunk(chunk);
        crlfhex::chunk_masks slow = crlfhex::classify_chunk_portable(chunk);
        ASSERT_EQ(fast.line_feed, slow.line_feed);
        ASSERT_EQ(fast.carriage_return, slow.carriage_return);
        ASSERT_EQ(fast.non_digit, slow.non_digit);
        ASSERT_EQ(fast.zero, slow.zero);
    }
}

}  // namespace
