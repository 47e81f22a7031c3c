// Edge cases of the drill-down index decoders and damaged index bytes: every
// count, length and offset is checked before use and bad bytes give -1012,
// never a crash, a hang or an allocation sized by the damage.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drilldown/svi_internal.h"
#include "kt_sieve.h"
#include "kt_status_kernel.h"
#include "support/writers/bit_writer.h"
#include "support/kernel_fixture.h"

namespace {

using namespace kt::svi;

using EdgeBytes = std::vector<uint8_t>;

EdgeBytes EdgeConcat(std::initializer_list<EdgeBytes> parts) {
    EdgeBytes out;
    for (const EdgeBytes &part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}
EdgeBytes EdgeText(const std::string &text) { return {text.begin(), text.end()}; }

// A context over bytes in memory whose header fields the test sets itself.
SieveIndexContext EdgeContextOver(const EdgeBytes &bytes) {
    SieveIndexContext context;
    context.block.image = bytes.data();
    context.block.imageSize = bytes.size();
    return context;
}

class SviDecodeEdgeTest : public kt::test::KernelTest {};

TEST_F(SviDecodeEdgeTest, CompressedNumberForms) {
    struct {
        EdgeBytes bytes;
        uint64_t value;
    } const rows[] = {
        {{0x85}, 5},
        {{0x40, 0x00}, 128},
        {{0x7F, 0xFF}, 16511},
        {{0x20, 0x00, 0x00}, 16512},
        {{0x10, 0x00, 0x00, 0x00}, 2113664},
        {{0x1F, 0xFF, 0xFF, 0xFF}, 270549119},
        {{0x00, 0x00, 0x00, 0x00, 0x00}, 270549120},
        {{0x0F, 0x00, 0x00, 0x00, 0x00}, 270549120},
        // The widest form passes 32 bits.
        {{0x00, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFFull + 270549120},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.value);
        uint64_t position = 0, value = 0;
        ASSERT_EQ(BufferCOMPRESSED(row.bytes.data(), row.bytes.size(), &position, &value), KT_OK);
        EXPECT_EQ(value, row.value);
        EXPECT_EQ(position, row.bytes.size());
        // One byte short: -1012 and the position stays.
        position = 0;
        if (row.bytes.size() > 1) {
            EXPECT_EQ(BufferCOMPRESSED(row.bytes.data(), row.bytes.size() - 1, &position, &value), KT_ERR_READ_SEEK);
            EXPECT_EQ(position, 0u);
        }
    }
    uint64_t position = 1, value = 0;
    const uint8_t one = 0x81;
    EXPECT_EQ(BufferCOMPRESSED(&one, 1, &position, &value), KT_ERR_READ_SEEK);
}

TEST_F(SviDecodeEdgeTest, BitmapGapsAndMarks) {
    // Table of 10 entries, gaps 3, 2 and 100: entries 3 and 5.
    struct {
        EdgeBytes markBytes;
        uint8_t marks[2];
    } const rows[] = {
        {{0x01}, {1, 1}},
        {{0x02, 0x81, 0x85}, {0, 1}},
        {{0x00}, {0, 0}},
        {{0x07}, {0, 0}},
    };
    for (const auto &row : rows) {
        const EdgeBytes bytes = EdgeConcat({{0x83, 0x82, 0xE4}, row.markBytes});
        SieveIndexContext context = EdgeContextOver(bytes);
        context.header.counts[kSviStreet] = 10;
        BitmapSlot slot;
        ASSERT_EQ(DecodeBitmap(context, kSviStreet, 0, &slot), KT_OK);
        ASSERT_EQ(slot.entries.size(), 2u);
        EXPECT_EQ(slot.entries[0].entry, 3u);
        EXPECT_EQ(slot.entries[1].entry, 5u);
        EXPECT_EQ(slot.entries[0].mark, row.marks[0]);
        EXPECT_EQ(slot.entries[1].mark, row.marks[1]);
        EXPECT_GE(slot.entries.capacity(), kSviBitmapStartCapacity);
    }
}

TEST_F(SviDecodeEdgeTest, AbsentBitmapTouchesNoBytes) {
    SieveIndexContext context;  // no image, no file
    context.header.counts[kSviStreet] = 10;
    BitmapSlot slot;
    EXPECT_EQ(DecodeBitmap(context, kSviStreet, KT_SVI_NONE, &slot), KT_ERR_SIEVE_NO_BITMAP);
}

TEST_F(SviDecodeEdgeTest, ReadBitmapsSlotsPerStep) {
    // 13 empty bitmaps (end gap past the table, mark 1), 2 bytes each.
    EdgeBytes bytes;
    for (int i = 0; i < 13; ++i) bytes.insert(bytes.end(), {0xE4, 0x01});
    SieveIndexContext context = EdgeContextOver(bytes);
    context.header.counts[kSviStreet] = 10;
    context.header.counts[kSviOrganisation] = 10;
    SieveIndexContext *all[] = {&context};
    std::vector<BitmapWant> links(13);
    for (uint32_t i = 0; i < 13; ++i) links[i] = BitmapWant{&context, {2 * i, KT_SVI_NONE, KT_SVI_NONE}};

    EXPECT_EQ(ReadBitmaps(all, std::span(links).first(12), kSviStreet), KT_OK);
    EXPECT_EQ(context.activeCount, 12u);
    // The same twelve again come from the slots; a thirteenth does not fit.
    EXPECT_EQ(ReadBitmaps(all, std::span(links).first(12), kSviStreet), KT_OK);
    EXPECT_EQ(context.slotsEverUsed, 12u);
    EXPECT_EQ(ReadBitmaps(all, links, kSviStreet), KT_ERR_SIEVE_NO_FREE_SLOT);

    // No link with a bitmap of the kind; kind 3 takes the organisation one.
    const BitmapWant orgOnly[] = {{&context, {KT_SVI_NONE, 0, KT_SVI_NONE}}};
    EXPECT_EQ(ReadBitmaps(all, orgOnly, kSviStreet), KT_ERR_SIEVE_NO_BITMAP);
    EXPECT_EQ(ReadBitmaps(all, orgOnly, kSviStreetAndOrg), KT_OK);
    EXPECT_EQ(context.activeCount, 1u);
    // A damaged bitmap stops the step with -1012 and is not kept as decoded.
    const BitmapWant damaged[] = {{&context, {25, KT_SVI_NONE, KT_SVI_NONE}}};
    EXPECT_EQ(ReadBitmaps(all, damaged, kSviStreet), KT_ERR_READ_SEEK);
    EXPECT_EQ(ReadBitmaps(all, damaged, kSviStreet), KT_ERR_READ_SEEK);
}

TEST_F(SviDecodeEdgeTest, KeyNodeFrontCodingAndLastRecord) {
    // Shared counts 3, 2, 0: BLAST, BLACK, BLUE; bytes after the last
    // record are not read as records.
    const EdgeBytes bytes = EdgeConcat({{0x08, 0x03, 1, 0, 0, 0}, EdgeText("ST"),
                                        {0x09, 0x02, 2, 0, 0, 0}, EdgeText("ACK"),
                                        {0x0A, 0x80, 3, 0, 0, 0}, EdgeText("BLUE"),
                                        {0x07, 0x00, 4, 0, 0, 0}, EdgeText("X")});
    SieveIndexContext context = EdgeContextOver(bytes);
    context.header.capacity = 3;
    ASSERT_EQ(ReadKeyNode(&context, 0, 0), KT_OK);
    ASSERT_EQ(context.levels[0].count, 3u);
    EXPECT_STREQ(context.levels[0].records[0].text, "BLAST");
    EXPECT_STREQ(context.levels[0].records[1].text, "BLACK");
    EXPECT_STREQ(context.levels[0].records[2].text, "BLUE");

    char text[kSviKeyText];
    uint32_t extra = 0;
    bool hasExtra = false;
    // A single key without link references: BLAST again.
    const EdgeBytes keys = EdgeConcat({{0x04, 0x03}, EdgeText("ST"), {0x05, 0x02}, EdgeText("ACK"),
                                       {0x0A, 0x40, 9, 0, 0, 0}, EdgeText("BLUE")});
    SieveIndexContext keyContext = EdgeContextOver(keys);
    keyContext.header.capacity = 3;
    ASSERT_EQ(ReadSingleKey(keyContext, 0, text, &extra, &hasExtra), KT_OK);
    EXPECT_STREQ(text, "BLAST");
    ASSERT_EQ(ReadSingleKey(keyContext, 9, text, &extra, &hasExtra), KT_OK);
    EXPECT_STREQ(text, "BLUE");
    EXPECT_TRUE(hasExtra);
    EXPECT_EQ(extra, 9u);
}

// A single key's missing characters come from the first record behind it
// that shares fewer; records sharing at least as many give none, yet their
// heads are still checked: a damaged one, one past the block, or a chain
// that ends on one fails with -1012.
TEST_F(SviDecodeEdgeTest, SingleKeyPassesRecordsThatShareAtLeastTheMissing) {
    struct {
        const char *what;
        EdgeBytes bytes;
        StatusCode status;
        const char *text;
    } const rows[] = {
        // ST missing 3; records sharing 5 and 3 give nothing; BLUE gives BLU.
        {"two records passed", EdgeConcat({{0x04, 0x03}, EdgeText("ST"), {0x03, 0x05}, EdgeText("Z"),
                                           {0x03, 0x03}, EdgeText("Q"), {0x06, 0x80}, EdgeText("BLUE")}),
         KT_OK, "BLUST"},
        // Missing 4, then 2 (from the record sharing 2), then none.
        {"filled in two steps", EdgeConcat({{0x03, 0x04}, EdgeText("E"), {0x03, 0x04}, EdgeText("X"),
                                            {0x04, 0x02}, EdgeText("AK"), {0x04, 0x80}, EdgeText("BR")}),
         KT_OK, "BRAKE"},
        {"passed record shorter than its head", EdgeConcat({{0x04, 0x03}, EdgeText("ST"), {0x01, 0x05},
                                                            {0x06, 0x80}, EdgeText("BLUE")}),
         KT_ERR_READ_SEEK, ""},
        {"passed record of length 0", EdgeConcat({{0x04, 0x03}, EdgeText("ST"), {0x00, 0x05},
                                                  {0x06, 0x80}, EdgeText("BLUE")}),
         KT_ERR_READ_SEEK, ""},
        {"passed record past the block", EdgeConcat({{0x04, 0x03}, EdgeText("ST"), {0x09, 0x05}, EdgeText("Z")}),
         KT_ERR_READ_SEEK, ""},
        {"chain ends on a passed record", EdgeConcat({{0x04, 0x03}, EdgeText("ST"), {0x03, 0x83}, EdgeText("Z")}),
         KT_ERR_READ_SEEK, ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        SieveIndexContext context = EdgeContextOver(row.bytes);
        context.header.capacity = 5;
        char text[kSviKeyText];
        uint32_t extra = 77;
        bool hasExtra = true;
        ASSERT_EQ(ReadSingleKey(context, 0, text, &extra, &hasExtra), row.status);
        if (row.status != KT_OK) continue;
        EXPECT_STREQ(text, row.text);
        EXPECT_FALSE(hasExtra);
        EXPECT_EQ(extra, 0u);
    }
}

// A reader decodes the same nodes and keys search after search and keeps
// what it decoded: nodes and keys read again, in any order, give what the
// bytes hold (the texts the writer's records spell), and a read that failed
// fails again rather than giving what an earlier read left.
TEST_F(SviDecodeEdgeTest, NodesAndKeysReadAgainGiveTheirOwnBytes) {
    // Node A at 0 (BLAST, BLACK, BLUE, link references 1 to 3), node B at 27
    // (CAT, link reference 5), a damaged node at 36 (length 0).
    const EdgeBytes nodes = EdgeConcat({{0x08, 0x03, 1, 0, 0, 0}, EdgeText("ST"),
                                        {0x09, 0x02, 2, 0, 0, 0}, EdgeText("ACK"),
                                        {0x0A, 0x80, 3, 0, 0, 0}, EdgeText("BLUE"),
                                        {0x09, 0x80, 5, 0, 0, 0}, EdgeText("CAT"),
                                        {0x00, 0x80, 0, 0, 0, 0}});
    SieveIndexContext context = EdgeContextOver(nodes);
    context.header.capacity = 3;
    struct NodeRead {
        uint64_t offset;
        StatusCode status;
        std::vector<std::string> texts;
        std::vector<uint32_t> links;
    };
    const NodeRead a{0, KT_OK, {"BLAST", "BLACK", "BLUE"}, {1, 2, 3}};
    const NodeRead b{27, KT_OK, {"CAT"}, {5}};
    const NodeRead damaged{36, KT_ERR_READ_SEEK, {}, {}};
    for (const NodeRead *read : {&a, &a, &b, &a, &damaged, &a, &damaged, &damaged, &b}) {
        SCOPED_TRACE(read->offset);
        ASSERT_EQ(ReadKeyNode(&context, 0, read->offset), read->status);
        if (read->status != KT_OK) continue;
        const SviWalkLevel &level = context.levels[0];
        ASSERT_EQ(level.count, read->texts.size());
        EXPECT_FALSE(level.finished);
        for (uint32_t i = 0; i < level.count; ++i) {
            EXPECT_EQ(std::string(level.records[i].text), read->texts[i]);
            EXPECT_EQ(level.records[i].linkRef, read->links[i]);
        }
        // The walk marks a level finished; the next read starts it afresh.
        context.levels[0].finished = true;
    }

    // Keys: BLAST at 0 (a chain of three records), BLUE at 9 (extra 9),
    // CAT at 19; a chain at 24 that never completes.
    const EdgeBytes keys = EdgeConcat({{0x04, 0x03}, EdgeText("ST"), {0x05, 0x02}, EdgeText("ACK"),
                                       {0x0A, 0x40, 9, 0, 0, 0}, EdgeText("BLUE"), {0x05, 0x80}, EdgeText("CAT"),
                                       {0x03, 0x01}, EdgeText("A"), {0x03, 0x81}, EdgeText("B")});
    SieveIndexContext keyContext = EdgeContextOver(keys);
    keyContext.header.capacity = 3;
    struct KeyRead {
        uint64_t offset;
        StatusCode status;
        const char *text;
        bool hasExtra;
        uint32_t extra;
    };
    const KeyRead blast{0, KT_OK, "BLAST", false, 0};
    const KeyRead blue{9, KT_OK, "BLUE", true, 9};
    const KeyRead cat{19, KT_OK, "CAT", false, 0};
    const KeyRead broken{24, KT_ERR_READ_SEEK, "", false, 0};
    for (const KeyRead *read : {&blast, &blue, &blast, &cat, &broken, &blue, &broken, &cat, &blast}) {
        SCOPED_TRACE(read->offset);
        char text[kSviKeyText];
        std::memset(text, 'Z', sizeof text);
        uint32_t extra = 77;
        bool hasExtra = true;
        ASSERT_EQ(ReadSingleKey(keyContext, read->offset, text, &extra, &hasExtra), read->status);
        if (read->status != KT_OK) continue;
        EXPECT_STREQ(text, read->text);
        EXPECT_EQ(hasExtra, read->hasExtra);
        EXPECT_EQ(extra, read->extra);
    }
}

TEST_F(SviDecodeEdgeTest, DamagedKeyNodes) {
    struct {
        const char *what;
        EdgeBytes bytes;
    } const rows[] = {
        {"length 0", {0x00, 0x80, 0, 0, 0, 0, 'A'}},
        {"length shorter than its fields", {0x05, 0x80, 0, 0, 0, 0, 'A'}},
        {"extra value past the length", {0x08, 0xC0, 0, 0, 0, 0, 0, 0}},
        {"shared count past the following text", EdgeConcat({{0x07, 0x05, 0, 0, 0, 0, 'X'}, {0x08, 0x80, 0, 0, 0, 0, 'A', 'B'}})},
        {"last record shares", {0x07, 0x81, 0, 0, 0, 0, 'A'}},
        {"more records than F", EdgeConcat({{0x07, 0, 0, 0, 0, 0, 'A'}, {0x07, 0, 0, 0, 0, 0, 'B'},
                                            {0x07, 0, 0, 0, 0, 0, 'C'}, {0x07, 0x80, 0, 0, 0, 0, 'D'}})},
        {"record past the block", {0x0A, 0x80, 0, 0, 0, 0, 'A'}},
        {"no last record before the end", {0x07, 0x00, 0, 0, 0, 0, 'A'}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        SieveIndexContext context = EdgeContextOver(row.bytes);
        context.header.capacity = 3;
        EXPECT_EQ(ReadKeyNode(&context, 0, 0), KT_ERR_READ_SEEK);
    }
    // Single keys: a chain that never completes, one that shares too much.
    const EdgeBytes never = {0x03, 0x01, 'A', 0x03, 0x81, 'B'};
    const EdgeBytes tooMuch = {0x03, 0x04, 'A', 0x04, 0x00, 'B', 'C'};
    for (const EdgeBytes *bytes : {&never, &tooMuch}) {
        SieveIndexContext context = EdgeContextOver(*bytes);
        context.header.capacity = 3;
        char text[kSviKeyText];
        uint32_t extra = 0;
        bool hasExtra = false;
        EXPECT_EQ(ReadSingleKey(context, 0, text, &extra, &hasExtra), KT_ERR_READ_SEEK);
    }
}

// Records read through the file: one starts 960 bytes into the node and runs
// 255 bytes, past the first 1024 bytes; long texts are cut at 159.
TEST_F(SviDecodeEdgeTest, RecordsAcrossTheReadWindowFromFile) {
    EdgeBytes node;
    for (int i = 0; i < 4; ++i) {
        node.insert(node.end(), {240, static_cast<uint8_t>(i == 0 ? 10 : 0), static_cast<uint8_t>(i), 0, 0, 0});
        node.insert(node.end(), 234, static_cast<uint8_t>('A' + i));
    }
    node.insert(node.end(), {255, 0x80, 4, 0, 0, 0});
    node.insert(node.end(), 249, 'E');
    ASSERT_EQ(node.size(), 960u + 255u);
    const char *name = "svi_window_node.bin";
    {
        std::ofstream out(name, std::ios::binary);
        out.write(reinterpret_cast<const char *>(node.data()), node.size());
    }
    const int handle = ::open(name, O_RDONLY);
    ASSERT_GE(handle, 0);
    SieveIndexContext context;
    context.block.handle = handle;
    context.header.capacity = 5;
    const StatusCode status = ReadKeyNode(&context, 0, 0);
    ::close(handle);
    std::remove(name);
    ASSERT_EQ(status, KT_OK);
    ASSERT_EQ(context.levels[0].count, 5u);
    EXPECT_EQ(std::string(context.levels[0].records[4].text), std::string(159, 'E'));
    // 10 shared characters of B's text, then A's own bytes, cut at 159.
    EXPECT_EQ(std::string(context.levels[0].records[0].text), std::string(10, 'B') + std::string(149, 'A'));
    EXPECT_EQ(context.levels[0].records[3].linkRef, 3u);
}

TEST_F(SviDecodeEdgeTest, DamagedLinkInfo) {
    const EdgeBytes hugeLinks = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    const EdgeBytes hugeRefs = {0x81, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0};
    const EdgeBytes cutInReference = {0x81, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x82, 1, 0, 0, 0, 0x80, 2, 0};
    const EdgeBytes cutInOffset = {0x81, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 1, 0, 0, 0, 0x81, 2, 0};
    const EdgeBytes *rows[] = {&hugeLinks, &hugeRefs, &cutInReference, &cutInOffset};
    for (const EdgeBytes *bytes : rows) {
        SieveIndexContext context = EdgeContextOver(*bytes);
        StageOneKey key = {};
        StageLinkInfo *records = nullptr;
        uint32_t count = 0, capacity = 0;
        EXPECT_EQ(ReadLinkInfo(context, &key, &records, &count, &capacity), KT_ERR_READ_SEEK);
        EXPECT_LE(count, 1u);
        EXPECT_LE(capacity, 300u);  // grown by what was read, not by the damaged count
        DestroyStageLinkInfo(records, count);
    }
}

TEST_F(SviDecodeEdgeTest, DamagedHeaderAndTables) {
    auto header = [](auto edit) {
        EdgeBytes bytes(256, 0);
        edit(bytes);
        return bytes;
    };
    auto put32 = [](EdgeBytes &bytes, size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    struct {
        const char *what;
        EdgeBytes bytes;
        bool additional;
    } const rows[] = {
        {"short header", EdgeBytes(255, 0), false},
        {"tables past 32 bits", header([&](EdgeBytes &b) { put32(b, 32, 0xFFFFFFF0u), put32(b, 42, 10); }), false},
        {"depth past 64 levels", header([&](EdgeBytes &b) { b[36] = 3, b[38] = 65; }), false},
        {"depth without capacity", header([&](EdgeBytes &b) { b[38] = 1; }), false},
        {"scheme count past the block", header([&](EdgeBytes &b) { put32(b, 58, 200), put32(b, 200, 0xFFFFFFFFu); }), true},
        {"scheme area past the block", header([&](EdgeBytes &b) { put32(b, 58, 0xFFFFFFF0u); }), true},
        {"scheme code wider than 32 bits",
         header([&](EdgeBytes &b) { put32(b, 58, 200), put32(b, 200, 1), b[204] = 33; }), true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        SieveIndexContext context = EdgeContextOver(row.bytes);
        EXPECT_EQ(ReadIndexFields(&context, row.additional), KT_ERR_READ_SEEK);
    }
    // Table entries: past the count, and inside the count but past the block.
    EdgeBytes bytes = header([&](EdgeBytes &b) { put32(b, 32, 250), put32(b, 42, 2); });
    SieveIndexContext context = EdgeContextOver(bytes);
    ASSERT_EQ(ReadIndexFields(&context, false), KT_OK);
    uint32_t keyOffset = 0;
    uint64_t position = 0;
    EXPECT_EQ(ReadTableEntry(context, kSviStreet, 2, &keyOffset, &position), KT_ERR_READ_SEEK);
    EXPECT_EQ(ReadTableEntry(context, kSviOrganisation, 0, &keyOffset, &position), KT_ERR_READ_SEEK);
    EXPECT_EQ(ReadTableEntry(context, kSviStreet, 0, &keyOffset, &position), KT_ERR_READ_SEEK);
}

// Table entries read where they lie against the field-by-field decode of
// their bytes (kept here as the reference): seeded random entries of all
// three tables, with and without a relocation, up to the last entry of the
// image. A decode that takes the fields big-endian or swaps them is caught.
TEST_F(SviDecodeEdgeTest, TableEntriesMatchFieldDecode) {
    struct Decoded {
        uint32_t keyOffset;
        uint64_t position;
        bool operator==(const Decoded &) const = default;
    };
    // The reference: two little-endian 32-bit fields, byte by byte.
    auto reference = [](const uint8_t *entry, int64_t relocation) {
        uint32_t key = 0, stored = 0;
        for (int i = 0; i < 4; ++i) key |= uint32_t{entry[i]} << (8 * i);
        for (int i = 0; i < 4; ++i) stored |= uint32_t{entry[4 + i]} << (8 * i);
        return Decoded{key, static_cast<uint64_t>(static_cast<int64_t>(stored) + relocation)};
    };
    auto bigEndian = [](const uint8_t *entry, int64_t relocation) {
        uint32_t key = 0, stored = 0;
        for (int i = 0; i < 4; ++i) key = key << 8 | entry[i];
        for (int i = 0; i < 4; ++i) stored = stored << 8 | entry[4 + i];
        return Decoded{key, static_cast<uint64_t>(static_cast<int64_t>(stored) + relocation)};
    };
    auto swapped = [&reference](const uint8_t *entry, int64_t relocation) {
        const Decoded d = reference(entry, relocation);
        return Decoded{static_cast<uint32_t>(d.position - static_cast<uint64_t>(relocation)),
                       static_cast<uint64_t>(int64_t{d.keyOffset} + relocation)};
    };
    const uint32_t counts[3] = {37, 5, 11};
    const int64_t relocations[] = {0, 1000, -1000, int64_t{1} << 40};
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        uint64_t state = seed * 0x9E3779B97F4A7C15ull;
        auto next = [&state] {
            state ^= state << 13, state ^= state >> 7, state ^= state << 17;
            return static_cast<uint8_t>(state >> 24);
        };
        EdgeBytes bytes(kSviHeaderSize, 0);
        bytes[kSviFieldStreetTable + 1] = 0x01;  // tables at 256, the image ends with them
        for (uint32_t kind = 0; kind < 3; ++kind) {
            bytes[kSviFieldStreetCount + 4 * kind] = static_cast<uint8_t>(counts[kind]);
        }
        for (uint32_t i = 0; i < 8 * (counts[0] + counts[1] + counts[2]); ++i) bytes.push_back(next());
        for (const int64_t relocation : relocations) {
            SieveIndexContext context = EdgeContextOver(bytes);
            ASSERT_EQ(ReadIndexFields(&context, false), KT_OK);
            context.relocation = relocation;
            bool bigEndianCaught = false, swappedCaught = false;
            for (uint32_t kind = 0; kind < 3; ++kind) {
                for (uint32_t n = 0; n < counts[kind]; ++n) {
                    const uint8_t *entry = bytes.data() + context.header.tables[kind] + 8 * n;
                    Decoded read{};
                    ASSERT_EQ(ReadTableEntry(context, kind, n, &read.keyOffset, &read.position), KT_OK);
                    const Decoded want = reference(entry, relocation);
                    EXPECT_EQ(read, want) << "kind " << kind << " entry " << n;
                    bigEndianCaught = bigEndianCaught || !(bigEndian(entry, relocation) == want);
                    swappedCaught = swappedCaught || !(swapped(entry, relocation) == want);
                }
            }
            // The random entries tell the broken decodes from the right one.
            EXPECT_TRUE(bigEndianCaught);
            EXPECT_TRUE(swappedCaught);
            uint32_t keyOffset = 0;
            uint64_t position = 0;
            EXPECT_EQ(ReadTableEntry(context, kSviPoBox, counts[2], &keyOffset, &position), KT_ERR_READ_SEEK);
        }
    }
}

TEST_F(SviDecodeEdgeTest, ExtensionChildLoopEnds) {
    // Schemes: main {1, 1, 32 extra bits, 0}, additional {1, 0, 8, 0}; the
    // root's only pair (0, bit 31) names the root itself as its child.
    EdgeBytes bytes(256, 0);
    bytes[58] = 0x00, bytes[59] = 0x01;  // area at 256
    const EdgeBytes tables = {1, 0, 0, 0, 1, 1, 0, 0, 0, 32, 0, 0, 0, 0, 0, 0, 0,
                              1, 0, 0, 0, 1, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0};
    bytes.insert(bytes.end(), tables.begin(), tables.end());
    kt::test::BitWriter bits;
    bits.PutCode("0", 0, 8);
    bits.PutCode("1", KT_SVI_DIRECT_MARK, 32);
    bits.Put(static_cast<uint32_t>(tables.size()), 32);
    bytes.insert(bytes.end(), bits.Bytes().begin(), bits.Bytes().end());
    SieveIndexContext context = EdgeContextOver(bytes);
    ASSERT_EQ(ReadIndexFields(&context, true), KT_OK);
    ASSERT_EQ(context.extensionRoot, tables.size());
    uint32_t answer = 0;
    EXPECT_EQ(SearchExtensionIndex(&context, 5, &answer), KT_ERR_READ_SEEK);

    // Codes of length 0 give deltas from no bits: a pair that would repeat
    // without end is damage, not a long walk.
    EdgeBytes empty(256, 0);
    empty[58] = 0x00, empty[59] = 0x01;
    const EdgeBytes zeroWidth = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0,
                                 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    empty.insert(empty.end(), zeroWidth.begin(), zeroWidth.end());
    SieveIndexContext zeroContext = EdgeContextOver(empty);
    ASSERT_EQ(ReadIndexFields(&zeroContext, true), KT_OK);
    EXPECT_EQ(SearchExtensionIndex(&zeroContext, 0xFFFFFFF0u, &answer), KT_ERR_READ_SEEK);
}

TEST_F(SviDecodeEdgeTest, StringsAlikeClasses) {
    struct {
        const char *text, *key;
        int sign;
        uint32_t exact;
    } const rows[] = {
        {"ST", "STREET", 0, 0},
        {"STREET", "STREET", 0, 1},
        {"st-john", "ST JOHN", 0, 1},
        {"ST JOHN", "STJOHN", 0, 1},
        {"\xC9VE", "EVE", 0, 1},        // accented capital E
        {"\xE6", "\xC6", 0, 1},          // ae ligatures share a class
        {"", "ANY", 0, 0},
        {"B", "A", 1, 0},
        {"A", "B", -1, 0},
        {"ABC", "AB", 1, 0},
        {"9", "A", -1, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.text) + " / " + row.key);
        uint32_t exact = 7;
        const int result = StringsAlike(row.text, row.key, &exact);
        EXPECT_EQ((result > 0) - (result < 0), row.sign);
        EXPECT_EQ(exact, row.exact);
    }
    EXPECT_EQ(StringsAlike("A", "A", nullptr), 0);
}

}  // namespace
