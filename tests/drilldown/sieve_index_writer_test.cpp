// The drill-down index writer against bytes worked out by hand: the golden
// main index behind a wordless dictionary, the golden extension index of an
// additional index, a key tree of two levels, the PO box area forms, and
// the CompressedNumber forms.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "support/writers/dictionary_writer.h"
#include "support/writers/sieve_index_writer.h"

namespace kt::test {
namespace {

uint32_t SieveGoldenU32(const std::vector<uint8_t> &b, size_t at) {
    return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | static_cast<uint32_t>(b.at(at + 3)) << 24;
}
uint16_t SieveGoldenU16(const std::vector<uint8_t> &b, size_t at) {
    return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8);
}

std::vector<uint8_t> SieveGoldenText(const char *text) { return std::vector<uint8_t>(text, text + strlen(text)); }

// The golden main index: keys HIGH, HILL, KING (F 3, D 1) over a wordless
// dictionary (header 0, 12, 16 = 256), no PO box bitmap area.
std::vector<uint8_t> SieveGoldenMainIndex(SieveIndexWriter &writer) {
    writer.AddEntry(kSieveStreet, {"ABBEY RD", 0x5000});
    writer.AddEntry(kSieveStreet, {"BANK ST", 0x5100});
    writer.AddEntry(kSieveStreet, {"BRIDGE ST", 0x5200});
    writer.AddEntry(kSieveStreet, {std::nullopt, 0x5300});
    writer.AddEntry(kSieveOrg, {"POST OFFICE", 0x6000});
    SieveBitmapSpec streets02{{0, 2}, 1, {}, 100, std::nullopt};
    SieveBitmapSpec streets13{{1, 3}, 2, {1}, std::nullopt, 5};
    SieveBitmapSpec org0{{0}, 1, {}, 100, std::nullopt};
    EXPECT_EQ(writer.AddBitmap(kSieveStreet, streets02), 0u);
    EXPECT_EQ(writer.AddBitmap(kSieveStreet, streets13), 4u);
    EXPECT_EQ(writer.AddBitmap(kSieveOrg, org0), 0u);
    writer.AddNode({
        {"HIGH", {{0, kSieveNone, kSieveNone, {{0x1000}}}}},
        {"HILL", {{4, kSieveNone, kSieveNone, {{0x2000, 2, 0x30, 0x10}}}}},
        {"KING", {{kSieveNone, 0, kSieveNone, {{0x80003000}, {0x2800}}}}},
    });
    DictionaryWriter dictionary;
    return writer.AppendTo(dictionary);
}

TEST(SieveIndexWriterGolden, MainIndexByteForByte) {
    SieveIndexWriter writer;
    const std::vector<uint8_t> block = SieveGoldenMainIndex(writer);

    // Header fields: the dictionary's own (0, 12, 16) and the index's.
    struct Field {
        uint32_t at;
        uint32_t value;
    };
    const Field fields[] = {{0, 256},   {12, 256}, {16, 256}, {20, 342}, {24, 352},
                            {28, 0},    {32, 355}, {42, 4},   {46, 1},   {50, 0}, {58, 0}};
    for (const Field &f : fields) EXPECT_EQ(SieveGoldenU32(block, f.at), f.value) << "header " << f.at;
    EXPECT_EQ(SieveGoldenU16(block, 36), 3);  // F
    EXPECT_EQ(SieveGoldenU16(block, 38), 1);  // D

    std::vector<uint8_t> want = {
        // 256 key node, highest key first: len, flags, link-info ref, own text
        0x0A, 0x00, 0x42, 0x00, 0x00, 0x00, 'K', 'I', 'N', 'G',  // 256 KING, ref 66
        0x08, 0x02, 0x2B, 0x00, 0x00, 0x00, 'L', 'L',            // 266 HI+LL, ref 43
        0x0A, 0x80, 0x1C, 0x00, 0x00, 0x00, 'H', 'I', 'G', 'H',  // 274 HIGH, last, ref 28
        // 284 HIGH: 1 link; street 0, org none; 1 ref 0x1000, count 0
        0x81, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x00, 0x10, 0x00, 0x00, 0x80,
        // 299 HILL: 1 link; street 4, org none; 1 ref 0x2000, count 2, offset 0x30, length 0x10
        0x81, 0x04, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x00, 0x20, 0x00, 0x00, 0x82, 0x30, 0x00,
        0x00, 0x00, 0x10, 0x00, 0x00, 0x00,
        // 322 KING: 1 link; street none, org 0; 2 refs 0x80003000 (direct), 0x2800, counts 0
        0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x82, 0x00, 0x30, 0x00, 0x80, 0x80, 0x00, 0x28,
        0x00, 0x00, 0x80,
        // 342 street bitmap 0: gaps 0, 2 -> entries 0, 2; end gap 100; mark all
        0x80, 0x82, 0xE4, 0x01,
        // 346 street bitmap 4: gaps 1, 2 -> entries 1, 3; end gap 1; mark list: position 1 (entry 3), end gap 5
        0x81, 0x82, 0x81, 0x02, 0x81, 0x85,
        // 352 organisation bitmap 0: gap 0 -> entry 0; end gap 100; mark all
        0x80, 0xE4, 0x01,
        // 355 street table {key offset, data position}
        0x8B, 0x01, 0x00, 0x00, 0x00, 0x50, 0x00, 0x00,  // ABBEY RD at 395
        0x9F, 0x01, 0x00, 0x00, 0x00, 0x51, 0x00, 0x00,  // BANK ST at 415
        0x95, 0x01, 0x00, 0x00, 0x00, 0x52, 0x00, 0x00,  // BRIDGE ST at 405
        0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x53, 0x00, 0x00,  // no key
        // 387 organisation table
        0xA8, 0x01, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00,  // POST OFFICE at 424
    };
    // 395 keys: ABBEY RD; BRIDGE ST front coded on BANK ST (1 shared); POST OFFICE
    for (const char *key : {"\x0A\x00" "ABBEY RD", "\x0A\x01" "RIDGE ST", "\x09\x00" "BANK ST"}) {
        want.push_back(static_cast<uint8_t>(key[0]));
        want.push_back(static_cast<uint8_t>(key[1]));
        auto text = SieveGoldenText(key + 2);
        want.insert(want.end(), text.begin(), text.end());
    }
    want.push_back(0x0D);
    want.push_back(0x00);
    auto post = SieveGoldenText("POST OFFICE");
    want.insert(want.end(), post.begin(), post.end());

    ASSERT_EQ(block.size(), 256 + want.size());
    ASSERT_EQ(block.size(), 437u);
    EXPECT_EQ(std::vector<uint8_t>(block.begin() + 256, block.end()), want);

    const SieveIndexWriter::Layout &layout = writer.LastLayout();
    EXPECT_EQ(layout.linkRefs.at("HIGH"), 28u);
    EXPECT_EQ(layout.linkRefs.at("HILL"), 43u);
    EXPECT_EQ(layout.linkRefs.at("KING"), 66u);
    EXPECT_EQ(layout.keys, 395u);
}

// An additional index with the golden extension index only: HIGH (28) and
// KING (66) of the main index map to 7 and 20.
TEST(SieveIndexWriterGolden, ExtensionIndexByteForByte) {
    SieveIndexWriter writer;
    SieveExtensionSpec ext;
    ext.mainScheme = {{1, 0, 8, 0}, {1, 1, 32, 0}};
    ext.additionalScheme = {{1, 0, 8, 0}};
    ext.nodes = {SieveExtPairsFor({{28, 7}, {66, 20}})};
    writer.SetExtension(ext);
    DictionaryWriter dictionary;
    const std::vector<uint8_t> block = writer.AppendTo(dictionary);

    EXPECT_EQ(SieveGoldenU32(block, 58), 256u);
    EXPECT_EQ(SieveGoldenU16(block, 38), 0);  // no key tree
    const std::vector<uint8_t> want = {
        0x02, 0x00, 0x00, 0x00,                                                  // 256 two main records
        0x01, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // {1, 0, 8, 0}
        0x01, 0x01, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // {1, 1, 32, 0}
        0x01, 0x00, 0x00, 0x00,                                                  // 286 one additional record
        0x01, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // {1, 0, 8, 0}
        // 303 root: (a 7, m 28) (a 13, m 38) (0, 0), each value '0' + 8 bits
        0x03, 0x87, 0x01, 0xA2, 0x60, 0x00, 0x00,
    };
    EXPECT_EQ(std::vector<uint8_t>(block.begin() + 256, block.end()), want);
    EXPECT_EQ(writer.LastLayout().extensionRoot, 303u);
}

// A root whose first pair leads into a child node: the main delta carries
// bit 31 and is followed by the child's offset counted from header 58.
TEST(SieveIndexWriterGolden, ExtensionChildOffset) {
    SieveIndexWriter writer;
    SieveExtensionSpec ext;
    ext.mainScheme = {{1, 0, 8, 0}, {1, 1, 32, 0}};
    ext.additionalScheme = {{1, 0, 8, 0}};
    ext.nodes = {{{0, 10, 1}, {0, 0}}, {{5, 3}, {0, 0}}};
    writer.SetExtension(ext);
    DictionaryWriter dictionary;
    const std::vector<uint8_t> block = writer.AppendTo(dictionary);
    // Root, 92 bits: '0' 00000000 (a 0) | '1' 0x8000000A in 32 bits (m 10
    // with bit 31) | 59 in 32 bits (the child: 47 bytes of schemes + 12 of
    // root) | '0' 0 '0' 0 (closing pair). Child, 36 bits: '0' 5 '0' 3 '0' 0 '0' 0.
    const std::vector<uint8_t> nodes = {
        0x00, 0x60, 0x00, 0x00, 0x02, 0x80, 0x00, 0x00, 0x0E, 0xC0, 0x00, 0x00,  // 303 root
        0x02, 0x80, 0xC0, 0x00, 0x00,                                            // 315 child
    };
    ASSERT_EQ(block.size(), 303 + nodes.size());
    EXPECT_EQ(std::vector<uint8_t>(block.begin() + 303, block.end()), nodes);
}

// Keys A, B, C at capacity 2: the root holds A and B, B's child holds C;
// the child offset counts from the root and the link info follows the
// keys' order, not the nodes'.
TEST(SieveIndexWriterTree, TwoLevelsWithChildOffsetsAndLinkOrder) {
    SieveIndexWriter writer;
    writer.AddKeys({{"C", {}}, {"A", {}}, {"B", {}}}, 2);
    DictionaryWriter dictionary;
    const std::vector<uint8_t> block = writer.AppendTo(dictionary);
    const std::vector<uint8_t> want = {
        0x0B, 0x40, 0x1A, 0x00, 0x00, 0x00, 0x12, 0x00, 0x00, 0x00, 'B',  // 256 B, ref 26, child at root + 18
        0x07, 0x80, 0x19, 0x00, 0x00, 0x00, 'A',                          // 267 A, last, ref 25
        0x07, 0x80, 0x1B, 0x00, 0x00, 0x00, 'C',                          // 274 child node: C, ref 27
        0x80, 0x80, 0x80,                                                 // 281 A, B, C: no links
    };
    EXPECT_EQ(std::vector<uint8_t>(block.begin() + 256, block.end()), want);
    EXPECT_EQ(SieveGoldenU16(block, 36), 2);
    EXPECT_EQ(SieveGoldenU16(block, 38), 2);
}

// With a PO box bitmap area a link carries three bitmap positions and its
// references no count; field 28 names the area.
TEST(SieveIndexWriterTree, PoBoxAreaForms) {
    SieveIndexWriter writer;
    writer.SetPoBoxArea(true);
    writer.AddEntry(kSievePoBox, {"PO BOX 1", 0x7000});
    writer.AddBitmap(kSievePoBox, {{0}, 1, {}, std::nullopt, std::nullopt});
    writer.AddNode({{"X", {{kSieveNone, kSieveNone, 0, {{0x10, 5, 1, 1}}}}}});
    DictionaryWriter dictionary;
    const std::vector<uint8_t> block = writer.AppendTo(dictionary);
    const std::vector<uint8_t> want = {
        0x07, 0x80, 0x07, 0x00, 0x00, 0x00, 'X',                    // 256 X, ref 7
        0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,        // 263 1 link, no street, no org
        0x00, 0x00, 0x00, 0x00, 0x81, 0x10, 0x00, 0x00, 0x00,        //     PO box 0, 1 ref 0x10
        0x80, 0x81, 0x01,                                            // 281 PO box bitmap: entry 0, end 1, all
        0x24, 0x01, 0x00, 0x00, 0x00, 0x70, 0x00, 0x00,              // 284 PO box table: key at 292
        0x0A, 0x00, 'P', 'O', ' ', 'B', 'O', 'X', ' ', '1',          // 292 key
    };
    EXPECT_EQ(SieveGoldenU32(block, 20), 281u);
    EXPECT_EQ(SieveGoldenU32(block, 24), 281u);
    EXPECT_EQ(SieveGoldenU32(block, 28), 281u);
    EXPECT_EQ(SieveGoldenU32(block, 32), 284u);
    EXPECT_EQ(SieveGoldenU32(block, 50), 1u);
    EXPECT_EQ(std::vector<uint8_t>(block.begin() + 256, block.end()), want);
}

// The forms of a CompressedNumber at each boundary.
TEST(SieveIndexWriterNumbers, CompressedNumberForms) {
    struct Case {
        uint64_t value;
        uint32_t minBytes;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {5, 1, {0x85}},
        {127, 1, {0xFF}},
        {128, 1, {0x40, 0x00}},
        {16511, 1, {0x7F, 0xFF}},
        {16512, 1, {0x20, 0x00, 0x00}},
        {2113663, 1, {0x3F, 0xFF, 0xFF}},
        {2113664, 1, {0x10, 0x00, 0x00, 0x00}},
        {270549119, 1, {0x1F, 0xFF, 0xFF, 0xFF}},
        {270549120, 1, {0x00, 0x00, 0x00, 0x00, 0x00}},
        {270549120 + 0xFFFFFFFFull, 1, {0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
        {270549120, 5, {0x00, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const Case &c : cases) EXPECT_EQ(SieveCompressedNumber(c.value, c.minBytes), c.bytes) << c.value;
    // Each form starts where the shorter one ends: a small value has no longer form.
    EXPECT_THROW(SieveCompressedNumber(5, 2), std::invalid_argument);
    EXPECT_THROW(SieveCompressedNumber(270549120 + 0x100000000ull), std::invalid_argument);
}

}  // namespace
}  // namespace kt::test
