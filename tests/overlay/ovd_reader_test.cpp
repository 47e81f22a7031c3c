// The Overlay data file reader: the hand-worked golden file (writer bytes
// and reader decoding), headers, set codes and plugins, sets, records of
// every entry kind and evaluation, driven through KTWD2Api with files in a
// temporary directory. Sets whose plugins are not part of these tests are
// loaded with a recording plugin that hands back the bits it was given.
// kt-test: own-unit
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kt_dataset.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_overlay_reader.h"
#include "kt_status_kernel.h"
#include "kt_status_overlay.h"
#include "overlay/plugins/ovd_plugin_table.h"
#include "overlay/ovd_reader.h"
#include "support/writers/bit_writer.h"
#include "support/writers/datafile_writer.h"
#include "support/hosts/ovd_reader_fixture.h"
#include "support/writers/ovd_writer.h"

namespace {

using kt::test::OvdRecord;
using kt::test::OvdWriter;
using Bytes = std::vector<uint8_t>;

constexpr const char *kDate = "01/02/2024";

// Request 2 gives one item with one value: the bits as "<count>:<hex>".
StatusCode RecordingPlugin(OverlayDataSet *set, uint64_t request, const void *argument) {
    switch (request) {
    case KT_OVD_PLUGIN_INITIALISE:
        set->ptDefinition = static_cast<OverlaySetDefinition *>(_AllocFixed(1, sizeof(OverlaySetDefinition)));
        return set->ptDefinition == nullptr ? KT_ERR_NO_MEMORY : KT_OK;
    case KT_OVD_PLUGIN_RELEASE: KTFreeFixed(set->ptDefinition); set->ptDefinition = nullptr; return KT_OK;
    case KT_OVD_PLUGIN_CLEAR:
        for (uint64_t i = 0; i < set->qwItemCount; ++i) {
            KTFreeFixed(set->ptItems[i].ptValues[0].psValue);
            KTFreeFixed(set->ptItems[i].ptValues);
        }
        KTFreeFixed(set->ptItems);
        set->ptItems = nullptr;
        set->qwItemCount = 0;
        return KT_OK;
    case KT_OVD_PLUGIN_EVALUATE: {
        const auto *bits = static_cast<const uint8_t *>(argument);
        std::string text = std::to_string(set->qwBitLength) + ":";
        char hex[3];
        for (uint64_t i = 0; i < (set->qwBitLength + 7) / 8; ++i) {
            std::snprintf(hex, sizeof hex, "%02x", bits[i]);
            text += hex;
        }
        set->ptItems = static_cast<OverlayItem *>(_AllocFixed(1, sizeof(OverlayItem)));
        set->ptItems->qwValueCount = 1;
        set->ptItems->ptValues = static_cast<OverlayValue *>(_AllocFixed(1, sizeof(OverlayValue)));
        set->ptItems->ptValues[0].psValue = static_cast<char *>(KTStoreFixed(text.c_str(), text.size() + 1));
        set->qwItemCount = 1;
        return KT_OK;
    }
    default: return KT_ERR_WD2_BAD_FUNCTION;
    }
}
OverlayDataPluginFn ChooseRecording(const char *) { return &RecordingPlugin; }

// The golden file's tables: step {"0": 0} {"1": 3 extra bits, base 1};
// length {"0": 40} {"10": empty} {"11": link}.
const kt::test::OvdTable kGoldenStep = {{"0", 0, 0}, {"1", 3, 1}};
const kt::test::OvdTable kGoldenLength = {{"0", 0, 40}, {"10", 0, 0xFFFFFFFE}, {"11", 0, 0xFFFFFFFF}};

OvdWriter GoldenWriter() {
    OvdWriter writer;
    writer.SetCode("GRIDTEST", "Grid test");
    writer.SetTables(kGoldenStep, kGoldenLength);
    OvdRecord root = writer.NewRecord();
    root.Empty(2).Data(3, kt::test::OvdHexBits("161d4a6122")).Data(0, kt::test::OvdHexBits("26091a3136"));
    writer.SetRoot(root);
    return writer;
}

// Tables rich enough for every entry kind: steps 0 to 255, lengths 0 to
// 65535 and the four markers.
const kt::test::OvdTable kStep = {{"0", 0, 0}, {"10", 4, 1}, {"11", 8, 0}};
const kt::test::OvdTable kLength = {{"00", 8, 0},     {"01", 16, 0},   {"100", 0, 0xFFFFFFFC},
                                    {"101", 0, 0xFFFFFFFD}, {"110", 0, 0xFFFFFFFE}, {"111", 0, 0xFFFFFFFF}};

class OvdReaderTest : public kt::test::OvdReaderFixture {
protected:
    StatusCode OpenReader(const char *dataId = "GBR") { return OpenReaderOn(dataId, "044"); }
    void Write(const OvdWriter &writer, const std::string &name, const char *date = kDate) {
        ASSERT_EQ(writer.Write(dir_.Join(name), date), KT_OK);
    }
    // Loads a file with the recording plugin and opens it for reading.
    OverlayDataSet *LoadRecording(const std::string &name) {
        OverlayDataSet *set = nullptr;
        OverlayDataSet *added = nullptr;
        if (kt::overlay::LoadSet(reader_, dir_.path().c_str(), name.c_str(), &set, &ChooseRecording) != KT_OK) {
            return nullptr;
        }
        if (kt::overlay::AddSet(reader_, set, &added) != KT_OK) return nullptr;
        return kt::overlay::OpenSetForReading(added) == KT_OK ? added : nullptr;
    }
    // Looks one position up: "<bits>:<hex>" or "status <n>".
    static std::string Lookup(OverlayDataSet *set, uint64_t p, uint64_t r = 0) {
        kt::overlay::OutputBits out;
        const StatusCode status = kt::overlay::LookupPosition(set, p, r, out);
        std::string text = status != KT_OK ? "status " + std::to_string(status) : std::to_string(out.bits) + ":";
        char hex[3];
        for (uint64_t i = 0; status == KT_OK && i < (out.bits + 7) / 8; ++i) {
            std::snprintf(hex, sizeof hex, "%02x", out.bytes[i]);
            text += hex;
        }
        out.Free();
        return text;
    }
    // Evaluates positions (ended by 0 here) and gives each result as text.
    std::vector<std::string> Evaluate(std::vector<uint64_t> positions, uint32_t rangeOffset = 0) {
        positions.push_back(0);
        uint64_t count = 0;
        OverlayReaderResult *results = nullptr;
        const StatusCode status = Call(KT_WD2_EVALUATE, reader_,
                                       {Slot(positions.data()), rangeOffset, 0, Slot(&count), Slot(&results),
                                        0xFFFFFFFF, 0, 0, 0});
        std::vector<std::string> texts;
        if (status != KT_OK) return {"status " + std::to_string(status)};
        for (uint64_t i = 0; i < count; ++i) {
            if (results[i].iStatus != KT_OK) {
                texts.push_back("status " + std::to_string(results[i].iStatus));
            } else if (results[i].qwItemCount == 0) {
                texts.push_back("none");
            } else {
                texts.push_back(results[i].ptItems[0].ptValues[0].psValue);
            }
        }
        return texts;
    }
};

TEST_F(OvdReaderTest, GoldenFileBytesAreTheHandWorkedOnes) {
    const Bytes expected = {
        0x10, 0x00, 0x00, 0x00, 0x23, 0x00, 0x00, 0x00, 0x6c, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        'G', 'R', 'I', 'D', 'T', 'E', 'S', 'T', 0, 'G', 'r', 'i', 'd', ' ', 't', 'e', 's', 't', 0,
        // step table: 2 entries {1, "0", 0, 0} {1, "1", 3, 1}
        0x02, 0x00, 0x00, 0x00,
        0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x01, 0x00, 0x00, 0x00, 0x80, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
        // length table: {1, "0", 0, 40} {2, "10", 0, FFFFFFFE} {2, "11", 0, FFFFFFFF}
        0x03, 0x00, 0x00, 0x00,
        0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00,
        0x02, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0xfe, 0xff, 0xff, 0xff,
        0x02, 0x00, 0x00, 0x00, 0xc0, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff,
        // record at 0x6c: 93 bits
        0x9a, 0x82, 0xc3, 0xa9, 0x4c, 0x24, 0x41, 0x30, 0x48, 0xd1, 0x89, 0xb0};
    EXPECT_EQ(GoldenWriter().Build(), expected);
    EXPECT_EQ(expected.size(), 0x6cu + 12);
}

TEST_F(OvdReaderTest, GoldenRecordDecodesPositionByPosition) {
    ASSERT_EQ(OpenReader(), KT_OK);
    Write(GoldenWriter(), "gbrgrid.ovd");
    OverlayDataSet *set = LoadRecording("gbrgrid");
    ASSERT_NE(set, nullptr);
    EXPECT_STREQ(set->ptDefinition->psCode, "GRIDTEST");
    EXPECT_STREQ(set->ptDefinition->psName, "Grid test");
    EXPECT_EQ(Lookup(set, 2), "40:161d4a6122");
    EXPECT_EQ(Lookup(set, 5), "40:26091a3136");
    for (uint64_t nothing : {1, 3, 7}) EXPECT_EQ(Lookup(set, nothing), "0:") << nothing;
    EXPECT_EQ(Lookup(set, 0), "status -2302");
    // Through the entry: two positions gathered in order.
    EXPECT_EQ(Evaluate({2, 5}), std::vector<std::string>{"80:161d4a612226091a3136"});
    // Positions without record bits: an empty result, the plugin not called.
    for (const std::vector<uint64_t> &nothing : {std::vector<uint64_t>{1}, {3}, {7}, {1, 3, 7}}) {
        EXPECT_EQ(Evaluate(nothing), std::vector<std::string>{"none"}) << nothing.size();
    }
}

TEST_F(OvdReaderTest, HeaderForms) {
    ASSERT_EQ(OpenReader(), KT_OK);
    OvdWriter writer = GoldenWriter();
    writer.LongHeader(2, 0x8000, "MAINADS");
    Write(writer, "long.ovd");
    OverlayDataSet *set = LoadRecording("long");
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->dwVersion, 2u);
    EXPECT_EQ(set->dwHeaderFlags, 0x8000u);
    EXPECT_STREQ(set->ptDefinition->psIdentity, "MAINADS");
    EXPECT_EQ(Lookup(set, 5), "40:26091a3136");

    writer.LongHeader(3, 0);
    Write(writer, "v3.ovd");
    OverlayDataSet *loaded = nullptr;
    EXPECT_EQ(kt::overlay::LoadSet(reader_, dir_.path().c_str(), "v3", &loaded, &ChooseRecording),
              KT_ERR_WD2_VERSION);
    // Bad headers: each refused with a status.
    struct Case { const char *name; Bytes bytes; };
    Bytes good = GoldenWriter().Build();
    Bytes disordered = good;
    disordered[4] = 0x08;  // table offset before the code offset
    Bytes pastFile = good;
    pastFile[9] = 0x10;  // record offset 0x106c
    const Case cases[] = {{"short", Bytes(good.begin(), good.begin() + 20)}, {"disordered", disordered},
                          {"past", pastFile}};
    for (const Case &c : cases) {
        ASSERT_EQ(kt::test::WriteTailBlockFile(dir_.Join(std::string(c.name) + ".ovd"),
                                               std::string(c.bytes.begin(), c.bytes.end()), "[Data]\nDate=01/02/2024\n"),
                  KT_OK);
        EXPECT_LT(kt::overlay::LoadSet(reader_, dir_.path().c_str(), c.name, &loaded, &ChooseRecording), 0)
            << c.name;
    }
}

TEST_F(OvdReaderTest, PluginTableAndCodes) {
    struct Case { const char *code; bool gen; bool grid; };
    EXPECT_EQ(kt::overlay::DataPluginTable().size(), 11u);
    EXPECT_EQ(kt::overlay::FindDataPlugin("GRD"), nullptr);
    EXPECT_EQ(kt::overlay::FindDataPlugin("GRD-X"), &GrdPlugin);
    EXPECT_EQ(kt::overlay::FindDataPlugin("NAMESX"), &NamesPlugin);
    ASSERT_EQ(OpenReader(), KT_OK);
    // AUSGCCD is read as AUSGCD; the set code drops everything up to the first '-'.
    OvdWriter writer = GoldenWriter();
    writer.SetCode("AUSGCCD", "");
    Write(writer, "aus.ovd");
    OverlayDataSet *set = LoadRecording("aus");
    ASSERT_NE(set, nullptr);
    EXPECT_STREQ(set->ptDefinition->psCode, "AUSGCD");
    writer.SetCode("GEN-XYZ", "");
    Write(writer, "gen.ovd");
    set = LoadRecording("gen");
    ASSERT_NE(set, nullptr);
    EXPECT_STREQ(set->ptDefinition->psCode, "XYZ");
    // No plugin: -2304 through the entry.
    writer.SetCode("GRD", "");
    Write(writer, "grd.ovd");
    OverlayDataSet *out = nullptr;
    OverlaySetDefinition *definition = nullptr;
    EXPECT_EQ(Call(KT_WD2_OPEN_SET, reader_, {Slot("grd"), Slot(&out), Slot(&definition)}), KT_ERR_WD2_NO_PLUGIN);
}

TEST_F(OvdReaderTest, SetsOpenOnceAndDatesMustMatch) {
    ASSERT_EQ(OpenReader(), KT_OK);
    Write(GoldenWriter(), "gbra.ovd");
    ASSERT_NE(LoadRecording("gbra"), nullptr);
    OverlayDataSet *set = nullptr;
    OverlaySetDefinition *definition = nullptr;
    EXPECT_EQ(Call(KT_WD2_OPEN_SET, reader_, {Slot("gridtest"), Slot(&set), Slot(&definition)}),
              KT_ERR_WD2_SET_OPEN);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(Call(KT_WD2_CLOSE_SET, set), KT_OK);
    EXPECT_EQ(set->hFile, -1);
    EXPECT_EQ(Call(KT_WD2_OPEN_SET, reader_, {Slot("GRIDTEST"), Slot(&set), Slot(&definition)}), KT_OK);
    // A file of another Date than the data set's is refused.
    OvdWriter other = GoldenWriter();
    other.SetCode("OTHER", "");
    Write(other, "gbrb.ovd", "05/05/2025");
    OverlayDataSet *loaded = nullptr;
    EXPECT_EQ(kt::overlay::LoadSet(reader_, dir_.path().c_str(), "gbrb", &loaded, &ChooseRecording),
              KT_ERR_DATA_DATE);
}

TEST_F(OvdReaderTest, SafeFormsOfNamesAndDataIds) {
    EXPECT_EQ(OpenReader("G*R"), KT_ERR_WD2_BAD_DATA_ID);
    EXPECT_EQ(OpenReader(""), KT_ERR_WD2_BAD_DATA_ID);
    ASSERT_EQ(OpenReader(), KT_OK);
    struct Case { std::string name; StatusCode status; };
    // Leading blanks and tabs are skipped when the file name is built.
    const Case cases[] = {{"$gbr", KT_ERR_WD2_NAME_FORM},      {"!gbr", KT_ERR_WD2_NAME_FORM},
                          {" !gbr", KT_ERR_WD2_NAME_FORM},     {"\t!gbr", KT_ERR_WD2_NAME_FORM},
                          {" $gbr", KT_ERR_WD2_NAME_FORM},     {" \t ../gbr", KT_ERR_WD2_NAME_OUTSIDE},
                          {"../gbr", KT_ERR_WD2_NAME_OUTSIDE}, {"a/../../gbr", KT_ERR_WD2_NAME_OUTSIDE},
                          {"/etc/gbr", KT_ERR_WD2_NAME_OUTSIDE}, {"gbr..x", KT_OK},
                          {dir_.Join("gbr"), KT_OK}};
    for (const Case &c : cases) EXPECT_EQ(kt::overlay::CheckSetName(reader_, c.name.c_str()), c.status) << c.name;
}

TEST_F(OvdReaderTest, RangeEntries) {
    ASSERT_EQ(OpenReader(), KT_OK);
    OvdWriter writer;
    writer.SetCode("RANGES", "");
    writer.SetTables(kStep, kLength);
    OvdRecord root = writer.NewRecord();
    // Position 1: flag 0, 3 sub-entries, common bits 1011.
    // Position 2: flag 1, sub-entries 01, 111 and an empty one, common 0000.
    root.Empty(1).Range(1, root.RangeFlag0(3, "1011")).Range(1, root.RangeFlag1({"01", "111", "-"}, "0000"))
        .EmptyRange(0);
    writer.SetRoot(root);
    Write(writer, "ranges.ovd");
    OverlayDataSet *set = LoadRecording("ranges");
    ASSERT_NE(set, nullptr);
    for (uint64_t r = 0; r < 3; ++r) EXPECT_EQ(Lookup(set, 1, r), "4:b0") << r;
    EXPECT_EQ(Lookup(set, 1, 3), "status -2302");
    EXPECT_EQ(Lookup(set, 2, 0), "6:04");   // 0000 then 01
    EXPECT_EQ(Lookup(set, 2, 1), "7:0e");   // 0000 then 111
    EXPECT_EQ(Lookup(set, 2, 2), "status -2302");  // empty sub-entry
    EXPECT_EQ(Lookup(set, 2, 3), "status -2302");  // the marker
    EXPECT_EQ(Lookup(set, 3), "status -2302");     // empty range
    // Through the entry: a failing lookup empties the set's data and the
    // plugin still runs (on no bits); positions without bits give nothing.
    struct Case { std::vector<uint64_t> positions; uint32_t rangeOffset; const char *result; };
    const Case cases[] = {{{1}, 0, "4:b0"}, {{1}, 3, "0:"}, {{2, 3}, 0, "0:"}, {{4}, 0, "none"}};
    for (const Case &c : cases) {
        EXPECT_EQ(Evaluate(c.positions, c.rangeOffset), std::vector<std::string>{c.result})
            << c.positions[0] << " " << c.rangeOffset;
    }
}

TEST_F(OvdReaderTest, LinksAndEscapedEntries) {
    ASSERT_EQ(OpenReader(), KT_OK);
    OvdWriter writer;
    writer.SetCode("LINKS", "");
    writer.SetTables(kStep, kLength);
    OvdRecord sub = writer.NewRecord();
    for (int i = 0; i < 5; ++i) sub.Data(1, kt::test::OvdBits(static_cast<uint64_t>(10 + i), 8));
    const int subIndex = writer.AddSubRecord(sub);
    OvdRecord loop = writer.NewRecord();
    loop.Link(0, 1);  // links to itself (sub-record 1)
    writer.AddSubRecord(loop);
    OvdRecord root = writer.NewRecord();
    root.Empty(10).Link(5, subIndex).Escaped(1, "101").Link(1, -1).Link(0, 1);
    writer.SetRoot(root);
    Write(writer, "links.ovd");
    OverlayDataSet *set = LoadRecording("links");
    ASSERT_NE(set, nullptr);
    for (uint64_t p = 10; p < 15; ++p) {
        EXPECT_EQ(Lookup(set, p), "8:" + std::string(1, "01234"[p - 10] == '0' ? '0' : '0') +
                                      std::string(1, "abcde"[p - 10]))
            << p;
    }
    EXPECT_EQ(Lookup(set, 15), "3:a0");   // the escaped entry after the link
    EXPECT_EQ(Lookup(set, 16), "0:");     // a link without sub-record is not followed
    EXPECT_EQ(Lookup(set, 17), "status -2302");  // a link to itself: nesting bounded
}

TEST_F(OvdReaderTest, EntriesPastTheEndOfTheFileAreRefused) {
    ASSERT_EQ(OpenReader(), KT_OK);
    OvdWriter writer;
    writer.SetCode("PAST", "");
    writer.SetTables(kStep, kLength);
    OvdRecord root = writer.NewRecord();
    // A data entry that claims 60000 bits with only 16 behind it.
    std::string bits = root.Value(kStep, 0) + root.Value(kLength, 60000) + std::string(16, '1');
    writer.SetRecordBytes(kt::test::BitsToBytes(bits));
    Write(writer, "past.ovd");
    OverlayDataSet *set = LoadRecording("past");
    ASSERT_NE(set, nullptr);
    // 7500 bytes claimed; the file (its tail block included) is far shorter.
    EXPECT_EQ(Lookup(set, 0), "status -1012");
    EXPECT_EQ(Lookup(set, 1), "0:");  // before the entry is reached nothing is read
}

TEST_F(OvdReaderTest, EvaluateChoosesReferencesAndReportsPerSet) {
    ASSERT_EQ(OpenReader(), KT_OK);
    OvdWriter plain = GoldenWriter();
    Write(plain, "plain.ovd");
    OvdWriter identity = GoldenWriter();
    identity.SetCode("IDENT", "");
    identity.LongHeader(2, 0, "SECOND");
    Write(identity, "ident.ovd");
    OvdWriter anyReference = GoldenWriter();
    anyReference.SetCode("IDANY", "");
    anyReference.LongHeader(2, 0x8000, "SECOND");
    Write(anyReference, "idany.ovd");
    ASSERT_NE(LoadRecording("plain"), nullptr);
    ASSERT_NE(LoadRecording("ident"), nullptr);
    ASSERT_NE(LoadRecording("idany"), nullptr);
    OverlayRef refs[2] = {};
    std::strcpy(refs[0].sDataId, "GBR");
    refs[0].adwPos[0] = 2;
    refs[0].dwMergedRangeOffset = 0xFFFFFFFF;
    refs[1].adwPos[0] = 5;
    refs[1].dwMergedRangeOffset = 0xFFFFFFFF;
    // The first flag of each reference, then the second; the second
    // reference's data id. Results: the plain set, the identity set, the
    // identity set with header flag 0x8000.
    struct Case {
        int firstDts, firstAds, secondDts, secondAds;
        const char *secondId;
        std::vector<std::string> results;
    };
    const std::string two = "40:161d4a6122";
    const std::string five = "40:26091a3136";
    const Case cases[] = {
        {0, 0, 0, 0, "SECOND", {"none", "none", five}},
        {1, 0, 0, 0, "SECOND", {two, "none", five}},
        {1, 0, 0, 1, "SECOND", {two, five, five}},
        {0, 1, 0, 0, "SECOND", {"none", "none", five}},  // the plain set needs the first flag
        {0, 0, 1, 0, "SECOND", {"none", "none", five}},  // the identity set needs the second
        {0, 0, 0, 1, "OTHER", {"none", "none", "none"}},  // no data id matches
    };
    auto run = [&](const Case &c) {
        refs[0].bDtsLeaf = c.firstDts;
        refs[0].bAdsLeaf = c.firstAds;
        refs[1].bDtsLeaf = c.secondDts;
        refs[1].bAdsLeaf = c.secondAds;
        std::memset(refs[1].sDataId, 0, sizeof refs[1].sDataId);
        std::strcpy(refs[1].sDataId, c.secondId);
        uint64_t count = 0;
        OverlayReaderResult *results = nullptr;
        EXPECT_EQ(Call(KT_WD2_EVALUATE, reader_,
                       {0, 0, 0, Slot(&count), Slot(&results), 0xFFFFFFFF, 0, Slot(refs), 2}),
                  KT_OK);
        std::vector<std::string> texts;
        for (uint64_t i = 0; i < count; ++i) {
            texts.push_back(results[i].qwItemCount == 0 ? "none" : results[i].ptItems[0].ptValues[0].psValue);
        }
        return texts;
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(run(cases[i]), cases[i].results) << "case " << i;
    // Positions given directly serve every set; one without bits adds nothing.
    EXPECT_EQ(Evaluate({2, 7}), (std::vector<std::string>{two, two, two}));
}

TEST_F(OvdReaderTest, ListTwiceListsTwiceAndLoadsOnce) {
    ASSERT_EQ(OpenReader(), KT_OK);
    // Only the files of the reader's data id are listed.
    Write(GoldenWriter(), "gbrgrid.ovd");
    Write(GoldenWriter(), "usagrid.ovd");
    uint64_t count = 0;
    OverlaySetDefinition **listed = nullptr;
    EXPECT_EQ(Call(KT_WD2_LIST, reader_, {0, Slot(&count), Slot(&listed)}), KT_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(Call(KT_WD2_LIST, reader_, {0, Slot(&count), Slot(&listed)}), KT_OK);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(listed[0], listed[1]);
    EXPECT_EQ(reader_->qwLoadedCount, 1u);
    // Without places for the count and the list it lists all the same.
    EXPECT_EQ(Call(KT_WD2_LIST, reader_, {0, 0, 0}), KT_OK);
    EXPECT_EQ(reader_->qwListedCount, 3u);
    EXPECT_EQ(reader_->qwLoadedCount, 1u);
}

TEST_F(OvdReaderTest, ChangeDirectoryReloadsTheOpenSets) {
    // The same set in two directories; the second's identity and data differ.
    const std::string first = dir_.MakeDir("a");
    const std::string second = dir_.MakeDir("b");
    OvdWriter writer = GoldenWriter();
    writer.LongHeader(2, 0, "SECOND");
    ASSERT_EQ(writer.Write(first + "/gbrgrid.ovd", kDate), KT_OK);
    OvdWriter other;
    other.SetCode("GRIDTEST", "Grid test");
    other.SetTables(kGoldenStep, kGoldenLength);
    OvdRecord root = other.NewRecord();
    root.Empty(2).Data(0, kt::test::OvdHexBits("26091a3136"));
    other.SetRoot(root);
    other.LongHeader(2, 0, "THIRD");
    ASSERT_EQ(other.Write(second + "/gbrgrid.ovd", kDate), KT_OK);

    ASSERT_EQ(Call(KT_WD2_OPEN, &reader_, {Slot(dataSet_), Slot(first.c_str()), Slot("GBR"), Slot("044")}), KT_OK);
    OverlayDataSet *set = nullptr;
    OverlaySetDefinition *definition = nullptr;
    ASSERT_EQ(Call(KT_WD2_OPEN_SET, reader_, {Slot("gbrgrid"), Slot(&set), Slot(&definition)}), KT_OK);
    uint64_t count = 0;
    OverlaySetDefinition **listed = nullptr;
    ASSERT_EQ(Call(KT_WD2_LIST, reader_, {0, Slot(&count), Slot(&listed)}), KT_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(definition->psIdentity, "SECOND");
    EXPECT_EQ(Evaluate({2}), std::vector<std::string>{"12345 67890"});

    ASSERT_EQ(Call(KT_WD2_CHANGE_DIR, reader_, {Slot(second.c_str())}), KT_OK);
    const char *directory = nullptr;
    EXPECT_EQ(Call(KT_WD2_DIRECTORY, reader_, {Slot(&directory)}), KT_OK);
    EXPECT_EQ(std::string(directory), second);
    // The set keeps its handle and is open for reading; its definition is the
    // new file's, and everything it points to lives.
    definition = nullptr;
    ASSERT_EQ(Call(KT_WD2_DEFINITION, set, {Slot(&definition)}), KT_OK);
    ASSERT_NE(definition, nullptr);
    EXPECT_STREQ(definition->psIdentity, "THIRD");
    EXPECT_STREQ(definition->psCode, "GRIDTEST");
    EXPECT_EQ(listed[0], definition);
    EXPECT_GE(set->hFile, 0);
    EXPECT_EQ(Evaluate({2}), std::vector<std::string>{"52345 21456"});
}

TEST_F(OvdReaderTest, UnknownCodesAndNotStarted) {
    ASSERT_EQ(OpenReader(), KT_OK);
    EXPECT_EQ(Call(42, reader_), KT_ERR_WD2_BAD_FUNCTION);
    const char *directory = nullptr;
    EXPECT_EQ(Call(KT_WD2_DIRECTORY, reader_, {Slot(&directory)}), KT_OK);
    EXPECT_EQ(std::string(directory), dir_.path());
    EXPECT_STREQ(KTErrMsg(KT_ERR_WD2_SET_OPEN), "Overlay set is open already");
    for (int code = KT_ERR_WD2_VERSION; code <= KT_ERR_WD2_BAD_FUNCTION; ++code) {
        EXPECT_STRNE(KTErrMsg(code), ("Error " + std::to_string(code)).c_str()) << code;
    }
}

}  // namespace
