// Word-wise bit reading and table matching against a bit-by-bit reference:
// every start bit and field width over buffers of every length up to 20
// bytes (each buffer allocated to its exact size, so that a read past its
// end is caught), and every prefix-code table matched over random bits,
// also at the end of the bytes and from a copy of a table that the reader
// does not know.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "datastore/tree/store_tree.h"
#include "kt_store.h"

namespace {

using kt::store::BitCursor;

// The n bits at bit position from, one bit at a time.
uint32_t ReferenceBits(const std::vector<uint8_t> &bytes, uint64_t from, uint32_t n) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t bit = from + i;
        value = (value << 1) | ((bytes[bit / 8] >> (7 - bit % 8)) & 1u);
    }
    return value;
}

bool IsEndRowForWordTest(const BitPattern *row) {
    return row->dwLength == KT_BITS_END_LENGTH && row->dwCode == KT_BITS_END_CODE;
}

// The first row whose prefix the bits at the cursor begin with and whose
// payload lies within the bytes; the end row otherwise.
struct ReferenceMatch {
    const BitPattern *row;
    uint64_t bitAfter;
    uint32_t payload;
};

ReferenceMatch MatchByBits(const std::vector<uint8_t> &bytes, uint64_t from, const BitPattern *table) {
    const uint64_t left = bytes.size() * 8 - from;
    const BitPattern *row = table;
    for (; !IsEndRowForWordTest(row); ++row) {
        if (row->dwLength == 0 || row->dwLength > 16 || row->dwLength > left) continue;
        if (ReferenceBits(bytes, from, row->dwLength) != (row->dwPrefix & 0xffffu) >> (16 - row->dwLength)) continue;
        if (row->dwLength + static_cast<uint64_t>(row->dwPayloadBits) > left) break;
        return {row, from + row->dwLength + row->dwPayloadBits,
                ReferenceBits(bytes, from + row->dwLength, row->dwPayloadBits)};
    }
    while (!IsEndRowForWordTest(row)) ++row;
    return {row, from, 0};
}

std::vector<uint8_t> RandomBytesForWordTest(std::mt19937 &random, size_t count) {
    std::vector<uint8_t> bytes(count);
    for (uint8_t &byte : bytes) byte = static_cast<uint8_t>(random());
    return bytes;
}

TEST(TreeBitsWords, PeekAndReadEqualBitByBitReadsAtEveryPositionAndLength) {
    std::mt19937 random(33);
    for (size_t length = 1; length <= 20; ++length) {
        const std::vector<uint8_t> bytes = RandomBytesForWordTest(random, length);
        const uint64_t total = length * 8;
        for (uint64_t from = 0; from < total; ++from) {
            const uint64_t left = total - from;
            for (uint32_t n = 0; n <= 32 && n <= left; ++n) {
                BitCursor cursor{bytes.data(), bytes.size(), from};
                ASSERT_EQ(kt::PeekBits(cursor, n), ReferenceBits(bytes, from, n))
                    << "length " << length << " bit " << from << " width " << n;
                uint32_t value = 0;
                ASSERT_TRUE(kt::store::ReadBits(cursor, n, &value));
                ASSERT_EQ(value, ReferenceBits(bytes, from, n));
                ASSERT_EQ(cursor.bit, from + n);
            }
            // One bit more than remains is refused and reads nothing.
            if (left < 32) {
                BitCursor cursor{bytes.data(), bytes.size(), from};
                uint32_t value = 7;
                EXPECT_FALSE(kt::store::ReadBits(cursor, static_cast<uint32_t>(left) + 1, &value));
                EXPECT_EQ(value, 0u);
                EXPECT_EQ(cursor.bit, from);
            }
        }
    }
}

TEST(TreeBitsWords, EveryTableMatchesAsItsRowsSayAlsoAtTheEndOfTheBytes) {
    std::vector<const BitPattern *> tables = {gatNextBits,       gatObjBits,       gatOffsEncBits,   gatOffsNextBits,
                                              gatTagBits,        gatTagOffsBits,   gatRangeTypeBits, gatRangeCountBits,
                                              gatRangeFractBits, gatPoBoxBits,     gatStepBits};
    for (const BitPattern *row = gatIxBitPrefix; !IsEndRowForWordTest(row); ++row) tables.push_back(row);
    // A copy of a table is not one the reader knows: it is matched row by row.
    std::vector<BitPattern> copy;
    for (const BitPattern *row = gatObjBits;; ++row) {
        copy.push_back(*row);
        if (IsEndRowForWordTest(row)) break;
    }
    tables.push_back(copy.data());

    std::mt19937 random(3301);
    for (int round = 0; round < 300; ++round) {
        const std::vector<uint8_t> bytes = RandomBytesForWordTest(random, 1 + round % 6);
        for (uint64_t from = 0; from < bytes.size() * 8; ++from) {
            for (const BitPattern *table : tables) {
                const ReferenceMatch expected = MatchByBits(bytes, from, table);
                BitCursor cursor{bytes.data(), bytes.size(), from};
                uint32_t payload = 0xdead;
                const BitPattern *row = kt::store::MatchBitPattern(cursor, table, &payload);
                ASSERT_EQ(row, expected.row) << "table row code " << table->dwCode << " bit " << from;
                EXPECT_EQ(cursor.bit, expected.bitAfter);
                EXPECT_EQ(payload, IsEndRowForWordTest(row) ? 0xdeadu : expected.payload);
            }
        }
    }
}

}  // namespace
