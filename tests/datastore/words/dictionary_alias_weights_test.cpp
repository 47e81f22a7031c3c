// The collation weights of alias keys, byte by byte.
#include <gtest/gtest.h>

#include <vector>

#include "datastore/words/store_dictionary.h"

namespace {

// Checks the weight AliasWeight gives to single bytes, the order behind the alias keys. A weight
// of -1 marks a byte that the collation skips, and bytes of equal weight sort alike.
TEST(DictionaryAliasWeights, FollowTheCollationTable) {
    int skipped = 0;
    for (int byte = 0; byte < 256; ++byte) skipped += kt::store::AliasWeight(static_cast<uint8_t>(byte)) == -1;
    EXPECT_EQ(skipped, 127);
    EXPECT_EQ(kt::store::AliasWeight(0), 0);
    // Byte 5 ends the word in an alias key. Its weight lies below those of digits and letters, so
    // a word sorts before its own extensions.
    EXPECT_EQ(kt::store::AliasWeight(5), 5);
    for (int c = '0'; c <= '9'; ++c) EXPECT_EQ(kt::store::AliasWeight(static_cast<uint8_t>(c)), c);
    for (int c = 'A'; c <= 'Z'; ++c) {
        EXPECT_EQ(kt::store::AliasWeight(static_cast<uint8_t>(c)), c);
        EXPECT_EQ(kt::store::AliasWeight(static_cast<uint8_t>(c + 32)), c);
    }
    // Accented letters take the code of their base letter, such as 65 for C0, while 8C, C6, D0 and
    // DE keep a weight of their own that their lower-case forms share.
    struct Group {
        std::vector<int> bytes;
        int32_t weight;
    } groups[] = {
        {{0xC0, 0xC5, 0xE0, 0xE5}, 65},
        {{0xC7, 0xE7}, 67},
        {{0xC8, 0xCB, 0xE8, 0xEB}, 69},
        {{0xCC, 0xCF, 0xEC, 0xEF}, 73},
        {{0xD1, 0xF1}, 78},
        {{0xD2, 0xD6, 0xD8, 0xF2, 0xF6, 0xF8}, 79},
        {{0xDF}, 83},
        {{0xD9, 0xDC, 0xF9, 0xFC}, 85},
        {{0xDD, 0xFD, 0xFF}, 89},
        {{0x8C, 0x9C}, 140},
        {{0x9F}, 159},
        {{0xC6, 0xE6}, 198},
        {{0xD0, 0xF0}, 208},
        {{0xDE, 0xFE}, 222},
        {{1, 4, 6, 11, 17, 18, ' ', '-', '/', 0x7F, 0x80, 0xD7, 0xF7, 0xA0}, -1},
    };
    for (const Group &g : groups) {
        for (int byte : g.bytes) EXPECT_EQ(kt::store::AliasWeight(static_cast<uint8_t>(byte)), g.weight) << byte;
    }
}

}  // namespace
