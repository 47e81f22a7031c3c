// InfoType's one-word decode of a tag stream item against its bounded
// prefix matching: items written with the tree file's codes are decoded with
// 0 to 80 bits left at the end of an exactly sized buffer (below 64 bits the
// prefix matching runs, from 64 on the one-word decode) and from the start of
// a long buffer, also through a copy of the word table (which InfoType does
// not know, so it always takes the prefix matching). Both must agree in
// kind, separator, payload and cursor advance; an item cut by the end of the
// bytes gives no code and reads nothing past them.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "datastore/tree/store_tree.h"
#include "kt_store.h"
#include "support/writers/bit_writer.h"

namespace {

using kt::store::BitCursor;
using kt::test::BitsToBytes;
using kt::test::BitWriter;
namespace info_codes = kt::test::tree_codes;

constexpr uint32_t kInfoTNoCode = 0xffff;
// Entry rows of the index prefix table, which are also its index kinds.
constexpr uint32_t kInfoTEntryRows = 9;
// Bits left from which InfoType reads the item from one word.
constexpr uint64_t kInfoTWordPathBits = 64;
// Bits left tried at the end of a buffer: both paths run.
constexpr uint64_t kInfoTTailBits = 80;
// Bits of a test stream: an item, then other bits; at least kInfoTTailBits so
// that every bit left near the end is a bit of the stream.
constexpr uint64_t kInfoTStreamBits = 144;

// One InfoType result with the bits the cursor passed.
struct InfoTDecode {
    uint32_t kind = 0;
    uint32_t separator = 0;
    uint32_t payload = 0;
    uint64_t advance = 0;
    bool operator==(const InfoTDecode &) const = default;
};

std::ostream &operator<<(std::ostream &out, const InfoTDecode &d) {
    return out << "{kind " << d.kind << ", separator " << d.separator << ", payload " << d.payload << ", advance "
               << d.advance << "}";
}

// The bits of a writer as a string of '0' and '1'.
std::string InfoTBitString(const BitWriter &writer) {
    std::string bits;
    for (uint64_t i = 0; i < writer.BitCount(); ++i) bits += ((writer.Bytes()[i / 8] >> (7 - i % 8)) & 1u) != 0 ? '1' : '0';
    return bits;
}

std::string InfoTRandomBits(std::mt19937 &random, uint64_t count) {
    std::string bits;
    for (uint64_t i = 0; i < count; ++i) bits += (random() & 1u) != 0 ? '1' : '0';
    return bits;
}

// A copy of the index prefix table from an entry row to its end row: a table
// that InfoType does not know, matched row by row whatever the bits left.
std::vector<BitPattern> InfoTUnknownWordTable(uint32_t entry) {
    std::vector<BitPattern> copy;
    for (const BitPattern *row = gatIxBitPrefix + entry;; ++row) {
        copy.push_back(*row);
        if (row->dwLength == KT_BITS_END_LENGTH && row->dwCode == KT_BITS_END_CODE) break;
    }
    return copy;
}

// InfoType on the bits of bytes from bit from on.
InfoTDecode InfoTDecodeAt(const std::vector<uint8_t> &bytes, uint64_t from, const BitPattern *table) {
    BitCursor cursor{bytes.data(), bytes.size(), from};
    InfoTDecode d{0x5a5a, 0x5a5a, 0x5a5a, 0};
    kt::store::InfoType(cursor, table, &d.kind, &d.separator, &d.payload);
    d.advance = cursor.bit - from;
    return d;
}

// A buffer of exactly the bytes that hold lead bits and then the first left
// bits of stream, the last of them in the last bit of the buffer; lead makes
// the whole a number of bytes.
struct InfoTBuffer {
    std::vector<uint8_t> bytes;
    uint64_t from = 0;
};

InfoTBuffer InfoTEndBuffer(std::mt19937 &random, const std::string &stream, uint64_t left, uint64_t extraBytes) {
    const uint64_t lead = (8 - left % 8) % 8 + 8 * extraBytes;
    InfoTBuffer buffer{BitsToBytes(InfoTRandomBits(random, lead) + stream.substr(0, left)), lead};
    EXPECT_EQ(buffer.bytes.size() * 8, lead + left);
    return buffer;
}

// The whole stream behind lead random bits, with more than 64 bits left.
InfoTBuffer InfoTLongBuffer(std::mt19937 &random, const std::string &stream, uint64_t lead) {
    InfoTBuffer buffer{BitsToBytes(InfoTRandomBits(random, lead) + stream), lead};
    EXPECT_GE(buffer.bytes.size() * 8 - lead, kInfoTWordPathBits);
    return buffer;
}

// What an item decoded as whole gives with only left bits of it readable:
// the same when it fits, else no code with the cursor past the separator
// when that fits (a word that cannot be read) or where it stood.
InfoTDecode InfoTWithin(const InfoTDecode &whole, const std::string &stream, uint64_t left) {
    if (whole.advance <= left) return whole;
    const uint64_t separatorBits = stream[0] == '1' ? 1 : 3;
    return {kInfoTNoCode, kInfoTNoCode, 0, separatorBits <= left ? separatorBits : 0};
}

// Decodes stream whole (from the start of a long buffer, through the known
// table and through a copy of it) and with every 0 to 80 bits of it left at
// the end of exactly sized buffers; gives the whole decode.
InfoTDecode InfoTCheckEveryTail(std::mt19937 &random, const std::string &stream, uint32_t entry) {
    const BitPattern *table = gatIxBitPrefix + entry;
    const std::vector<BitPattern> unknown = InfoTUnknownWordTable(entry);
    const InfoTBuffer start = InfoTLongBuffer(random, stream, 0);
    const InfoTDecode whole = InfoTDecodeAt(start.bytes, start.from, table);
    EXPECT_EQ(InfoTDecodeAt(start.bytes, start.from, unknown.data()), whole) << "row by row from the start";
    for (uint64_t lead = 1; lead < 8; ++lead) {
        const InfoTBuffer shifted = InfoTLongBuffer(random, stream, lead);
        EXPECT_EQ(InfoTDecodeAt(shifted.bytes, shifted.from, table), whole) << "stream at bit " << lead;
    }
    for (uint64_t left = 0; left <= kInfoTTailBits; ++left) {
        const InfoTDecode expected = InfoTWithin(whole, stream, left);
        for (uint64_t extraBytes = 0; extraBytes < 2; ++extraBytes) {
            const InfoTBuffer end = InfoTEndBuffer(random, stream, left, extraBytes);
            EXPECT_EQ(InfoTDecodeAt(end.bytes, end.from, table), expected)
                << left << " bits left (" << (left >= kInfoTWordPathBits ? "one word" : "prefix matching") << ")";
            EXPECT_EQ(InfoTDecodeAt(end.bytes, end.from, unknown.data()), expected)
                << left << " bits left, row by row";
        }
    }
    return whole;
}

struct InfoTCase {
    const char *what;
    uint32_t entry;    // row of gatIxBitPrefix the word table starts at
    const char *bits;  // the item, as the format writes it
    uint32_t kind;
    uint32_t separator;
    uint32_t payload;
    uint64_t advance;
};

TEST(StoreInfoType, HandPickedItemsDecodeAlikeAtEveryBitLeftNearTheEnd) {
    const InfoTCase cases[] = {
        {"9-bit word ending the stream", 0, "1 1 101010101", 0, 0, 0x155, 11},
        {"16-bit word ending its tag", 0, "000 00 1010101010101010", 1, 1, 0xAAAA, 21},
        {"empty word followed by 5", 0, "001 0111", 6, 2, 0, 7},
        {"ancillary descriptor followed by 11", 0, "010 0101", 8, 4, 0, 7},
        {"skipped tag number", 0, "011", 6, 3, 0, 3},
        {"direct word, the longest item", 0, "010 0110 101010101010101010101010101011", 7, 4, 0x2AAAAAAB, 37},
        {"direct word of all ones", 0, "000 0110 111111111111111111111111111111", 7, 1, 0x3FFFFFFF, 37},
        {"10-bit word from row 2", 2, "1 1 1000000001", 2, 0, 0x201, 12},
        {"17-bit word from row 2", 2, "001 00 10000000000000001", 3, 2, 0x10001, 22},
        {"11-bit word from row 4", 4, "1 1 10000000001", 4, 0, 0x401, 13},
        {"skipped tag number from row 4", 4, "011", 6, 3, 0, 3},
        {"18-bit word from row 4", 4, "010 00 100000000000000001", 5, 4, 0x20001, 23},
        {"18-bit word from row 5", 5, "1 00 011111111111111110", 5, 0, 0x1FFFE, 21},
        {"direct word from row 7", 7, "1 0110 000000000000000000000000000001", 7, 0, 1, 35},
        {"word code 0100 in no row", 0, "1 0100", kInfoTNoCode, kInfoTNoCode, 0, 1},
        {"word code 1 in no row from row 5", 5, "000 1", kInfoTNoCode, kInfoTNoCode, 0, 3},
        {"word code 00 in no row from row 6", 6, "001 00", kInfoTNoCode, kInfoTNoCode, 0, 3},
        {"word code 0110 in no row from row 8", 8, "1 0110", kInfoTNoCode, kInfoTNoCode, 0, 1},
    };
    std::mt19937 random(3317);
    for (const InfoTCase &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string item = InfoTBitString([&] {
            BitWriter writer;
            writer.PutCode(c.bits);
            return writer;
        }());
        // What follows the item must not change it: zeros, ones, other bits.
        const std::string tails[] = {std::string(kInfoTStreamBits - item.size(), '0'),
                                     std::string(kInfoTStreamBits - item.size(), '1'),
                                     InfoTRandomBits(random, kInfoTStreamBits - item.size())};
        for (const std::string &tail : tails) {
            const InfoTDecode whole = InfoTCheckEveryTail(random, item + tail, c.entry);
            EXPECT_EQ(whole, (InfoTDecode{c.kind, c.separator, c.payload, c.advance}));
        }
    }
}

// Payload widths and prefixes of the index kinds, as the format writes them.
constexpr uint32_t kInfoTPayloadBits[kInfoTEntryRows] = {9, 16, 10, 17, 11, 18, 0, 30, 0};
constexpr const char *kInfoTWordPrefix[kInfoTEntryRows] = {"1", "00", "1", "00", "1", "00", "0111", "0110", "0101"};

// Whether a word written with the code of kind is read as kind from entry:
// no row between them has its prefix.
bool InfoTKindReadFrom(uint32_t entry, uint32_t kind) {
    if (kind < entry) return false;
    for (uint32_t row = entry; row < kind; ++row) {
        if (std::string_view(kInfoTWordPrefix[row]) == kInfoTWordPrefix[kind]) return false;
    }
    return true;
}

TEST(StoreInfoType, RandomItemsDecodeAlikeAtEveryBitLeftNearTheEnd) {
    std::mt19937 random(3318);
    for (int round = 0; round < 600; ++round) {
        const uint32_t entry = random() % kInfoTEntryRows;
        const uint32_t separator = random() % 5;
        const uint32_t shape = random() % 12;  // 0-8: that kind, 9: code 0100, 10-11: random bits
        BitWriter writer;
        InfoTDecode expected{kInfoTNoCode, kInfoTNoCode, 0, 0};
        bool known = false;
        if (shape < kInfoTEntryRows) {
            const uint32_t width = kInfoTPayloadBits[shape];
            const uint32_t payload = width == 0 ? 0 : static_cast<uint32_t>(random()) >> (32 - width);
            info_codes::Separator(writer, separator);
            const uint64_t separatorBits = writer.BitCount();
            info_codes::Word(writer, shape, payload);
            if (separator == kt::store::kSepSkipTag) {
                expected = {6, separator, 0, separatorBits};
                known = true;
            } else if (InfoTKindReadFrom(entry, shape)) {
                expected = {shape, separator, payload, writer.BitCount()};
                known = true;
            }
        } else if (shape == kInfoTEntryRows) {
            info_codes::Separator(writer, separator);
            writer.PutCode("0100");
            if (separator == kt::store::kSepSkipTag) {
                expected = {6, separator, 0, 3};
            } else {
                expected.advance = separator == 0 ? 1 : 3;
            }
            known = true;
        }
        const std::string item = InfoTBitString(writer);
        const std::string stream = item + InfoTRandomBits(random, kInfoTStreamBits - item.size());
        SCOPED_TRACE("round " + std::to_string(round) + ", entry row " + std::to_string(entry) + ", bits " +
                     stream.substr(0, 48));
        const InfoTDecode whole = InfoTCheckEveryTail(random, stream, entry);
        if (known) {
            EXPECT_EQ(whole, expected);
        }
        if (HasFailure()) return;
    }
}

// A tag stream of several items (descriptors with their 32 bits) read item
// after item up to the very end of its exactly sized buffer: the reads pass
// from the one-word decode to the prefix matching on the way, each item reads
// as written, and a read at the end gives no code.
TEST(StoreInfoType, TagStreamReadsItemByItemToTheEndOfItsBytes) {
    std::mt19937 random(3319);
    for (int round = 0; round < 200; ++round) {
        const uint32_t entry = random() % kInfoTEntryRows;
        std::vector<InfoTDecode> items;
        std::vector<bool> descriptor;
        BitWriter writer;
        const uint32_t count = 1 + random() % 12;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t separator = random() % 5;
            const uint64_t before = writer.BitCount();
            info_codes::Separator(writer, separator);
            if (separator == kt::store::kSepSkipTag) {
                items.push_back({6, separator, 0, writer.BitCount() - before});
                descriptor.push_back(false);
                continue;
            }
            uint32_t kind = 0;
            do {
                kind = random() % kInfoTEntryRows;
            } while (!InfoTKindReadFrom(entry, kind));
            const uint32_t width = kInfoTPayloadBits[kind];
            const uint32_t payload = width == 0 ? 0 : static_cast<uint32_t>(random()) >> (32 - width);
            info_codes::Word(writer, kind, payload);
            items.push_back({kind, separator, payload, writer.BitCount() - before});
            descriptor.push_back(kind == 8);
            if (kind == 8) writer.Put(static_cast<uint32_t>(random()), kt::store::kDescriptorBits);
        }
        const std::string stream = InfoTBitString(writer);
        SCOPED_TRACE("round " + std::to_string(round) + ", entry row " + std::to_string(entry) + ", " +
                     std::to_string(stream.size()) + " bits");
        const InfoTBuffer buffer = InfoTEndBuffer(random, stream, stream.size(), random() % 2);
        BitCursor cursor{buffer.bytes.data(), buffer.bytes.size(), buffer.from};
        for (size_t i = 0; i < items.size(); ++i) {
            const uint64_t before = cursor.bit;
            InfoTDecode d{0x5a5a, 0x5a5a, 0x5a5a, 0};
            kt::store::InfoType(cursor, gatIxBitPrefix + entry, &d.kind, &d.separator, &d.payload);
            d.advance = cursor.bit - before;
            ASSERT_EQ(d, items[i]) << "item " << i << " with " << buffer.bytes.size() * 8 - before << " bits left";
            if (descriptor[i]) {
                ASSERT_TRUE(kt::store::SkipBits(cursor, kt::store::kDescriptorBits));
            }
        }
        ASSERT_EQ(cursor.bit, buffer.bytes.size() * 8);
        EXPECT_EQ(InfoTDecodeAt(buffer.bytes, cursor.bit, gatIxBitPrefix + entry),
                  (InfoTDecode{kInfoTNoCode, kInfoTNoCode, 0, 0}));
    }
}

}  // namespace
