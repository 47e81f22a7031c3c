// The bounded bit reader and the prefix-code tables: the rows of every
// exported table against the format written out as bit strings, reads
// across byte boundaries and at the end of the bytes, unmatched codes, the
// header field decoders and tag stream items.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "datastore/tree/store_tree.h"
#include "kt_store.h"
#include "support/writers/bit_writer.h"

namespace {

using kt::store::BitCursor;
using kt::test::BitsToBytes;

// A table's rows as "prefix,payload,code" with the prefix as a bit string.
std::string Rows(const BitPattern *table) {
    std::string out;
    for (; !(table->dwLength == KT_BITS_END_LENGTH && table->dwCode == KT_BITS_END_CODE); ++table) {
        for (uint32_t i = 0; i < table->dwLength; ++i) out += ((table->dwPrefix >> (15 - i)) & 1u) != 0 ? '1' : '0';
        out += "," + std::to_string(table->dwPayloadBits) + "," + std::to_string(table->dwCode) + " ";
    }
    EXPECT_EQ(table->dwPrefix, 0u);
    EXPECT_EQ(table->dwPayloadBits, 0u);
    return out;
}

TEST(TreeBits, TablesHoldTheRowsOfTheFormat) {
    EXPECT_EQ(Rows(gatNextBits), "00,0,0 01,0,1 10,0,2 1100,6,3 1101,14,4 1110,31,5 111100,0,6 111111,0,7 111110,3,8 ");
    EXPECT_EQ(Rows(gatObjBits),
              "1,0,0 01,0,1 000,0,2 00100,0,3 00110,0,4 00111,0,5 0010100,0,6 0010101,0,7 0010111,0,8 "
              "001011000,0,9 0010110100,0,10 ");
    EXPECT_EQ(Rows(gatOffsEncBits), "1,9,0 01,24,1 00,31,2 ");
    EXPECT_EQ(Rows(gatOffsNextBits), "10,0,0 11,0,1 00,8,2 010,23,3 011,31,4 ");
    EXPECT_EQ(Rows(gatTagBits), "1,0,0 000,0,1 001,0,2 011,0,3 010,0,4 ");
    EXPECT_EQ(Rows(gatTagOffsBits), "1,1,0 0,4,1 ");
    EXPECT_EQ(Rows(gatRangeTypeBits), "1,0,0 0,4,1 ");
    EXPECT_EQ(Rows(gatRangeCountBits), "1,6,0 01,13,1 00,21,2 ");
    EXPECT_EQ(Rows(gatRangeFractBits), "1,4,0 0,16,1 ");
    EXPECT_EQ(Rows(gatPoBoxBits), "1,5,0 0,13,1 ");
    EXPECT_EQ(Rows(gatStepBits), "1,0,0 01,0,1 001,15,2 000,23,3 ");
    EXPECT_EQ(Rows(gatIxBitPrefix), "1,9,0 00,16,1 1,10,2 00,17,3 1,11,4 00,18,5 0111,0,6 0110,30,7 0101,0,8 ");
    const std::vector<uint16_t> conversion(gawIDFObjTypeCnv, gawIDFObjTypeCnv + 18);
    EXPECT_EQ(conversion, (std::vector<uint16_t>{0xffff, 0, 2, 0, 6, 0, 5, 0, 4, 0, 0, 0, 3, 0, 11, 0, 7, 0}));
    EXPECT_STREQ(gacObjectCodes, "PROSCBLXIUTNADZE");
}

TEST(TreeBits, ReadBitsCrossesBytesAndStopsAtTheEnd) {
    const std::vector<uint8_t> bytes = {0xA5, 0x0F, 0xF0, 0x12, 0x34};
    BitCursor cursor{bytes.data(), bytes.size(), 3};
    uint32_t value = 99;
    ASSERT_TRUE(kt::store::ReadBits(cursor, 0, &value));
    EXPECT_EQ(value, 0u);
    ASSERT_TRUE(kt::store::ReadBits(cursor, 7, &value));  // 00101 00
    EXPECT_EQ(value, 0x14u);
    EXPECT_EQ(cursor.bit, 10u);
    ASSERT_TRUE(kt::store::ReadBits(cursor, 30, &value));  // 001111 11110000 00010010 00110100
    EXPECT_EQ(value, 0x0FF01234u);
    EXPECT_EQ(cursor.bit, 40u);
    EXPECT_FALSE(kt::store::ReadBits(cursor, 1, &value));
    EXPECT_EQ(value, 0u);

    cursor.bit = 8;
    ASSERT_TRUE(kt::store::ReadBits(cursor, 32, &value));
    EXPECT_EQ(value, 0x0FF01234u);
    cursor.bit = 9;
    EXPECT_FALSE(kt::store::ReadBits(cursor, 32, &value)) << "one bit short";
    EXPECT_EQ(cursor.bit, 9u);
    EXPECT_FALSE(kt::store::ReadBits(cursor, 33, &value));
    EXPECT_FALSE(kt::store::SkipBits(cursor, 32));
    EXPECT_TRUE(kt::store::SkipBits(cursor, 31));
    EXPECT_EQ(cursor.bit, 40u);
}

struct MatchCase {
    const char *what;
    const BitPattern *table;
    const char *bits;
    uint64_t size;  // bytes the cursor may read (0: all of bits)
    uint32_t code;
    uint32_t payload;
    uint64_t after;
};

TEST(TreeBits, MatchBitPatternTakesTheFirstMatchingRow) {
    const MatchCase cases[] = {
        {"object code 10", gatObjBits, "0010110100", 0, 10, 0, 10},
        {"object code 0 after a leading 1", gatObjBits, "1111", 0, 0, 0, 1},
        {"object code outside the table", gatObjBits, "0010110101", 0, 0xffff, 7, 0},
        {"object code prefix cut by the end", gatObjBits, "00101101 00", 1, 0xffff, 7, 0},
        {"encapsulating 24-bit payload", gatOffsEncBits, "01 000000000000001000000000", 0, 1, 512, 26},
        {"encapsulating payload cut by the end", gatOffsEncBits, "1 000000011", 1, 0xffff, 7, 0},
        {"word code from row 0", gatIxBitPrefix, "1 000000011", 0, 0, 3, 10},
        {"word code from row 2", gatIxBitPrefix + 2, "1 0000000111", 0, 2, 7, 11},
        {"word code from row 4", gatIxBitPrefix + 4, "00 000000000000000011", 0, 5, 3, 20},
        {"direct word", gatIxBitPrefix, "0110 000000000000000000000100000001", 0, 7, 257, 34},
        {"ancillary item", gatIxBitPrefix + 2, "0101", 0, 8, 0, 4},
        {"word code 0100 exists in no row", gatIxBitPrefix, "0100 0000", 0, 0xffff, 7, 0},
    };
    for (const MatchCase &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> bytes = BitsToBytes(c.bits);
        BitCursor cursor{bytes.data(), c.size != 0 ? c.size : bytes.size(), 0};
        uint32_t payload = 7;
        const BitPattern *row = kt::store::MatchBitPattern(cursor, c.table, &payload);
        EXPECT_EQ(row->dwCode, c.code);
        EXPECT_EQ(payload, c.payload);
        EXPECT_EQ(cursor.bit, c.after);
        if (c.code == 0xffff) {
            EXPECT_EQ(row->dwLength, KT_BITS_END_LENGTH);
        }
    }
}

TEST(TreeBits, MatchStartsAtTheCursorPosition) {
    const std::vector<uint8_t> bytes = BitsToBytes("101 0010110100");
    BitCursor cursor{bytes.data(), bytes.size(), 3};
    EXPECT_EQ(kt::store::MatchBitPattern(cursor, gatObjBits, nullptr)->dwCode, 10u);
    EXPECT_EQ(cursor.bit, 13u);
    // DecodeObjectType reads from bit 0 whatever the cursor held.
    EXPECT_EQ(kt::store::DecodeObjectType(cursor), 0u);
    EXPECT_EQ(cursor.bit, 1u);
}

struct NextCase {
    const char *bits;
    uint64_t size;
    uint64_t next;
    uint64_t after;
};

TEST(TreeBits, DecodeNextMapsItsCodes) {
    const NextCase cases[] = {
        {"10", 0, 0, 2},
        {"11", 0, 0xffffffffu, 2},
        {"00 00000000", 0, 1, 10},
        {"00 11111111", 0, 256, 10},
        {"010 00000000000000100000000", 0, 256, 26},
        {"011 1111111111111111111111111111111", 0, 0x7fffffffu, 34},
        {"00 1111 1111 1", 1, 0xffffffffu, 0},  // payload cut by the end: no match
    };
    for (const NextCase &c : cases) {
        SCOPED_TRACE(c.bits);
        const std::vector<uint8_t> bytes = BitsToBytes(c.bits);
        BitCursor cursor{bytes.data(), c.size != 0 ? c.size : bytes.size(), 0};
        EXPECT_EQ(kt::store::DecodeNext(cursor), c.next);
        EXPECT_EQ(cursor.bit, c.after);
    }
    const std::vector<uint8_t> bytes = BitsToBytes("00" + std::string(28, '0') + "101");
    BitCursor cursor{bytes.data(), bytes.size(), 0};
    EXPECT_EQ(kt::store::DecodeEncapsulating(cursor), 5u);
    cursor = BitCursor{bytes.data(), 2, 0};
    EXPECT_EQ(kt::store::DecodeEncapsulating(cursor), 0xffffffffu);
}

struct ItemCase {
    const char *bits;
    uint32_t kind;
    uint32_t separator;
    uint32_t payload;
    uint64_t after;
};

TEST(TreeBits, InfoTypeReadsSeparatorAndWord) {
    const ItemCase cases[] = {
        {"1 1000000101", 0, 0, 5, 11},
        {"000 00 0000000000000001", 1, 1, 1, 21},
        {"001 0111", 6, 2, 0, 7},
        {"010 0101", 8, 4, 0, 7},
        {"011 1111", 6, 3, 0, 3},     // no word behind a skip
        {"1 0100", 0xffff, 0xffff, 0, 1},  // the word code matches no row
    };
    for (const ItemCase &c : cases) {
        SCOPED_TRACE(c.bits);
        std::vector<uint8_t> bytes = BitsToBytes(c.bits);
        BitCursor cursor{bytes.data(), bytes.size(), 0};
        uint32_t kind = 0, separator = 0, payload = 0;
        kt::store::InfoType(cursor, gatIxBitPrefix, &kind, &separator, &payload);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(separator, c.separator);
        EXPECT_EQ(payload, c.payload);
        EXPECT_EQ(cursor.bit, c.after);
    }
    // A separator cut by the end of the bytes.
    const std::vector<uint8_t> bytes = BitsToBytes("0000 0000");
    BitCursor cursor{bytes.data(), bytes.size(), 6};
    uint32_t kind = 0, separator = 0, payload = 0;
    kt::store::InfoType(cursor, gatIxBitPrefix, &kind, &separator, &payload);
    EXPECT_EQ(kind, 0xffffu);
    EXPECT_EQ(separator, 0xffffu);
    EXPECT_EQ(cursor.bit, 6u);
}

// The header decoded in one pass gives what the three field decoders give
// one after the other: the same fields, the same failure, the cursor at the
// same bit. Headers of valid and unmatched codes at every field, each with
// random bits behind it, are cut at every length from nothing to past the
// 16 bytes at which the whole header is read from two words.
TEST(TreeBits, HeaderFieldsDecodeAsTheThreeFieldDecodersInTurn) {
    const char *const headers[] = {
        "1 1 000000000 10",                                 // short codes everywhere
        "0010110100 01 000000000000000000000001 011 1111111111111111111111111111111",  // longest type, long offsets
        "000 00 1111111111111111111111111111111 010 00000000000000100000000",
        "00111 1 101010101 00 11111111",
        "001011001",                                        // a type that no row matches
        "0010110101",                                       // nor this one
        "01 1 000000001 11",                                // last child
    };
    std::mt19937 random(33);
    for (const char *header : headers) {
        std::string bits;
        for (const char c : std::string(header)) {
            if (c != ' ') bits += c;
        }
        while (bits.size() < 24 * 8) bits += (random() & 1) != 0 ? '1' : '0';
        const std::vector<uint8_t> bytes = BitsToBytes(bits);
        for (uint64_t size = 0; size <= 24; ++size) {
            SCOPED_TRACE(std::string(header) + " cut at " + std::to_string(size));
            BitCursor reference{bytes.data(), size, 7};
            const uint32_t code = kt::store::DecodeObjectType(reference);
            uint64_t encapsulating = kt::store::kLastChild;
            uint64_t next = kt::store::kLastChild;
            bool whole = false;
            if (code != kt::store::kNoCode) {
                encapsulating = kt::store::DecodeEncapsulating(reference);
                if (encapsulating != kt::store::kLastChild) {
                    const uint64_t before = reference.bit;
                    next = kt::store::DecodeNext(reference);
                    whole = reference.bit != before;
                }
            }
            BitCursor cursor{bytes.data(), size, 7};
            kt::store::HeaderFields fields;
            EXPECT_EQ(kt::store::DecodeHeaderFields(cursor, &fields), whole);
            EXPECT_EQ(fields.code, code);
            EXPECT_EQ(fields.encapsulating, encapsulating);
            EXPECT_EQ(fields.next, next);
            EXPECT_EQ(cursor.bit, reference.bit);
        }
    }
}

// From 16 bytes on, the header decodes from its first 16 bytes alone: the
// match scan's walk takes a header from memo when those bytes equal the
// last header's (ScanHeaderMemo). Each header, with random bits behind it,
// decodes the same from 16 bytes as from longer runs whose bytes past the
// sixteenth differ.
TEST(TreeBits, HeaderFieldsDependOnTheFirstSixteenBytesOnly) {
    const char *const headers[] = {
        "1 1 000000000 10",
        "0010110100 01 000000000000000000000001 011 1111111111111111111111111111111",  // the longest header
        "000 00 1111111111111111111111111111111 010 00000000000000100000000",
        "001011001",   // a type that no row matches
        "01 1 000000001 11",
    };
    std::mt19937 random(61);
    auto randomBits = [&random](std::string bits, size_t count) {
        while (bits.size() < count) bits += (random() & 1) != 0 ? '1' : '0';
        return bits;
    };
    for (const char *header : headers) {
        std::string bits;
        for (const char c : std::string(header)) {
            if (c != ' ') bits += c;
        }
        const std::string first = randomBits(bits, 16 * 8);
        const std::vector<uint8_t> shortest = BitsToBytes(first);
        BitCursor reference{shortest.data(), 16, 0};
        kt::store::HeaderFields expected;
        const bool decoded = kt::store::DecodeHeaderFields(reference, &expected);
        for (const uint64_t size : {17u, 24u, 64u}) {
            SCOPED_TRACE(std::string(header) + " in " + std::to_string(size) + " bytes");
            const std::vector<uint8_t> longer = BitsToBytes(randomBits(first, size * 8));
            BitCursor cursor{longer.data(), size, 0};
            kt::store::HeaderFields fields;
            EXPECT_EQ(kt::store::DecodeHeaderFields(cursor, &fields), decoded);
            EXPECT_EQ(fields.code, expected.code);
            EXPECT_EQ(fields.encapsulating, expected.encapsulating);
            EXPECT_EQ(fields.next, expected.next);
            EXPECT_EQ(cursor.bit, reference.bit);
        }
    }
}

}  // namespace
