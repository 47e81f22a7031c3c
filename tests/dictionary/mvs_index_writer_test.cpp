// The dictionary index writer against bytes worked out by hand: the golden
// index of 419 bytes, chains at their length limit, child numbers that must
// grow, and the packed number forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/ini/kt_ini_internal.h"
#include "kt_dataset.h"
#include "kt_file.h"
#include "kt_ini.h"
#include "support/writers/datafile_writer.h"
#include "support/kernel_fixture.h"
#include "support/writers/mvs_index_writer.h"
#include "support/temp_dir.h"

namespace kt::test {
namespace {

// The golden index, field by field (positions in the file on the left).
std::vector<uint8_t> MvsGoldenBytes() {
    std::vector<uint8_t> bytes = {
        0x6E, 0x01, 0x00, 0x00,  //   0 L = 366
        0x01,                    //   4 D = 1
        0x00, 0x00, 0x00, 0x00,  //   5 dictionary flags 0
        0x01, 0x03,              //   9 one object code: 3
        0x00, 0x00,              //  11 no templates
        0x00, 0x00, 0x00, 0x00,  //  13 Q = 0: no qualifiers
    };
    // 17: the character map, 16 bytes a row.
    const std::vector<uint8_t> map = {
        0, 0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0, 0,  // 0x00: byte 0 maps to itself
        0, 0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0, 0,  // 0x10
        0, 0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0, 0,  // 0x20: '-' to a blank
        0, 0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0, 0,  // 0x30
        0, 0x41, 0x42, 0x43, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0, 0,  // 0x40: A-C
        0, 0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0, 0,  // 0x50
        0, 0x41, 0x42, 0x43, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0, 0,  // 0x60: a-c to A-C
        0, 0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0, 0,  // 0x70
    };
    bytes.insert(bytes.end(), map.begin(), map.end());
    bytes.resize(17 + 256, 0);  // 0x80-0xFF: all 0
    const std::vector<uint8_t> rest = {
        0x00, 0x00,              // 273 P = 0
        0x6E, 0x01, 0x00, 0x00,  // 275 T = 366
        0x03, 0x00,              // 279 N = 3
        0x04, 0x00, 0x00, 0x00,  // 281 level 0: 4 bytes
        0x09, 0x00, 0x00, 0x00,  // 285 level 1: 9 bytes
        0x10, 0x00, 0x00, 0x00,  // 289 level 2: 16 bytes
        0x0B, 0x00,              // 293 node size 11
        0x04, 0x00,              // 295 payload length 4
        0x8B, 0x01, 0x00, 0x00,  // 297 A = 395
        0x00, 0x00, 0x00, 0x00,  // 301 reserved
        0x08, 0x00, 0x00, 0x00,  // 305 largest data record 8
        0x00, 0x00,              // 309 S = 0
        0x00, 0x00, 0x00, 0x00,  // 311 area ends 0, 1, 2: 0
        0x00, 0x00, 0x00, 0x00,  //
        0x00, 0x00, 0x00, 0x00,  //
        0x18, 0x00, 0x00, 0x00,  // 323 area ends 3 to 11: 24
        0x18, 0x00, 0x00, 0x00,  //
        0x18, 0x00, 0x00, 0x00,  //
        0x18, 0x00, 0x00, 0x00,  //
        0x18, 0x00, 0x00, 0x00,  //
        0x18, 0x00, 0x00, 0x00,  //
        0x18, 0x00, 0x00, 0x00,  //
        0x18, 0x00, 0x00, 0x00,  //
        0x18, 0x00, 0x00, 0x00,  //
        0x01, 0x00, 0x00, 0x00,  // 359 OLT table: one entry
        0x03, 0x00, 0x00,        // 363 {3, 0, 0}
        // 366 level 0, the root: branch of 2, A B (01 10), children at
        // 370 + 0 and + 4.
        0x02, 0x60, 0x80, 0x84,
        // 370 level 1: "A": branch of 2, B C (10 11), children at 374 + 5
        // = 379 and 379 + 11 = 390; 374 "B": word end, record 18, leaf.
        0x02, 0xB0, 0x85, 0x8B,
        0x80, 0x12, 0x00, 0x00, 0x00,
        // 379 level 2: "AB": word end (record 0), chain of one, C (11),
        // ending in "ABC" (record 8); 390 "AC": word end, record 14.
        0x81, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x08, 0x00, 0x00, 0x00,
        0x80, 0x0E, 0x00, 0x00, 0x00,
        // 395 = A, data area 3: the records of AB, ABC, AC and B.
        0x01, 0x58, 0x82, 0xE4, 0x94, 0x40, 0xC8, 0x85,
        0x01, 0x99, 0x81, 0x41, 0xF4, 0x8D,
        0x01, 0x18, 0x81, 0x87,
        0x01, 0x18, 0x81, 0x21, 0x01, 0x00,
    };
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
}

TEST(MvsIndexWriterTest, GoldenIndexByteForByte) {
    const std::vector<uint8_t> golden = MvsGoldenBytes();
    ASSERT_EQ(golden.size(), 419u);
    const MvsIndexImage image = MvsGoldenWriter().Build();
    ASSERT_EQ(image.bytes.size(), golden.size());
    for (size_t i = 0; i < golden.size(); ++i) {
        EXPECT_EQ(image.bytes[i], golden[i]) << "byte " << i;
    }
    const MvsIndexLayout &layout = image.layout;
    EXPECT_EQ(layout.headerLength, 366u);
    EXPECT_EQ(layout.dataBase, 395u);
    EXPECT_EQ(layout.recordPositions, (std::vector<uint32_t>{395, 403, 409, 413}));
    ASSERT_EQ(layout.dictionaries.size(), 1u);
    const MvsTrieLayout &trie = layout.dictionaries[0].trie;
    EXPECT_EQ(trie.nodePositions, (std::vector<uint32_t>{366, 370, 374, 379, 390}));
    EXPECT_EQ(trie.nodeCount, 5u);
    EXPECT_EQ(layout.dictionaries[0].trieStartField, 275u);
    EXPECT_EQ(layout.areaEndsField, 311u);
    EXPECT_EQ(layout.oltField, 359u);
}

// Without area ends the header stops after the sections; a section's
// positions resolve through the records.
TEST(MvsIndexWriterTest, HeaderWithoutAreaEndsAndWithASection) {
    MvsIndexWriter writer = MvsGoldenWriter();
    writer.OmitAreaEnds();
    writer.AddSection({0x41, {0, 0}, {0, 5}, {{{1, 2}, 7, 9}}});
    const MvsIndexImage image = writer.Build();
    // 366 - 48 area ends - 7 OLT bytes + 23 section bytes.
    EXPECT_EQ(image.layout.headerLength, 334u);
    EXPECT_EQ(image.layout.areaEndsField, 0u);
    const std::vector<uint8_t> section(image.bytes.begin() + 311, image.bytes.begin() + 334);
    const uint32_t record0 = image.layout.recordPositions[0];
    const uint32_t record1 = image.layout.recordPositions[1];
    EXPECT_EQ(record0, 334u + 29u);
    const std::vector<uint8_t> expected = {
        0x41, 0x01, 0x00,                                                    // key, one block
        uint8_t(record0), uint8_t(record0 >> 8), 0x00, 0x00,                 // record position
        uint8_t(record0 + 5), uint8_t((record0 + 5) >> 8), 0x00, 0x00,       // continuation
        uint8_t(record1 + 2), uint8_t((record1 + 2) >> 8), 0x00, 0x00,       // block position
        0x07, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00,                      // first value, count
    };
    EXPECT_EQ(std::vector<uint8_t>(section.begin(), section.begin() + expected.size()), expected);
    EXPECT_EQ(image.bytes[309], 0x01);  // S = 1
}

// Tries of one word over the alphabet {0x00, A} (1 bit a character).
struct MvsChainCase {
    size_t length;
    uint32_t minNumberBytes;
    std::vector<uint8_t> expected;  // the trie's bytes, payloads 4 x 0xEE
};

std::vector<uint8_t> MvsChainBytes(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> bytes;
    for (const auto &part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

TEST(MvsIndexWriterTest, ChainsAtTheLengthLimit) {
    const std::vector<uint8_t> payload(4, 0xEE);
    const std::vector<uint8_t> ones128(16, 0xFF);
    const MvsChainCase cases[] = {
        // 128 characters: one chain ending in the word (chain head 0x7F).
        {128, 1, MvsChainBytes({{0x01, 0x7F}, ones128, payload})},
        // 129: the chain continues (0xFF) into a chain of one.
        {129, 1, MvsChainBytes({{0x01, 0xFF}, ones128, {0x80}, {0x01, 0x00, 0x80}, payload})},
        // The same with the child number in its 5-byte form.
        {129, 5, MvsChainBytes({{0x01, 0xFF}, ones128, {0x00, 0x00, 0x00, 0x00, 0x00}, {0x01, 0x00, 0x80}, payload})},
    };
    for (const MvsChainCase &c : cases) {
        MvsTrieSpec spec;
        spec.words = {{std::string(c.length, 'A'), -1, payload}};
        spec.minNumberBytes = c.minNumberBytes;
        MvsIndexWriter writer;
        MvsDictionarySpec dictionary;
        dictionary.map['A'] = 'A';
        dictionary.trie = spec;
        writer.AddDictionary(dictionary);
        const MvsIndexImage image = writer.Build();
        const MvsTrieLayout &trie = image.layout.dictionaries[0].trie;
        const std::vector<uint8_t> bytes(image.bytes.begin() + trie.start, image.bytes.begin() + trie.end);
        EXPECT_EQ(bytes, c.expected) << c.length << " characters, numbers of " << c.minNumberBytes;
        EXPECT_EQ(trie.nodeCount, c.length == 128 ? 1u : 2u);
    }
}

// A root branch whose later children lie more than 127 bytes on: the
// first number stays short, the one past the long sibling takes 2 bytes,
// and node positions follow from them.
TEST(MvsIndexWriterTest, ChildNumbersGrowToTheirShortestForm) {
    MvsDictionarySpec dictionary;
    MvsMapRange(dictionary.map, 'A', 'C', 'A');
    dictionary.payloadLength = 200;
    dictionary.trie.words = {{"A", -1, {}}, {"B", -1, {}}, {"C", -1, {}}};
    MvsIndexWriter writer;
    writer.AddDictionary(dictionary);
    const MvsIndexImage image = writer.Build();
    const MvsTrieLayout &trie = image.layout.dictionaries[0].trie;
    const uint32_t root = trie.start;
    // Root: head 03, characters 01 10 11 (one byte 0x6C), numbers 0x80,
    // 0x40 0xC9 (201), 0x40 0xC9.
    const std::vector<uint8_t> head(image.bytes.begin() + root, image.bytes.begin() + root + 7);
    EXPECT_EQ(head, (std::vector<uint8_t>{0x03, 0x6C, 0x80, 0x40, 0xC9, 0x40, 0xC9}));
    EXPECT_EQ(trie.nodePositions, (std::vector<uint32_t>{root, root + 7, root + 208, root + 409}));
    EXPECT_EQ(trie.nodeSize, 201u);
}

TEST(MvsIndexWriterTest, PackedNumberForms) {
    struct {
        uint32_t value;
        uint32_t minBytes;
        std::vector<uint8_t> bytes;
    } const cases[] = {
        {5, 1, {0x85}},
        {0x7F, 1, {0xFF}},
        {0x80, 1, {0x40, 0x80}},
        {0x102, 1, {0x41, 0x02}},
        {0x10100, 1, {0x21, 0x01, 0x00}},
        {0x200000, 1, {0x10, 0x20, 0x00, 0x00}},
        {0x10000000, 1, {0x00, 0x10, 0x00, 0x00, 0x00}},
        {0x10000, 5, {0x00, 0x00, 0x01, 0x00, 0x00}},
        {0x7FFFFFFF, 1, {0x00, 0x7F, 0xFF, 0xFF, 0xFF}},
        {5, 3, {0x20, 0x00, 0x05}},
    };
    for (const auto &c : cases) EXPECT_EQ(MvsPackedNumber(c.value, c.minBytes), c.bytes) << c.value;
}

class MvsIndexWriterFileTest : public KernelTest {};

TEST_F(MvsIndexWriterFileTest, FileHoldsTheIndexThenTheDateBlock) {
    TempDir dir;
    const std::string path = dir.Join("gbr.mvx");
    ASSERT_EQ(MvsGoldenWriter().Write(path, "01/02/2024"), KT_OK);
    const std::string file = ReadFileBytes(path);
    ASSERT_GT(file.size(), 419u);
    const std::vector<uint8_t> golden = MvsGoldenBytes();
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 419), golden);

    // The tail block begins right after the index and carries the Date.
    IniEnv env{};
    kt::ini::ResetEnv(&env);
    int handle = -1;
    ASSERT_EQ(KTFileOpen(nullptr, nullptr, path.c_str(), nullptr, 0, &handle), KT_OK);
    uint64_t start = 0;
    EXPECT_EQ(KTFileLoadIniEx(&env, nullptr, handle, &start), KT_OK);
    KTFileClose(handle);
    EXPECT_EQ(start, 419u);
    const std::string text(env.psText != nullptr ? env.psText : "", env.qwTextLength);
    EXPECT_NE(text.find("Date=01/02/2024"), std::string::npos) << text;
    KTIniCloseEx(&env);
}

}  // namespace
}  // namespace kt::test
