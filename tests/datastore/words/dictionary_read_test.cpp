// ReadDict: index kinds, entry rows, display mode, the secondary table, word
// assembly from record chains and every way a chain can be malformed, each
// read from the file (SetupMutTable) and from images (LoadTpxImage 1 and 2).
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "datastore/words/store_dictionary.h"
#include "kt_status_store.h"
#include "support/writers/dictionary_writer.h"
#include "support/kernel_fixture.h"

namespace {

using kt::store::MutTable;
using kt::store::ReadDict;
using kt::test::DictionaryWriter;
using kt::test::LoadedDictionary;
using Mode = LoadedDictionary::Mode;
using Record = DictionaryWriter::Record;

std::string Read(const MutTable &table, uint64_t number, uint32_t kind, StatusCode *status, uint64_t size = 300) {
    std::vector<char> buffer(size, '#');
    *status = ReadDict(number, kind, buffer.data(), size, &table);
    return *status == KT_OK ? std::string(buffer.data()) : std::string();
}

std::string ReadRef(const MutTable &table, kt::test::WordRef ref, StatusCode *status, uint64_t size = 300) {
    return Read(table, ref.payload, ref.kind, status, size);
}

std::string ModeName(const testing::TestParamInfo<Mode> &info) {
    switch (info.param) {
        case Mode::kFile: return "File";
        case Mode::kImageIndex: return "ImageIndex";
        case Mode::kImageWhole: return "ImageWhole";
    }
    return "?";
}

class DictionaryReadTest : public kt::test::KernelTest, public testing::WithParamInterface<Mode> {};

INSTANTIATE_TEST_SUITE_P(Dictionary, DictionaryReadTest,
                         testing::Values(Mode::kFile, Mode::kImageIndex, Mode::kImageWhole), ModeName);

// Well-formed words: single records, prefix groups, six-byte headers below
// the boundary, extra header bytes, a leading byte 1, a space byte, the
// longest words.
TEST_P(DictionaryReadTest, WordsReadBack) {
    DictionaryWriter writer;
    writer.SetBoundary(330);
    struct Case {
        uint32_t entry;
        std::string expected;
    };
    std::vector<Case> cases;
    cases.push_back({writer.AddWord("BELOW"), "BELOW"});  // 6-byte header
    const std::vector<uint32_t> group =
        writer.AddPrefixGroup({"STATION ROAD", "STATION", "STAR", "STATIONERY", "MARKET", "S"});
    const char *groupWords[] = {"STATION ROAD", "STATION", "STAR", "STATIONERY", "MARKET", "S"};
    for (size_t i = 0; i < group.size(); ++i) cases.push_back({group[i], groupWords[i]});
    cases.push_back({writer.AddWord("ABOVE"), "ABOVE"});
    cases.push_back({writer.AddWord("\x01"
                                    "A1"),
                     "A1"});
    cases.push_back({writer.AddWord("NEW\x11YORK"), "NEW\x11YORK"});
    cases.push_back({writer.AddWord(""), ""});
    const std::string longest(255, 'L');
    cases.push_back({writer.AddWord(longest), longest});
    const uint32_t extra = writer.AddChain({Record{2, false, true, "TRA"}, Record{0, true, true, "EX"}});
    cases.push_back({writer.AddIndexEntry(extra), "EXTRA"});
    // 63 + 253 characters: the reader keeps the first 255.
    const std::string tail(253, 'T');
    const uint32_t over = writer.AddChain({Record{63, false, false, tail}, Record{0, true, false, std::string(63, 'H')}});
    cases.push_back({writer.AddIndexEntry(over), std::string(63, 'H') + std::string(192, 'T')});

    LoadedDictionary dict(writer.Build(), GetParam());
    ASSERT_EQ(dict.status(), KT_OK);
    for (const Case &c : cases) {
        StatusCode status = 0;
        EXPECT_EQ(ReadRef(dict.table(), writer.RefFor(c.entry), &status), c.expected) << c.entry;
        EXPECT_EQ(status, KT_OK) << c.entry;
        EXPECT_EQ(ReadRef(dict.table(), writer.DirectRef(c.entry), &status), c.expected) << c.entry;
    }
}

// Chains longer than the 512-byte file window, and a dictionary block at a
// base offset inside its file.
TEST_P(DictionaryReadTest, LongChainsAndBaseOffset) {
    DictionaryWriter writer;
    std::vector<std::string> words;
    for (int i = 0; i < 12; ++i) words.push_back("P" + std::string(1, static_cast<char>('a' + i)) + std::string(190 + i, 'x'));
    const std::vector<uint32_t> entries = writer.AddPrefixGroup(words);
    LoadedDictionary dict(writer.Build(), GetParam(), 1000);
    ASSERT_EQ(dict.status(), KT_OK);
    EXPECT_EQ(dict.table().qwBase, 1000u);
    for (size_t i = 0; i < words.size(); ++i) {
        StatusCode status = 0;
        EXPECT_EQ(ReadRef(dict.table(), writer.RefFor(entries[i]), &status), words[i]);
        EXPECT_EQ(status, KT_OK);
    }
}

// Each malformed chain is the last thing in its dictionary's records, so
// that a chain which does not end runs into the end of the records.
TEST_P(DictionaryReadTest, MalformedChainsAreBadWords) {
    struct Case {
        const char *name;
        std::vector<Record> chain;
        std::string raw;
    };
    const std::vector<Case> cases = {
        {"last record with a prefix", {Record{3, false, false, "XYZ"}, Record{2, true, false, "ABCDE"}}, ""},
        {"text short of the fill point", {Record{5, false, false, "XY"}, Record{0, true, false, "ABC"}}, ""},
        {"chain running off the records", {Record{3, false, false, "XYZ"}}, ""},
        {"record shorter than its header", {}, std::string("\x01\x80", 2)},
        {"extra header longer than the record", {}, std::string("\x04\xC0", 2) + "AB"},
        {"record beyond the records", {}, std::string("\x50\x80", 2) + "AB"},
        {"header cut by the records' end", {}, std::string("\x05", 1)},
    };
    for (const Case &c : cases) {
        DictionaryWriter writer;
        writer.AddWord("GOOD");
        const uint32_t offset = c.raw.empty() ? writer.AddChain(c.chain) : writer.AddRawBytes(c.raw);
        LoadedDictionary dict(writer.Build(), GetParam());
        ASSERT_EQ(dict.status(), KT_OK);
        StatusCode status = 0;
        Read(dict.table(), offset, kt::store::kKindDirectOffset, &status);
        EXPECT_EQ(status, KT_ERR_LL2_BAD_WORD) << c.name;
        EXPECT_EQ(Read(dict.table(), 256, kt::store::kKindDirectOffset, &status), "GOOD");
    }
}

TEST_P(DictionaryReadTest, ReferencesOutsideTheDictionaryAreBadWords) {
    DictionaryWriter writer;
    writer.AddWord("ONLY");
    writer.AddIndexEntry(0x7ffffff0u);  // an offset far beyond the records
    LoadedDictionary dict(writer.Build(), GetParam());
    ASSERT_EQ(dict.status(), KT_OK);
    const MutTable &table = dict.table();
    struct Case {
        uint64_t number;
        uint32_t kind;
    } cases[] = {
        {2, 0},                          // entry beyond the index
        {0, 1},                          // the long part starts at entry 512
        {0, 3},
        {0, 5},
        {UINT64_MAX, 0},                 // no wrap-around
        {1, 0},                          // entry pointing beyond the records
        {table.qwWordEnd, 7},            // first byte after the records
        {0x3fffffff, 7},
        {uint64_t{1} << 32 | 256, 7},    // more than 32 bits
        {0, 8},
        {0, 9},
    };
    for (const Case &c : cases) {
        StatusCode status = 0;
        Read(table, c.number, c.kind, &status);
        EXPECT_EQ(status, KT_ERR_LL2_BAD_WORD) << c.number << " kind " << c.kind;
    }
}

TEST_P(DictionaryReadTest, WordsAreCutToTheBuffer) {
    DictionaryWriter writer;
    const uint32_t miller = writer.AddPrefixGroup({"MILL", "MILLER"})[1];
    const uint32_t one = writer.AddWord("\x01"
                                        "ABCDEF");
    LoadedDictionary dict(writer.Build(), GetParam());
    ASSERT_EQ(dict.status(), KT_OK);
    StatusCode status = 0;
    EXPECT_EQ(ReadRef(dict.table(), writer.RefFor(miller), &status, 4), "MIL");
    EXPECT_EQ(ReadRef(dict.table(), writer.RefFor(miller), &status, 1), "");
    EXPECT_EQ(status, KT_OK);
    EXPECT_EQ(ReadRef(dict.table(), writer.RefFor(one), &status, 4), "ABC");
    char buffer[4] = "xx";
    EXPECT_EQ(ReadDict(0, 0, buffer, 0, &dict.table()), KT_ERR_LL2_BAD_WORD);
    EXPECT_STREQ(buffer, "xx");
}

// Every index kind against dictionaries whose index size chooses each entry
// row, including the sizes at which the row changes.
TEST_P(DictionaryReadTest, IndexKindsPerEntryRow) {
    struct Case {
        uint32_t entries;
        uint32_t row;
    } cases[] = {{600, 0}, {66048, 0}, {66049, 2}, {132096, 2}, {132097, 4}};
    for (const Case &c : cases) {
        DictionaryWriter writer;
        writer.AddWord("FIRST");
        writer.PadIndexTo(c.entries - 1);
        const uint32_t last = writer.AddWord("LAST");
        ASSERT_EQ(writer.EntryCount(), c.entries);
        LoadedDictionary dict(writer.Build(), GetParam());
        ASSERT_EQ(dict.status(), KT_OK);
        const MutTable &table = dict.table();
        EXPECT_EQ(table.dwEntryRow, c.row) << c.entries;
        EXPECT_EQ(table.qwIndexEntries, c.entries);
        StatusCode status = 0;
        const kt::test::WordRef lastRef = writer.RefFor(last);
        EXPECT_EQ(lastRef.kind, c.row + 1);
        EXPECT_EQ(ReadRef(table, lastRef, &status), "LAST") << c.entries;
        EXPECT_EQ(ReadRef(table, writer.RefFor(0), &status), "FIRST");
        EXPECT_EQ(writer.RefFor(0).kind, c.row);
        Read(table, lastRef.payload + 1, lastRef.kind, &status);
        EXPECT_EQ(status, KT_ERR_LL2_BAD_WORD);
        // A short kind reads entries from the start of the index.
        EXPECT_EQ(Read(table, last, c.row, &status), "LAST");
    }
}

TEST_P(DictionaryReadTest, EmptyWordTouchesNothing) {
    MutTable table;  // no image, no index, no file
    StatusCode status = 0;
    EXPECT_EQ(Read(table, 123456789, kt::store::kKindEmptyWord, &status), "");
    EXPECT_EQ(status, KT_OK);
    table.bDisplay = 1;
    EXPECT_EQ(Read(table, 5, kt::store::kKindEmptyWord, &status), "");
}

// The value shown in display mode carries bit 31 when the word is read from
// the table whose display flag was consulted.
TEST_P(DictionaryReadTest, DisplayModePrintsTheWordValue) {
    DictionaryWriter writer;
    writer.AddIndexEntry(1234);
    LoadedDictionary dict(writer.Build(), GetParam());
    ASSERT_EQ(dict.status(), KT_OK);
    dict.table().bDisplay = 1;
    StatusCode status = 0;
    EXPECT_EQ(Read(dict.table(), 0, 0, &status), "2147484882");
    EXPECT_EQ(Read(dict.table(), 1234, 7, &status), "2147484882");
    EXPECT_EQ(Read(dict.table(), 1234, 7, &status, 5), "2147");
    Read(dict.table(), 1, 0, &status);
    EXPECT_EQ(status, KT_ERR_LL2_BAD_WORD);
}

TEST_P(DictionaryReadTest, SecondaryTableServesWordsWithBit31) {
    DictionaryWriter mainWriter;
    mainWriter.AddWord("PAD");
    const uint32_t mainWord = mainWriter.AddWord("MAINWORD");
    DictionaryWriter adsWriter;
    const uint32_t own = adsWriter.AddWord("OWNWORD");
    const uint32_t borrowed = adsWriter.AddIndexEntry(0x80000000u | mainWriter.RecordOffset(mainWord));
    LoadedDictionary mainDict(mainWriter.Build(), GetParam());
    LoadedDictionary adsDict(adsWriter.Build(), GetParam());
    ASSERT_EQ(mainDict.status(), KT_OK);
    ASSERT_EQ(adsDict.status(), KT_OK);
    MutTable &ads = adsDict.table();
    MutTable &main = mainDict.table();
    StatusCode status = 0;
    // Without the secondary table bit 31 is part of the offset.
    Read(ads, borrowed, 0, &status);
    EXPECT_EQ(status, KT_ERR_LL2_BAD_WORD);
    ads.ptSecondary = &main;
    EXPECT_EQ(Read(ads, own, 0, &status), "OWNWORD");
    EXPECT_EQ(Read(ads, borrowed, 0, &status), "MAINWORD");
    // The secondary table's display flag is the one consulted.
    ads.bDisplay = 1;
    EXPECT_EQ(Read(ads, own, 0, &status), "OWNWORD");
    ads.bDisplay = 0;
    main.bDisplay = 1;
    EXPECT_EQ(Read(ads, own, 0, &status), std::to_string(adsWriter.RecordOffset(own)));
    EXPECT_EQ(Read(ads, borrowed, 0, &status), std::to_string(0x80000000u | mainWriter.RecordOffset(mainWord)));
    ads.ptSecondary = nullptr;
}

class DictionaryReadFileTest : public kt::test::KernelTest {};

// A file that yields nothing at the word's offset gives no empty word but a
// bad word.
TEST_F(DictionaryReadFileTest, NothingReadIsABadWord) {
    DictionaryWriter writer;
    writer.AddWord("GONE");
    LoadedDictionary dict(writer.Build(), Mode::kFile);
    ASSERT_EQ(dict.status(), KT_OK);
    StatusCode status = 0;
    EXPECT_EQ(Read(dict.table(), 0, 0, &status), "GONE");
    ASSERT_EQ(truncate(dict.path().c_str(), 256), 0);
    Read(dict.table(), 0, 0, &status);
    EXPECT_EQ(status, KT_ERR_LL2_BAD_WORD);
    ASSERT_EQ(truncate(dict.path().c_str(), 259), 0);  // ends inside the record
    Read(dict.table(), 0, 0, &status);
    EXPECT_EQ(status, KT_ERR_LL2_BAD_WORD);

    MutTable copy;
    kt::store::CopyMutTableForInstance(&copy, &dict.table(), -1);
    Read(copy, 0, 0, &status);
    EXPECT_EQ(status, KT_ERR_LL2_BAD_WORD);
}

}  // namespace
