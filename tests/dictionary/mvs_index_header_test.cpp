// The index header as an open reads it: the golden index read back, a
// header that ends after its sections, the cached trie levels, the data
// area caches, the qualifier trie decoded whole, and damaged lengths,
// counts and offsets refused before anything is allocated for them.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "dictionary/index/mvs_internal.h"
#include "dictionary/index/mvs_seam.h"
#include "kt_status_kernel.h"
#include "support/memory_fixture.h"
#include "support/writers/mvs_index_writer.h"
#include "tests/dictionary/mvs_entry_fixture.h"

namespace {

using kt::mvs::Dictionary;
using kt::mvs::IndexRecord;
using kt::test::MvsDictionarySpec;
using kt::test::MvsEntryTest;
using kt::test::MvsIndexImage;
using kt::test::MvsIndexWriter;

// The golden's records in area 3, in order: AB, ABC, AC, B.
const std::vector<uint8_t> kGoldenArea3 = {0x01, 0x58, 0x82, 0xE4, 0x94, 0x40, 0xC8, 0x85, 0x01, 0x99, 0x81, 0x41,
                                           0xF4, 0x8D, 0x01, 0x18, 0x81, 0x87, 0x01, 0x18, 0x81, 0x21, 0x01, 0x00};

// The golden with a qualifier trie and three qualifiers.
MvsIndexWriter HeaderQualifierWriter() {
    // Starts from the golden index, so the word trie and records stay the same and only the
    // qualifier parts differ.
    MvsIndexWriter writer = kt::test::MvsGoldenWriter();
    MvsDictionarySpec &dictionary = writer.Dictionary(0);
    dictionary.hasQualifiers = true;
    kt::test::MvsMapRange(dictionary.qualifierMap, 'A', 'Z', 'A');
    // The payload is a number into the qualifier list below: N and NTH both carry 0, where the two
    // NORTH entries begin, and ST carries 2, the SAINT entry. No data record belongs to these
    // words, hence -1.
    dictionary.qualifierTrie.words = {{"N", -1, kt::test::MvsU32(0)}, {"NTH", -1, kt::test::MvsU32(0)},
                                      {"ST", -1, kt::test::MvsU32(2)}};
    dictionary.qualifiers = {{"NORTH", "N", 0x01}, {"NORTH", "NTH", 0x02}, {"SAINT", "ST MARYS", 0x04}};
    return writer;
}

// One dictionary whose trie has a node per character: as many levels as
// its longest word has characters, plus the root.
MvsIndexWriter HeaderDeepWriter() {
    MvsIndexWriter writer;
    // The three words share one record; the tests with this index look at the trie, not at the
    // data.
    const int record = writer.AddRecord(3, {0x01, 0x18, 0x81, 0x87});
    MvsDictionarySpec dictionary;
    dictionary.objectCodes = {3};
    kt::test::MvsMapRange(dictionary.map, 'A', 'C', 'A');
    // ABCABC has six characters, so with the root the trie gets seven levels, enough to tell a
    // partly cached trie from a whole one.
    dictionary.trie.words = {{"ABCABC", record, {}}, {"B", record, {}}, {"CA", record, {}}};
    dictionary.trie.maxChain = 1;
    // Level 1 and item 2 differ from the golden's 0 and 0, so GoldenReadBack can tell which index
    // an OLT entry came from.
    dictionary.olt = {{3, 1, 2}};
    writer.AddDictionary(std::move(dictionary));
    return writer;
}

// The golden with one data-record index section of one block.
MvsIndexWriter HeaderSectionWriter() {
    MvsIndexWriter writer = kt::test::MvsGoldenWriter();
    // Positions are given as a record number and an offset: the section starts at record 0,
    // continues 4 bytes into it, and its block lies at record 1 with first value 7 and 3 values.
    // The key byte 0x45 is read back as 0x05.
    writer.AddSection({0x45, {0, 0}, {0, 4}, {{{1, 0}, 7, 3}}});
    return writer;
}

// Adds nothing to the shared fixture; it groups the tests that open an intact header.
class MvsHeaderTest : public MvsEntryTest {};

// Opens two indexes in one instance, so that the fields of the golden are checked along with the
// way dictionaries of several indexes are numbered and chained.
TEST_F(MvsHeaderTest, GoldenReadBack) {
    WriteIndex("golden.mvx", kt::test::MvsGoldenWriter());
    WriteIndex("second.mvx", HeaderDeepWriter());
    MVSInstance *instance = nullptr;
    MvsIndexSpec golden{"golden.mvx"};
    // Requests a cache for area 3, the one golden area that holds records.
    golden.areaCache = {3};
    ASSERT_EQ(Open({golden, {"second.mvx"}}, &instance), KT_OK);
    ASSERT_NE(instance, nullptr);

    const IndexRecord &index = instance->indexes[0];
    EXPECT_EQ(index.dictionaryCount, 1u);
    EXPECT_EQ(index.dataBase, 395u);
    EXPECT_EQ(index.largestRecord, 8u);
    EXPECT_EQ(index.sectionCount, 0u);
    // Without sections there is nothing to read through this buffer, so none is allocated even
    // though the index has no image.
    EXPECT_EQ(index.recordIndexBuffer, nullptr);
    // The ends are cumulative offsets from the data base: an area runs from the end before it to
    // its own. Area 3 is therefore 0 to 24, and the others have no length.
    const std::array<uint32_t, 12> ends = {0, 0, 0, 24, 24, 24, 24, 24, 24, 24, 24, 24};
    EXPECT_TRUE(std::equal(ends.begin(), ends.end(), index.areaEnd));
    for (uint32_t k = 0; k < KT_MVS_DATA_AREAS; ++k) EXPECT_EQ(index.areaCache[k] != nullptr, k == 3) << k;
    ASSERT_NE(index.areaCache[3], nullptr);
    EXPECT_EQ(std::vector<uint8_t>(index.areaCache[3], index.areaCache[3] + 24), kGoldenArea3);
    // The records of both indexes are small, so the instance's single record buffer has its
    // minimum length.
    EXPECT_EQ(instance->recordBufferLength, kt::mvs::kMinRecordBuffer);
    EXPECT_NE(instance->recordBuffer, nullptr);

    const Dictionary *dict = instance->dictionaries;
    ASSERT_NE(dict, nullptr);
    EXPECT_EQ(dict->indexNumber, 0u);
    EXPECT_EQ(dict->dictionaryNumber, 0u);
    EXPECT_EQ(dict->flags, 0u);
    ASSERT_EQ(dict->oltCount, 1u);
    EXPECT_EQ(dict->olt[0].object, 3u);
    EXPECT_EQ(dict->olt[0].level, 0u);
    EXPECT_EQ(dict->olt[0].item, 0u);
    EXPECT_EQ(dict->templateCount, 0u);
    EXPECT_EQ(dict->qualifierTrie, nullptr);
    EXPECT_EQ(dict->preprocessingCount, 0u);
    EXPECT_EQ(dict->wordMap.alphabetSize, 4u);
    // Four symbols need two bits, 2 * 2 = 4.
    EXPECT_EQ(dict->wordMap.bits, 2u);
    // The map folds case and turns the hyphen into a blank, so different spellings of a word reach
    // the trie in the same form.
    EXPECT_EQ(dict->wordMap.map[static_cast<uint8_t>('b')], 'B');
    EXPECT_EQ(dict->wordMap.map[static_cast<uint8_t>('-')], ' ');
    EXPECT_EQ(dict->levelCount, 3u);
    EXPECT_EQ(dict->wordTrie.start, 366u);
    // The trie lies directly before the data: 395 is also the data base checked above.
    EXPECT_EQ(dict->wordTrie.end, 395u);
    EXPECT_EQ(dict->wordTrie.limit, 366u);  // no cache mode: nothing cached
    EXPECT_EQ(dict->wordTrie.nodeSize, 11u);
    EXPECT_EQ(dict->wordTrie.payloadLength, 4u);
    // The trie refers to the index's file object and has none of its own, so the file must stay
    // open as long as the dictionary is used.
    EXPECT_EQ(dict->wordTrie.file, index.file);

    // The second index's dictionary follows, numbered within its index.
    const Dictionary *next = dict->next;
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->indexNumber, 1u);
    EXPECT_EQ(next->dictionaryNumber, 0u);
    EXPECT_EQ(next->wordTrie.file, instance->indexes[1].file);
    ASSERT_EQ(next->oltCount, 1u);
    EXPECT_EQ(next->olt[0].level, 1u);
    EXPECT_EQ(next->olt[0].item, 2u);
    // The chain ends after the last dictionary of the last index; a walk over the dictionaries
    // relies on this null.
    EXPECT_EQ(next->next, nullptr);
    Close(instance);
}

// A header may stop before the area ends and the OLT. Such an index must still open, with defaults
// in place of what it does not have.
TEST_F(MvsHeaderTest, HeaderEndingAfterSectionsHasEmptyAreas) {
    MvsIndexWriter writer = kt::test::MvsGoldenWriter();
    writer.OmitAreaEnds();
    WriteIndex("short.mvx", writer);
    MvsIndexSpec spec{"short.mvx"};
    // Caches are requested for the first, a middle and the last area. As the areas are empty, the
    // requests must be ignored and not fail.
    spec.areaCache = {0, 3, 11};
    MVSInstance *instance = OpenOne(spec);
    ASSERT_NE(instance, nullptr);
    for (uint32_t k = 0; k < KT_MVS_DATA_AREAS; ++k) {
        EXPECT_EQ(instance->indexes[0].areaEnd[k], 0u) << k;
        EXPECT_EQ(instance->indexes[0].areaCache[k], nullptr) << k;
    }
    const Dictionary *dict = instance->dictionaries;
    ASSERT_EQ(dict->oltCount, 1u);
    // With no OLT in the header the dictionary still gets one entry, for object 3, whose level and
    // item are both 255 in place of the golden's 0 and 0.
    EXPECT_EQ(dict->olt[0].object, 3u);
    EXPECT_EQ(dict->olt[0].level, 255u);
    EXPECT_EQ(dict->olt[0].item, 255u);
    Close(instance);
}

// Checks how many levels, counted from the root, are held in memory for each mode, and that the
// levels given in the descriptor take precedence over the mode.
TEST_F(MvsHeaderTest, CachedLevels) {
    const MvsIndexImage image = HeaderDeepWriter().Build();
    WriteIndexBytes("deep.mvx", image.bytes);
    const kt::test::MvsTrieLayout &trie = image.layout.dictionaries[0].trie;
    const uint32_t levels = static_cast<uint32_t>(trie.levelSizes.size());
    // More than four levels are needed so that caching two, three or all of them gives different
    // sizes.
    ASSERT_GT(levels, 4u);
    struct Case {
        const char *name;
        uint64_t flags;
        std::vector<uint32_t> cacheLevels;
        uint32_t cached;
    };
    // The some mode caches 3 levels and wins when it is combined with the all mode. A given level
    // count overrides either one: 2 gives two levels, 0 gives none, and a count above the trie is
    // cut to the levels there are. With an image the mode caches nothing, but a given count is
    // still honoured.
    const Case cases[] = {
        {"no mode", 0, {}, 0},
        {"some", KT_MVS_INDEX_CACHE_SOME, {}, 3},
        {"all", KT_MVS_INDEX_CACHE_ALL, {}, levels},
        {"some and all", KT_MVS_INDEX_CACHE_SOME | KT_MVS_INDEX_CACHE_ALL, {}, 3},
        {"none", KT_MVS_INDEX_CACHE_NONE, {}, 0},
        {"in memory", KT_MVS_INDEX_IN_MEMORY | KT_MVS_INDEX_CACHE_ALL, {}, 0},
        {"level 0xFFFF", KT_MVS_INDEX_CACHE_SOME, {KT_MVS_CACHE_ALL_LEVELS}, levels},
        {"level 2", KT_MVS_INDEX_CACHE_ALL, {2}, 2},
        {"level 0", KT_MVS_INDEX_CACHE_ALL, {0}, 0},
        {"level above the trie", 0, {levels + 5}, levels},
        {"level 0xFFFE", 0, {0xFFFE}, levels},
        {"level 2 in memory", KT_MVS_INDEX_IN_MEMORY, {2}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MVSInstance *instance = OpenOne({"deep.mvx", c.flags, c.cacheLevels});
        ASSERT_NE(instance, nullptr);
        // The cached levels lie one after another from the start of the trie, so limit is the
        // start plus their sizes. For two levels that is start + size 0 + size 1; with none cached
        // it equals start.
        uint64_t size = 0;
        for (uint32_t level = 0; level < c.cached; ++level) size += trie.levelSizes[level];
        const kt::mvs::Trie &opened = instance->dictionaries->wordTrie;
        EXPECT_EQ(opened.start, trie.start);
        EXPECT_EQ(opened.end, trie.end);
        EXPECT_EQ(opened.limit, trie.start + size);
        // Without cached levels there must be no buffer at all, not one of length 0.
        EXPECT_EQ(opened.nodeCache != nullptr, c.cached != 0);
        Close(instance);
    }
}

// With an image the records are already in memory, so a requested area cache is skipped; through a
// handle it is allocated for a non-empty area.
TEST_F(MvsHeaderTest, DataAreaCachesOnlyWithoutImage) {
    WriteIndex("golden.mvx", kt::test::MvsGoldenWriter());
    for (uint64_t flags : {uint64_t{0}, uint64_t{KT_MVS_INDEX_IN_MEMORY}}) {
        SCOPED_TRACE(flags);
        MvsIndexSpec spec{"golden.mvx", flags};
        spec.areaCache = {2, 3, 4};
        MVSInstance *instance = OpenOne(spec);
        ASSERT_NE(instance, nullptr);
        // Areas 2 and 4 are empty: nothing to hold.
        for (uint32_t k = 0; k < KT_MVS_DATA_AREAS; ++k) {
            EXPECT_EQ(instance->indexes[0].areaCache[k] != nullptr, k == 3 && flags == 0) << k;
        }
        Close(instance);
    }
}

// The qualifier trie is held decoded in full, in contrast to the word trie, whose nodes are cached
// by level or read from the file.
TEST_F(MvsHeaderTest, QualifierTrieIsDecodedWhole) {
    const MvsIndexImage image = HeaderQualifierWriter().Build();
    WriteIndexBytes("qualifiers.mvx", image.bytes);
    MVSInstance *instance = OpenOne({"qualifiers.mvx"});
    ASSERT_NE(instance, nullptr);
    const Dictionary *dict = instance->dictionaries;
    ASSERT_NE(dict->qualifierTrie, nullptr);
    const kt::mvs::Trie &trie = *dict->qualifierTrie;
    // Positions and node count come from the layout reported by the writer, so the test need not
    // be changed when the writer moves the trie.
    const kt::test::MvsTrieLayout &layout = image.layout.dictionaries[0].qualifierTrie;
    EXPECT_EQ(trie.start, layout.start);
    EXPECT_EQ(trie.end, layout.end);
    EXPECT_EQ(trie.payloadLength, 4u);
    EXPECT_NE(trie.decoded, nullptr);
    EXPECT_EQ(trie.decodedCount, layout.nodeCount);
    // The trie points at the map inside its own dictionary record, so that record must not be
    // moved or copied after the open.
    EXPECT_EQ(trie.characters, &dict->qualifierMap);
    EXPECT_EQ(dict->qualifierMap.alphabetSize, 27u);  // byte 0 and A-Z
    struct Expected {
        const char *standard;
        const char *input;
        uint8_t flags;
    };
    // The flags come back as written except for the third: 0x04 is read as 0x84, with bit 0x80
    // added. It is the one entry whose input has more than one word, ST MARYS.
    const Expected expected[] = {{"NORTH", "N", 0x01}, {"NORTH", "NTH", 0x02}, {"SAINT", "ST MARYS", 0x84}};
    ASSERT_EQ(dict->qualifierCount, 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_STREQ(dict->qualifiers[i].standard, expected[i].standard);
        EXPECT_STREQ(dict->qualifiers[i].input, expected[i].input);
        EXPECT_EQ(dict->qualifiers[i].flags, expected[i].flags);
    }
    // The word trie keeps its own map.
    EXPECT_EQ(dict->wordMap.alphabetSize, 4u);
    EXPECT_EQ(dict->wordTrie.start, image.layout.dictionaries[0].trie.start);
    Close(instance);
}

// Opens the same index through a handle and as an image. The decoded sections must be equal in
// both; only the buffer for reading the blocks differs.
TEST_F(MvsHeaderTest, SectionsAndTheirIndexBuffer) {
    const MvsIndexImage image = HeaderSectionWriter().Build();
    WriteIndexBytes("sections.mvx", image.bytes);
    for (uint64_t flags : {uint64_t{0}, uint64_t{KT_MVS_INDEX_IN_MEMORY}}) {
        SCOPED_TRACE(flags);
        MVSInstance *instance = OpenOne({"sections.mvx", flags});
        ASSERT_NE(instance, nullptr);
        const IndexRecord &index = instance->indexes[0];
        ASSERT_EQ(index.sectionCount, 1u);
        // The writer was given 0x45; bit 0x40 is not part of the key that is kept.
        EXPECT_EQ(index.sections[0].key, 0x05u);
        // Sections hold absolute positions: the writer's record numbers have been turned into
        // places in the file, here the start of record 0 and a point 4 bytes further on.
        EXPECT_EQ(index.sections[0].recordPosition, image.layout.recordPositions[0]);
        EXPECT_EQ(index.sections[0].continuation, image.layout.recordPositions[0] + 4);
        ASSERT_EQ(index.sections[0].blockCount, 1u);
        EXPECT_EQ(index.sections[0].blocks[0].position, image.layout.recordPositions[1]);
        EXPECT_EQ(index.sections[0].blocks[0].firstValue, 7u);
        EXPECT_EQ(index.sections[0].blocks[0].valueCount, 3u);
        // The largest count over the blocks, here the 3 of the only one.
        EXPECT_EQ(index.largestBlockValues, 3u);
        // Through a handle the blocks have to be read into a buffer; an image serves them in
        // place.
        EXPECT_EQ(index.recordIndexBuffer != nullptr, flags == 0);
        Close(instance);
    }
}

// ---- Damaged bytes -------------------------------------------------------

void HeaderPutU8(std::vector<uint8_t> &bytes, size_t at, uint8_t value) { bytes.at(at) = value; }
// Writes the low byte first, as the header stores its numbers. at() throws beyond the end, so a
// patch with a wrong offset stops the test instead of writing outside the image.
void HeaderPutU16(std::vector<uint8_t> &bytes, size_t at, uint16_t value) {
    for (size_t i = 0; i < 2; ++i) bytes.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
}
// The same order over four bytes: 0x7FFFFFF0 is stored as F0 FF FF 7F.
void HeaderPutU32(std::vector<uint8_t> &bytes, size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
}

// Groups the tests that open an index directly from bytes, without a file written first.
class MvsBadBytesTest : public MvsEntryTest {};

// Each case damages one place in an otherwise valid image and opens it in two modes. The open has
// to refuse it with KT_ERR_READ_SEEK, log an MVS message and leave no block behind.
TEST_F(MvsBadBytesTest, LengthsCountsAndOffsetsAreChecked) {
    using Patch = std::function<void(std::vector<uint8_t> &, const kt::test::MvsIndexLayout &)>;
    // The writer is a function, so each case starts from a newly built image, and the patch
    // receives the layout to find its field by name instead of by a fixed offset.
    struct Case {
        const char *name;
        std::function<MvsIndexWriter()> writer;
        Patch patch;
    };
    const auto golden = &kt::test::MvsGoldenWriter;
    const auto qualifiers = &HeaderQualifierWriter;
    const auto sections = &HeaderSectionWriter;
    // The twelve area ends take 4 bytes each: + 44 is the last, where 25 exceeds the 24 data
    // bytes, and + 16 is the fifth, where 1 falls below the 24 before it. In a section the count
    // takes 2 bytes and the key 1, so + 3 is the block count, + 5 the record position and + 13 the
    // first block, whose value count lies 8 bytes further on.
    const Case cases[] = {
        {"L past the file", golden, [](auto &b, auto &) { HeaderPutU32(b, 0, static_cast<uint32_t>(b.size() + 1)); }},
        {"L of the length field alone", golden, [](auto &b, auto &) { HeaderPutU32(b, 0, 4); }},
        {"L of nothing", golden, [](auto &b, auto &) { HeaderPutU32(b, 0, 0); }},
        {"bytes shorter than L", golden, [](auto &b, auto &) { b.resize(200); }},
        {"bytes shorter than the length", golden, [](auto &b, auto &) { b.resize(3); }},
        {"D beyond the header", golden, [](auto &b, auto &) { HeaderPutU8(b, 4, 2); }},
        {"template count", golden, [](auto &b, auto &l) { HeaderPutU16(b, l.dictionaries[0].info + 6, 0xFFFF); }},
        {"level count", golden, [](auto &b, auto &l) { HeaderPutU16(b, l.dictionaries[0].levelCountField, 0xFFFF); }},
        {"level size past the file", golden,
         [](auto &b, auto &l) { HeaderPutU32(b, l.dictionaries[0].levelSizesField, 0x7FFFFFF0); }},
        {"level sizes past the file", golden,
         [](auto &b, auto &l) { HeaderPutU32(b, l.dictionaries[0].levelSizesField + 8, 0xFFFFFFFF); }},
        {"trie start past the file", golden,
         [](auto &b, auto &l) { HeaderPutU32(b, l.dictionaries[0].trieStartField, static_cast<uint32_t>(b.size())); }},
        {"data base past the file", golden,
         [](auto &b, auto &l) { HeaderPutU32(b, l.dataBaseField, static_cast<uint32_t>(b.size() + 1)); }},
        {"section count", golden, [](auto &b, auto &l) { HeaderPutU16(b, l.sectionCountField, 0xFFFF); }},
        {"area end past the file", golden, [](auto &b, auto &l) { HeaderPutU32(b, l.areaEndsField + 44, 25); }},
        {"area ends descending", golden, [](auto &b, auto &l) { HeaderPutU32(b, l.areaEndsField + 16, 1); }},
        {"OLT count", golden, [](auto &b, auto &l) { HeaderPutU32(b, l.oltField, 0xFFFFFFFF); }},
        {"header ends within the area ends", golden,
         [](auto &b, auto &l) { HeaderPutU32(b, 0, static_cast<uint32_t>(l.areaEndsField + 10)); }},
        {"qualifier trie past the file", qualifiers,
         [](auto &b, auto &l) { HeaderPutU32(b, l.dictionaries[0].qualifierLengthField, 0x7FFFFFFF); }},
        {"qualifier node count above its bytes", qualifiers,
         [](auto &b, auto &l) { HeaderPutU32(b, l.dictionaries[0].qualifierNodeCountField, 0xFFFFFFFF); }},
        {"qualifier node count 0", qualifiers,
         [](auto &b, auto &l) { HeaderPutU32(b, l.dictionaries[0].qualifierNodeCountField, 0); }},
        {"qualifier count", qualifiers,
         [](auto &b, auto &l) { HeaderPutU32(b, l.dictionaries[0].qualifierNodeSizeField + 2 + 256, 0xFFFFFFFF); }},
        {"block count", sections, [](auto &b, auto &l) { HeaderPutU16(b, l.sectionCountField + 3, 0xFFFF); }},
        {"section record past the file", sections,
         [](auto &b, auto &l) { HeaderPutU32(b, l.sectionCountField + 5, 0xFFFFFFF0); }},
        {"block values past the file", sections,
         [](auto &b, auto &l) { HeaderPutU32(b, l.sectionCountField + 13 + 8, 0xFFFFFFFF); }},
        {"block past the file", sections,
         [](auto &b, auto &l) { HeaderPutU32(b, l.sectionCountField + 13, static_cast<uint32_t>(b.size())); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MvsIndexImage image = c.writer().Build();
        c.patch(image.bytes, image.layout);
        // The same damage is tried when the trie is to be cached and when the whole image is held,
        // as the two take different ways through the open.
        for (uint64_t flags : {uint64_t{KT_MVS_INDEX_CACHE_ALL}, uint64_t{KT_MVS_INDEX_IN_MEMORY}}) {
            MVSIndexDescriptor descriptor{};
            descriptor.qwFlags = flags;
            // Requests the cache of area 3, so that damaged area ends would also reach the size of
            // an allocation.
            descriptor.adwAreaCache[3] = 1;
            const uint64_t blocks = kt::test::Usage().qwDataCount;
            // Any non-null value will do: the null expected after the call then shows that the
            // failing open has cleared it.
            MVSInstance *instance = reinterpret_cast<MVSInstance *>(&descriptor);
            EXPECT_EQ(kt::mvs::OpenIndexFromBytes(image.bytes, descriptor, &instance), KT_ERR_READ_SEEK);
            EXPECT_EQ(instance, nullptr);
            EXPECT_NE(NewestError().find("(MVS: "), std::string::npos) << NewestError();
            // Compared before the close below, so that nothing the close releases can hide a block
            // the open left.
            EXPECT_EQ(kt::test::Usage().qwDataCount, blocks);
            // After the expected failure the instance is null, and the call has to accept that.
            // Should an open succeed against expectation, this releases it.
            kt::mvs::CloseIndexFromBytes(instance);
        }
    }
}

// The unpatched writers open through the same path.
TEST_F(MvsBadBytesTest, WritersOpenFromBytes) {
    // Without this check a writer that produced unusable bytes would let the damaged cases pass
    // for the wrong reason. The deep writer is included although no damaged case uses it.
    for (const auto &writer : {&kt::test::MvsGoldenWriter, &HeaderQualifierWriter, &HeaderSectionWriter,
                               &HeaderDeepWriter}) {
        const std::vector<uint8_t> bytes = writer().Bytes();
        MVSIndexDescriptor descriptor{};
        descriptor.qwFlags = KT_MVS_INDEX_CACHE_ALL;
        MVSInstance *instance = nullptr;
        EXPECT_EQ(kt::mvs::OpenIndexFromBytes(bytes, descriptor, &instance), KT_OK);
        EXPECT_NE(instance, nullptr);
        kt::mvs::CloseIndexFromBytes(instance);
    }
}

}  // namespace
