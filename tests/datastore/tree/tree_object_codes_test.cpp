// The direct tables that read an object header and a tag stream item in
// one look-up against the decoders they replaced, kept here as they were:
// one direct look-up per prefix code, built from the rows of the exported
// tables. Headers and items written with the format's codes, random bytes
// and both with bits flipped, each cut at every length, must decode alike
// in every field, answer and cursor position, through the public decoders
// and through the tag stream cursor.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "datastore/tree/store_object_codes.h"
#include "datastore/tree/store_tag_cursor.h"
#include "datastore/tree/store_tree.h"
#include "kt_store.h"
#include "support/writers/bit_writer.h"

namespace kt_object_codes_test {

using kt::BitCursor;
using kt::test::BitWriter;
namespace codes = kt::test::tree_codes;

// ---- The decoders before the direct tables --------------------------------

constexpr uint8_t kOldNoRow = 0xff;

// One answer of a look-up. The defaults mean that no row matches; total is the prefix length plus
// the payload bits, at most 16 + 32 = 48, so the byte fields suffice.
struct OldEntry {
    uint8_t row = kOldNoRow;
    uint8_t length = 0;
    uint8_t payloadBits = 0;
    uint8_t total = 0;
};

// The first row whose prefix begins the bits-wide index, for every index.
struct OldLookup {
    // The table pointer is kept because entries hold only row numbers relative to it; bits is the
    // index width, the longest prefix of at most 16 bits in the table.
    const BitPattern *table = nullptr;
    uint32_t bits = 0;
    std::vector<OldEntry> entries;
};

bool OldEndRow(const BitPattern *row) { return row->dwLength == KT_BITS_END_LENGTH && row->dwCode == KT_BITS_END_CODE; }

// Expands a prefix table so that one index answers what a row-by-row search would. With a longest
// prefix of 3 bits there are 8 entries, and a one-bit row with prefix 1 fills entries 4 to 7,
// unless an earlier row claims some of them.
OldLookup OldBuild(const BitPattern *table) {
    OldLookup lookup{table, 0, {}};
    for (const BitPattern *row = table; !OldEndRow(row); ++row) {
        if (row->dwLength <= 16 && row->dwLength > lookup.bits) lookup.bits = row->dwLength;
    }
    lookup.entries.resize(size_t{1} << lookup.bits);
    for (uint32_t value = 0; value < lookup.entries.size(); ++value) {
        // Aligns the index to the top of 16 bits, as the rows hold their prefixes: with 3 bits,
        // the value 5 becomes 0xA000.
        const uint32_t window = value << (16 - lookup.bits);
        for (const BitPattern *row = table; !OldEndRow(row); ++row) {
            const uint32_t length = row->dwLength;
            if (length == 0 || length > lookup.bits) continue;
            // Only the leading length bits are compared. Window 0xA000 and a two-bit row with
            // prefix 0x8000 both give 2 after the shift by 14, so the row matches whatever the
            // third bit is.
            if ((window >> (16 - length)) != ((row->dwPrefix & 0xffffu) >> (16 - length))) continue;
            // A payload wider than 32 bits does not fit the result, so the entry stays without a
            // row; the break still applies, and no later row may take its place.
            if (row->dwPayloadBits <= 32) {
                lookup.entries[value] = OldEntry{static_cast<uint8_t>(row - table), static_cast<uint8_t>(length),
                                                 static_cast<uint8_t>(row->dwPayloadBits),
                                                 static_cast<uint8_t>(length + row->dwPayloadBits)};
            }
            break;
        }
    }
    return lookup;
}

// Takes the payload that follows the prefix at the top of word. The right shift is 64 minus the
// payload width, split in two because a single shift by 64, for a width of 0, is undefined; split,
// it gives 0. With a prefix of 1 bit and a payload of 9, the shifts are 1 and 54.
uint32_t OldPayload(const OldEntry &entry, uint64_t word) {
    return static_cast<uint32_t>(((word << entry.length) >> 1) >> (63 - entry.payloadBits));
}

// The field must begin at the top bit of word, and the look-up must be at least one bit wide, or
// the shift would be by 64. Without a matching row the payload is set to 0.
OldEntry OldField(const OldLookup &lookup, uint64_t word, uint32_t *payload) {
    const OldEntry entry = lookup.entries[word >> (64 - lookup.bits)];
    *payload = OldPayload(entry, word);
    return entry;
}

// Code 2 stores the offset less one, so a payload of 255 means 256; codes 3 and 4 store it as it
// is, and code 0 means 0 without using the payload. The remaining codes give the last-child value.
uint64_t OldNextOffset(uint32_t code, uint32_t payload) {
    switch (code) {
        case 0: return 0;
        case 2: return static_cast<uint64_t>(payload) + 1;
        case 3:
        case 4: return payload;
        default: return kt::store::kLastChild;
    }
}

// The header from at least 16 bytes: type, encapsulating offset and next
// offset, each through its own look-up.
bool OldDecodeHeader(BitCursor &cursor, kt::store::HeaderFields *fields) {
    static const OldLookup type = OldBuild(gatObjBits);
    static const OldLookup enc = OldBuild(gatOffsEncBits);
    static const OldLookup next = OldBuild(gatOffsNextBits);
    // The header is read from byte 0 whatever cursor.bit holds on entry; the cursor is only
    // written, as the place where decoding ended.
    uint64_t word = kt::LoadBitWord(cursor, 0);
    uint32_t payload = 0;
    const OldEntry t = OldField(type, word, &payload);
    // On failure the cursor tells how far decoding came: 0 here, after the type if the
    // encapsulating offset fails, after both if the next offset fails. Fields after the failed one
    // are left untouched, and the comparison includes them.
    if (t.row == kOldNoRow) {
        cursor.bit = 0;
        fields->code = kt::store::kNoCode;
        return false;
    }
    uint64_t bit = t.total;
    fields->code = gatObjBits[t.row].dwCode;
    const OldEntry e = OldField(enc, word << bit, &payload);
    if (e.row == kOldNoRow) {
        cursor.bit = bit;
        fields->encapsulating = kt::store::kLastChild;
        return false;
    }
    bit += e.total;
    fields->encapsulating = payload;
    // The first two fields may have used up much of the 64 bits, so the word is loaded again from
    // the byte that holds the next field. For bit 43 that is byte 5, shifted left by 3, which
    // leaves at least 57 usable bits.
    word = kt::LoadBitWord(cursor, bit >> 3) << (bit & 7);
    const OldEntry n = OldField(next, word, &payload);
    if (n.row == kOldNoRow) {
        cursor.bit = bit;
        fields->next = kt::store::kLastChild;
        return false;
    }
    cursor.bit = bit + n.total;
    fields->next = OldNextOffset(gatOffsNextBits[n.row].dwCode, payload);
    return true;
}

// One stream item with 64 bits or more left: separator, then the word
// reference from the entry row, each through its own look-up.
void OldReadItem(BitCursor &cursor, uint32_t entryRow, uint32_t *kind, uint32_t *separator, uint32_t *payload) {
    static const OldLookup separators = OldBuild(gatTagBits);
    // Matching may start at any entry row and runs on to the end of the table, so each starting
    // row needs its own look-up. Row numbers found in it count from that entry row, which is why
    // the kind is read through table.table and not through gatIxBitPrefix.
    static const std::vector<OldLookup> words = [] {
        std::vector<OldLookup> rows;
        for (uint32_t row = 0; row < kt::store::kWordEntryRows; ++row) rows.push_back(OldBuild(gatIxBitPrefix + row));
        return rows;
    }();
    *payload = 0;
    const uint64_t window = kt::LoadBitWord(cursor, cursor.bit >> 3) << (cursor.bit & 7);
    const OldEntry sep = separators.entries[window >> (64 - separators.bits)];
    // Without a separator the cursor does not move, and both kind and separator report no code.
    if (sep.row == kOldNoRow) {
        *separator = kt::store::kNoCode;
        *kind = kt::store::kNoCode;
        return;
    }
    *separator = gatTagBits[sep.row].dwCode;
    // This separator stands alone: no word reference follows, so only its own bits are consumed.
    if (*separator == kt::store::kSepSkipTag) {
        cursor.bit += sep.total;
        *kind = kt::store::kKindEmptyWord;
        return;
    }
    const OldLookup &table = words[entryRow];
    const uint64_t rest = window << sep.total;
    const OldEntry word = table.entries[rest >> (64 - table.bits)];
    // The cursor stays after the separator even though the separator is reported as no code; the
    // new decoder must reproduce this position too.
    if (word.row == kOldNoRow) {
        cursor.bit += sep.total;
        *kind = kt::store::kNoCode;
        *separator = kt::store::kNoCode;
        return;
    }
    cursor.bit += sep.total + word.total;
    *payload = OldPayload(word, rest);
    *kind = table.table[word.row].dwCode;
}

// ---- Seeded inputs ---------------------------------------------------------

struct Header {
    // Gathers fields, answer and cursor position in one value, so that a single EXPECT_EQ compares
    // them all and prints both sides through the operator below.
    bool decoded = false;
    uint32_t code = 0;
    uint64_t encapsulating = 0;
    uint64_t next = 0;
    uint64_t bit = 0;
    bool operator==(const Header &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Header &h) {
    return out << "{" << h.decoded << " code " << h.code << " enc " << h.encapsulating << " next " << h.next
               << " bit " << h.bit << "}";
}

Header Decoded(bool decoded, const kt::store::HeaderFields &fields, const BitCursor &cursor) {
    return Header{decoded, fields.code, fields.encapsulating, fields.next, cursor.bit};
}

// A header of random fields as the format writes them, then random bytes.
std::vector<uint8_t> WrittenHeader(std::mt19937 &random, size_t size) {
    // Values on either side of 512 and of 2^24, together with the smallest and the largest, so
    // that neighbouring code widths are both written; plain random numbers would almost never be
    // small.
    static const uint64_t encs[] = {0, 1, 511, 512, (1u << 24) - 1, 1u << 24, (1u << 31) - 1};
    static const uint64_t nexts[] = {0, codes::kLastChild, 1, 256, 257, (1u << 23) - 1, 1u << 23, (1u << 31) - 1};
    BitWriter bits;
    codes::ObjectCode(bits, random() % 11);
    codes::Enc(bits, random() % 2 != 0 ? encs[random() % 7] : random() % (1u << 31));
    codes::Next(bits, nexts[random() % 8]);
    std::vector<uint8_t> bytes = bits.Bytes();
    while (bytes.size() < size) bytes.push_back(static_cast<uint8_t>(random()));
    return bytes;
}

// Stream items of random separators and words, then random bytes.
std::vector<uint8_t> WrittenItems(std::mt19937 &random, size_t size) {
    BitWriter bits;
    for (int i = 0; i < 6; ++i) {
        const uint32_t separator = random() % 5;
        codes::Separator(bits, separator);
        // A skip-tag separator is written without a word, just as the reader expects none after
        // it.
        if (separator == kt::store::kSepSkipTag) continue;
        const uint32_t kind = random() % 9;
        // Payload width for each kind from 0 to 8, with 0 for kinds that are written with payload
        // 0. Kind 0 has 9 bits, so the random value is masked with 0x1ff to stay in range.
        static const uint32_t widths[] = {9, 16, 10, 17, 11, 18, 0, 30, 0};
        codes::Word(bits, kind, widths[kind] == 0 ? 0 : static_cast<uint32_t>(random() & ((1ull << widths[kind]) - 1)));
    }
    // The six items can take more bytes than asked for, so size is a minimum and callers go by the
    // length of the result.
    std::vector<uint8_t> bytes = bits.Bytes();
    while (bytes.size() < size) bytes.push_back(static_cast<uint8_t>(random()));
    return bytes;
}

// Written bytes (half of them), random bytes, or either with a few bits flipped.
std::vector<uint8_t> SeededBytes(std::mt19937 &random, size_t size, bool items) {
    std::vector<uint8_t> bytes;
    if (random() % 2 == 0) {
        bytes = items ? WrittenItems(random, size) : WrittenHeader(random, size);
    } else {
        for (size_t i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(random()));
    }
    if (random() % 3 == 0) {
        // Flips fall within the first 16 bytes, so size must be at least 16; the callers ask for
        // 24 and 32. Two flips may hit the same bit and cancel out.
        for (int flips = 1 + random() % 3; flips > 0; --flips) bytes[random() % 16] ^= static_cast<uint8_t>(1u << (random() % 8));
    }
    return bytes;
}

TEST(TreeObjectCodes, HeadersDecodeAsWithALookUpPerField) {
    std::mt19937 random(4401);
    for (int round = 0; round < 3000; ++round) {
        const std::vector<uint8_t> bytes = SeededBytes(random, 24, false);
        // Sizes 16, 20 and 24 must all give the same answer as the reference, through the public
        // decoder and through the inline one called directly with its tables.
        for (size_t size = 16; size <= bytes.size(); size += 4) {
            SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(size) + " bytes");
            // The cursors start at bit 5 on purpose: a decoder that began there, and not at bit 0,
            // would disagree with the reference.
            BitCursor old{bytes.data(), size, 5};
            kt::store::HeaderFields oldFields;
            const bool oldDecoded = OldDecodeHeader(old, &oldFields);
            BitCursor cursor{bytes.data(), size, 5};
            kt::store::HeaderFields fields;
            const bool decoded = kt::store::DecodeHeaderFields(cursor, &fields);
            EXPECT_EQ(Decoded(decoded, fields, cursor), Decoded(oldDecoded, oldFields, old));
            BitCursor inlined{bytes.data(), size, 5};
            kt::store::HeaderFields inlineFields;
            const bool inlineDecoded = kt::store::DecodeHeaderFromWords(kt::store::ObjectCodes(), inlined, &inlineFields);
            EXPECT_EQ(Decoded(inlineDecoded, inlineFields, inlined), Decoded(oldDecoded, oldFields, old));
        }
        // Cut short of 16 bytes, the fields decode one by one; from 16 bytes on
        // the first 16 decide.
        BitCursor whole{bytes.data(), 16, 0};
        kt::store::HeaderFields wholeFields;
        const bool wholeDecoded = OldDecodeHeader(whole, &wholeFields);
        for (size_t size = 0; size < 16; ++size) {
            BitCursor cursor{bytes.data(), size, 0};
            kt::store::HeaderFields fields;
            const bool decoded = kt::store::DecodeHeaderFields(cursor, &fields);
            EXPECT_LE(cursor.bit, size * 8);
            // Only successes are compared: a cut header may fail where 16 bytes decode, but one
            // that decodes must give the same fields and end at the same bit.
            if (decoded) {
                EXPECT_TRUE(wholeDecoded) << size << " bytes";
                EXPECT_EQ(Decoded(decoded, fields, cursor), Decoded(wholeDecoded, wholeFields, whole)) << size << " bytes";
            }
        }
    }
}

// Every item table entry row, each item with 64 bits or more left read
// through InfoType and the tag stream cursor; near the end InfoType takes
// its bounded matching, which stays as it was.
TEST(TreeObjectCodes, StreamItemsDecodeAsWithALookUpPerCode) {
    std::mt19937 random(5903);
    for (int round = 0; round < 3000; ++round) {
        const std::vector<uint8_t> bytes = SeededBytes(random, 32, true);
        const uint32_t row = random() % kt::store::kWordEntryRows;
        const BitPattern *words = gatIxBitPrefix + row;
        // The reference needs 64 bits from the item's start, so with 32 bytes the last start is
        // bit 192. Random steps of 1 to 9 bits reach every alignment within a byte over the
        // rounds.
        for (uint64_t from = 0; from + 64 <= bytes.size() * 8; from += 1 + random() % 9) {
            SCOPED_TRACE("round " + std::to_string(round) + ", row " + std::to_string(row) + ", bit " +
                         std::to_string(from));
            BitCursor old{bytes.data(), bytes.size(), from};
            uint32_t oldKind = 0, oldSeparator = 0, oldPayload = 0;
            OldReadItem(old, row, &oldKind, &oldSeparator, &oldPayload);
            BitCursor cursor{bytes.data(), bytes.size(), from};
            // Nonzero at the start, so that a payload which InfoType fails to clear is seen where
            // 0 is expected.
            uint32_t kind = 1, separator = 1, payload = 1;
            kt::store::InfoType(cursor, words, &kind, &separator, &payload);
            EXPECT_EQ(kind, oldKind);
            EXPECT_EQ(separator, oldSeparator);
            EXPECT_EQ(payload, oldPayload);
            EXPECT_EQ(cursor.bit, old.bit);

            BitCursor bits{bytes.data(), bytes.size(), from};
            // The stream gets a cursor of its own and moves it as it reads, so bits.bit can be
            // compared with the reference at the end.
            kt::store::TagStreamCursor stream(bits, words);
            kt::store::TagStreamEntry entry{};
            const StatusCode status = stream.Next(&entry);
            if (oldKind == kt::store::kNoCode) {
                EXPECT_EQ(status, KT_ERR_LL2_INCONSISTENT);
                continue;
            }
            // An item of this kind is followed by a descriptor of fixed width. The 64 bits ensured
            // above cover the item but not always the descriptor as well, and one that runs past
            // the end must be refused.
            if (oldKind == kt::store::kKindAncillary && old.bit + kt::store::kDescriptorBits > bytes.size() * 8) {
                EXPECT_EQ(status, KT_ERR_LL2_INCONSISTENT);
                continue;
            }
            ASSERT_EQ(status, KT_OK);
            EXPECT_EQ(entry.kind, oldKind);
            EXPECT_EQ(entry.separator, oldSeparator);
            EXPECT_EQ(entry.payload, oldKind == kt::store::kKindAncillary ? 0u : oldPayload);
            // The stream reads the descriptor together with its item, whereas the reference stops
            // in front of it, so the cursor lies further on by the descriptor's width.
            EXPECT_EQ(bits.bit, old.bit + (oldKind == kt::store::kKindAncillary ? kt::store::kDescriptorBits : 0));
        }
    }
}

}  // namespace kt_object_codes_test
