// The fixture writer against bytes worked out by hand from the format, and
// the writer's own promises (entry references by index size, prefix groups,
// the boundary).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datastore/words/store_dictionary.h"
#include "support/writers/dictionary_writer.h"
#include "support/kernel_fixture.h"

namespace {

using kt::store::ReadDict;
using kt::test::DictionaryWriter;
using kt::test::LoadedDictionary;

std::vector<uint8_t> ByteList(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values) out.push_back(static_cast<uint8_t>(v));
    return out;
}

void Append(std::vector<uint8_t> &out, const std::vector<uint8_t> &more) { out.insert(out.end(), more.begin(), more.end()); }

void AppendText(std::vector<uint8_t> &out, const std::string &text) { out.insert(out.end(), text.begin(), text.end()); }

// The golden dictionary:
//   AddWord("ROAD")                            entry 0
//   AddPrefixGroup({"MILTON","MILL","MILLER"}) entries 1, 2, 3
//   AddWord("\x01" "12")                       entry 4
//   two aliases of ROAD for (street 3, level 1, tag 0), tree size 1000.
DictionaryWriter GoldenWriter() {
    DictionaryWriter writer;
    writer.SetTreeSize(1000);
    writer.AddWord("ROAD");
    writer.AddPrefixGroup({"MILTON", "MILL", "MILLER"});
    writer.AddWord("\x01"
                   "12");
    writer.AddAlias(3, 1, 0, "ROAD", 0x3, "RD");
    writer.AddAlias(3, 1, 0, "ROAD", 0x10, "RO");
    return writer;
}

// Worked out by hand:
// Records (2-byte headers: the boundary is 256, below every record):
//   256 ROAD      06 80 'ROAD'       length 6, prefix 0, last
//   Group sorted MILL < MILLER < MILTON; shared lengths MILLER/MILL 4,
//   MILTON/MILLER 3; written backwards:
//   262 MILTON    05 03 'TON'        prefix 3
//   267 MILLER    04 04 'ER'         prefix 4
//   271 MILL      06 80 'MILL'       prefix 0, last (ends the group)
//   277 \1 12     05 80 01 '12'
//   word records end at 282 = 0x11A.
// Index (entries in the order the words were given), value ^ 0x6D2B79F5:
//   0x100 -> 0x6D2B78F5, 0x106 -> 0x6D2B78F3, 0x10F -> 0x6D2B78FA,
//   0x10B -> 0x6D2B78FE, 0x115 -> 0x6D2B78E0; index ends at 302 = 0x12E.
// Alias texts: A1 = "030100ROAD" 05 "00000003RD" (21 bytes),
//              A2 = "030100ROAD" 05 "00000010RO"; A1 < A2 ('0' < '1').
//   One node, largest first: A2 with prefix 17 (shared with A1) and text
//   "10RO": 06 11 '10RO'; A1 last, prefix 0: 17 80 + 21 bytes.
//   Area: format 0, skipped 0, 29 data bytes, depth 1, largest 2 = 45 bytes;
//   starts at 302, block size 347 = 0x15B.
// Header: 0: 5B 01 00 00, 4: 00 01 00 00, 12: 1A 01 00 00, 16: 2E 01 00 00,
//   54: E8 03 00 00, 62: 2E 01 00 00, every other byte 0.
std::vector<uint8_t> GoldenBytes() {
    std::vector<uint8_t> out(256, 0);
    auto put = [&out](size_t at, std::vector<uint8_t> bytes) { std::copy(bytes.begin(), bytes.end(), out.begin() + at); };
    put(0, ByteList({0x5B, 0x01, 0x00, 0x00}));
    put(4, ByteList({0x00, 0x01, 0x00, 0x00}));
    put(12, ByteList({0x1A, 0x01, 0x00, 0x00}));
    put(16, ByteList({0x2E, 0x01, 0x00, 0x00}));
    put(54, ByteList({0xE8, 0x03, 0x00, 0x00}));
    put(62, ByteList({0x2E, 0x01, 0x00, 0x00}));
    Append(out, ByteList({0x06, 0x80, 'R', 'O', 'A', 'D'}));
    Append(out, ByteList({0x05, 0x03, 'T', 'O', 'N'}));
    Append(out, ByteList({0x04, 0x04, 'E', 'R'}));
    Append(out, ByteList({0x06, 0x80, 'M', 'I', 'L', 'L'}));
    Append(out, ByteList({0x05, 0x80, 0x01, '1', '2'}));
    Append(out, ByteList({0xF5, 0x78, 0x2B, 0x6D, 0xF3, 0x78, 0x2B, 0x6D, 0xFA, 0x78, 0x2B, 0x6D, 0xFE, 0x78, 0x2B, 0x6D,
                       0xE0, 0x78, 0x2B, 0x6D}));
    Append(out, ByteList({0, 0, 0, 0, 0, 0, 0, 0}));
    Append(out, ByteList({0x06, 0x11}));
    AppendText(out, "10RO");
    Append(out, ByteList({0x17, 0x80}));
    AppendText(out, "030100ROAD\x05"
                    "00000003RD");
    Append(out, ByteList({1, 0, 0, 0, 2, 0, 0, 0}));
    return out;
}

class DictionaryWriterTest : public kt::test::KernelTest {};

TEST_F(DictionaryWriterTest, GoldenBytesMatchTheHandDerivation) {
    const std::vector<uint8_t> built = GoldenWriter().Build();
    const std::vector<uint8_t> expected = GoldenBytes();
    ASSERT_EQ(built.size(), expected.size());
    for (size_t i = 0; i < built.size(); ++i) EXPECT_EQ(built[i], expected[i]) << "byte " << i;
}

TEST_F(DictionaryWriterTest, GoldenReadsBack) {
    DictionaryWriter writer = GoldenWriter();
    LoadedDictionary dict(writer.Build(), LoadedDictionary::Mode::kImageWhole);
    ASSERT_EQ(dict.status(), KT_OK);
    const char *expected[] = {"ROAD", "MILTON", "MILL", "MILLER", "12"};
    for (uint32_t entry = 0; entry < 5; ++entry) {
        char word[64];
        const kt::test::WordRef ref = writer.RefFor(entry);
        EXPECT_EQ(ref.kind, 0u);
        EXPECT_EQ(ReadDict(ref.payload, ref.kind, word, sizeof word, &dict.table()), KT_OK);
        EXPECT_STREQ(word, expected[entry]);
        const kt::test::WordRef direct = writer.DirectRef(entry);
        EXPECT_EQ(ReadDict(direct.payload, direct.kind, word, sizeof word, &dict.table()), KT_OK);
        EXPECT_STREQ(word, expected[entry]);
    }
    EXPECT_EQ(dict.table().qwTreeSize, 1000u);
    EXPECT_EQ(dict.table().qwAliasSize, 45u);
}

TEST_F(DictionaryWriterTest, SameWordAgainKeepsItsEntry) {
    DictionaryWriter writer;
    EXPECT_EQ(writer.AddWord("A"), 0u);
    EXPECT_EQ(writer.AddWord("B"), 1u);
    EXPECT_EQ(writer.AddWord("A"), 0u);
    const std::vector<uint32_t> group = writer.AddPrefixGroup({"BC", "B", "BD"});
    EXPECT_EQ(group, (std::vector<uint32_t>{2, 1, 3}));
    EXPECT_EQ(writer.EntryCount(), 4u);
}

// Entry references follow the final index size: short codes for the first
// 512, 1024 or 2048 entries, long codes behind them.
TEST_F(DictionaryWriterTest, RefForFollowsTheEntryRow) {
    struct Case {
        uint32_t entries;
        uint32_t row;
        uint32_t shortCount;
    } cases[] = {{600, 0, 512}, {66048, 0, 512}, {66049, 2, 1024}, {132096, 2, 1024}, {132097, 4, 2048}};
    for (const Case &c : cases) {
        DictionaryWriter writer;
        writer.AddWord("W");
        writer.PadIndexTo(c.entries);
        EXPECT_EQ(writer.EntryRow(), c.row) << c.entries;
        EXPECT_EQ(writer.RefFor(c.shortCount - 1).kind, c.row);
        EXPECT_EQ(writer.RefFor(c.shortCount - 1).payload, c.shortCount - 1);
        EXPECT_EQ(writer.RefFor(c.shortCount).kind, c.row + 1);
        EXPECT_EQ(writer.RefFor(c.shortCount).payload, 0u);
        EXPECT_EQ(writer.RefFor(c.entries - 1).payload, c.entries - 1 - c.shortCount);
    }
}

// A group that would reach across the boundary starts at the boundary, so
// that every word of it is read with the same record headers.
TEST_F(DictionaryWriterTest, PrefixGroupDoesNotStraddleTheBoundary) {
    DictionaryWriter writer;
    writer.SetBoundary(270);
    const uint32_t first = writer.AddWord("FIRST");  // 256, 6-byte header
    const std::vector<uint32_t> group = writer.AddPrefixGroup({"GROUPAAAA", "GROUPBBBB", "GROUPCCCC"});
    EXPECT_EQ(writer.RecordOffset(first), 256u);
    for (uint32_t entry : group) EXPECT_GE(writer.RecordOffset(entry), 270u);
    LoadedDictionary dict(writer.Build(), LoadedDictionary::Mode::kFile);
    ASSERT_EQ(dict.status(), KT_OK);
    const char *expected[] = {"FIRST", "GROUPAAAA", "GROUPBBBB", "GROUPCCCC"};
    for (uint32_t entry = 0; entry < 4; ++entry) {
        char word[32];
        ASSERT_EQ(ReadDict(entry, 0, word, sizeof word, &dict.table()), KT_OK);
        EXPECT_STREQ(word, expected[entry]);
    }
}

TEST_F(DictionaryWriterTest, ExplicitHeaderFieldsWin) {
    DictionaryWriter writer;
    writer.AddWord("A");
    writer.SetHeaderU32(16, 7);
    writer.SetHeaderU16(36, 0x1234);
    const std::vector<uint8_t> bytes = writer.Build();
    EXPECT_EQ(bytes[16], 7);
    EXPECT_EQ(bytes[17], 0);
    EXPECT_EQ(bytes[36], 0x34);
    EXPECT_EQ(bytes[37], 0x12);
}

}  // namespace
