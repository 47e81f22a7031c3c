// The packed forms of trie nodes: packed child numbers, characters of b
// bits read by the exported DecompressChar and by the node decoder's
// bounded reader (with its six-bit fast path), and the bit width that a
// character map's alphabet gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "dictionary/index/mvs_decompress.h"
#include "dictionary/index/mvs_trie.h"
#include "kt_mvs.h"

namespace mvs_decompress_test {
namespace {

struct PackedCase {
    std::vector<uint8_t> bytes;
    uint32_t value;
    uint32_t length;
};

const PackedCase kPackedCases[] = {
    {{0x85}, 5, 1},
    {{0x80}, 0, 1},
    {{0xFF}, 0x7F, 1},
    {{0x41, 0x02}, 0x102, 2},
    {{0x7F, 0xFF}, 0x3FFF, 2},
    {{0x21, 0x01, 0x00}, 0x10100, 3},
    {{0x3F, 0xFF, 0xFF}, 0x1FFFFF, 3},
    {{0x12, 0x34, 0x56, 0x78}, 0x2345678, 4},
    {{0x00, 0x00, 0x01, 0x00, 0x00}, 0x10000, 5},
    // The low nibble of a five-byte number's first byte is not part of it.
    {{0x0F, 0x7F, 0xFF, 0xFF, 0xFF}, 0x7FFFFFFF, 5},
};

TEST(MvsPackedNumbers, ExportedDecoderGivesValueAndLength) {
    for (const PackedCase &c : kPackedCases) {
        // Bytes after the number must not change it.
        std::vector<uint8_t> bytes = c.bytes;
        bytes.insert(bytes.end(), {0xEE, 0xEE, 0xEE, 0xEE});
        uint32_t length = 99;
        EXPECT_EQ(DecompressNumber(bytes.data(), &length), c.value) << "first byte " << int(c.bytes[0]);
        EXPECT_EQ(length, c.length);
    }
}

TEST(MvsPackedNumbers, BoundedReaderRefusesANumberCutShort) {
    for (const PackedCase &c : kPackedCases) {
        uint32_t value = 7;
        uint32_t length = 7;
        ASSERT_TRUE(kt::mvs::ReadPackedNumber(c.bytes.data(), c.bytes.size(), &value, &length));
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(length, c.length);
        // One byte short: refused, nothing set (the copy is exactly that
        // long, so ASan sees any read past it).
        std::vector<uint8_t> cut(c.bytes.begin(), c.bytes.end() - 1);
        value = 7;
        length = 7;
        EXPECT_FALSE(kt::mvs::ReadPackedNumber(cut.data(), cut.size(), &value, &length));
        EXPECT_EQ(value, 7u);
        EXPECT_EQ(length, 7u);
    }
}

TEST(MvsCharacters, DecompressCharReadsBigEndianFieldsAcrossBytes) {
    struct Step {
        uint32_t bits;
        uint32_t value;
        ptrdiff_t cursorAfter;  // bytes moved from the start
        uint32_t offsetAfter;
    };
    // 0xAB 0xCD 0xEF = 101010 111100 1101 11101111
    const uint8_t bytes[] = {0xAB, 0xCD, 0xEF, 0x00};
    const Step steps[] = {
        {6, 0x2A, 0, 6},   // inside the first byte
        {6, 0x3C, 1, 4},   // across into the second
        {4, 0xD, 2, 0},    // ends exactly on a byte boundary
        {8, 0xEF, 3, 0},   // a whole byte
        {0, 0, 3, 0},      // nothing
    };
    const uint8_t *cursor = bytes;
    uint32_t offset = 0;
    for (const Step &s : steps) {
        EXPECT_EQ(DecompressChar(&cursor, &offset, s.bits), s.value) << "bits " << s.bits;
        EXPECT_EQ(cursor - bytes, s.cursorAfter);
        EXPECT_EQ(offset, s.offsetAfter);
    }
    // An offset past the current byte is folded into the cursor first.
    cursor = bytes;
    offset = 10;  // byte 1, bit 2: 0xCD = 11 0011 01
    EXPECT_EQ(DecompressChar(&cursor, &offset, 4), 0x3u);
    EXPECT_EQ(cursor - bytes, 1);
    EXPECT_EQ(offset, 6u);
}

TEST(MvsCharacters, DecompressCharRefusesWidthsAboveEightBits) {
    const uint8_t bytes[] = {0xFF, 0xFF};
    const uint8_t *cursor = bytes;
    uint32_t offset = 3;
    EXPECT_EQ(DecompressChar(&cursor, &offset, 9), 0u);
    EXPECT_EQ(cursor, bytes);
    EXPECT_EQ(offset, 3u);
    EXPECT_EQ(DecompressChar(nullptr, &offset, 6), 0u);
}

// Every width: the node decoder's characters (the six-bit path included)
// equal DecompressChar's, from random bytes and for every count.
TEST(MvsCharacters, NodeDecoderAgreesWithDecompressChar) {
    std::mt19937 random(34);
    uint8_t identity[256];
    for (int i = 0; i < 256; ++i) identity[i] = static_cast<uint8_t>(i);
    for (uint32_t bits = 1; bits <= 8; ++bits) {
        for (uint32_t count = 0; count <= 40; ++count) {
            // Exactly the bytes the characters occupy, so that ASan catches
            // any read past them.
            std::vector<uint8_t> bytes(kt::mvs::CharacterBytes(count, bits));
            for (uint8_t &b : bytes) b = static_cast<uint8_t>(random());
            std::vector<kt::mvs::DecodedChild> decoded(count + 1);
            ASSERT_TRUE(kt::mvs::DecodeCharacters(bytes.data(), bytes.size(), count, bits, identity, decoded.data()));
            const uint8_t *cursor = bytes.data();
            uint32_t offset = 0;
            for (uint32_t i = 0; i < count; ++i) {
                ASSERT_EQ(decoded[i].character, DecompressChar(&cursor, &offset, bits))
                    << "bits " << bits << " count " << count << " character " << i;
            }
        }
    }
}

TEST(MvsCharacters, NodeDecoderRefusesCharactersPastItsBytes) {
    uint8_t alphabet[256] = {0x41};
    std::vector<kt::mvs::DecodedChild> out(128);
    for (uint32_t bits : {1u, 5u, 6u, 7u, 8u}) {
        for (uint32_t count : {1u, 4u, 9u, 128u}) {
            std::vector<uint8_t> bytes(kt::mvs::CharacterBytes(count, bits) - 1);
            EXPECT_FALSE(kt::mvs::DecodeCharacters(bytes.data(), bytes.size(), count, bits, alphabet, out.data()))
                << "bits " << bits << " count " << count;
        }
    }
    // An alphabet of one: no bytes at all, every character its one entry.
    ASSERT_TRUE(kt::mvs::DecodeCharacters(nullptr, 0, 3, 0, alphabet, out.data()));
    EXPECT_EQ(out[2].character, 0x41);
    EXPECT_FALSE(kt::mvs::DecodeCharacters(alphabet, 256, 1, 9, alphabet, out.data()));
}

// The alphabet is the bytes j whose map entry is j; b holds size - 1.
TEST(MvsCharacters, AlphabetSizeGivesTheBitWidth) {
    struct Case {
        uint32_t size;
        uint32_t bits;
    };
    const Case cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 2}, {17, 5}, {32, 5}, {33, 6},
                          {64, 6}, {65, 7}, {128, 7}, {129, 8}, {256, 8}};
    for (const Case &c : cases) {
        kt::mvs::CharacterMap map;
        // Bytes below size map to themselves, the others to a byte that
        // differs from them.
        for (uint32_t j = 0; j < 256; ++j) map.map[j] = static_cast<uint8_t>(j < c.size ? j : (j == 0 ? 1 : 0));
        kt::mvs::SetAlphabet(&map);
        EXPECT_EQ(map.alphabetSize, c.size);
        EXPECT_EQ(map.bits, c.bits) << "alphabet of " << c.size;
    }
}

TEST(MvsCharacters, GoldenMapGivesItsFourCharacterAlphabet) {
    kt::mvs::CharacterMap map;
    for (uint8_t c = 'A'; c <= 'C'; ++c) {
        map.map[c] = c;
        map.map[c + 0x20] = c;
    }
    map.map[static_cast<uint8_t>('-')] = ' ';
    kt::mvs::SetAlphabet(&map);
    ASSERT_EQ(map.alphabetSize, 4u);
    EXPECT_EQ(map.bits, 2u);
    EXPECT_EQ(std::vector<uint8_t>(map.alphabet, map.alphabet + 5), (std::vector<uint8_t>{0x00, 'A', 'B', 'C', 0}));
}

}  // namespace
}  // namespace mvs_decompress_test
