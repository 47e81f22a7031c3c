// The generic and grid plugins as the reader drives them: .ovd files
// written to a temporary directory, opened and evaluated through KTWD2Api,
// and the plugins' own contract (unknown requests change nothing).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kt_dataset.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_overlay_plugins.h"
#include "kt_overlay_reader.h"
#include "kt_status_kernel.h"
#include "kt_status_overlay.h"
#include "support/writers/ovd_gen_block_writer.h"
#include "support/hosts/ovd_reader_fixture.h"
#include "support/writers/ovd_writer.h"
#include "tests/overlay/gen_plugin_fixture.h"
#include "tests/overlay/ovd_entry_fixture.h"

namespace {

using kt::test::GenProgramWriter;
using kt::test::GenRecordWriter;
using kt::test::OvdWriter;

// Two language entries: "001" (first) and "044", whose column names begin
// with "B" and whose set name is "Second".
std::vector<kt::test::GenLangSpec> GenEntryLangs() {
    std::vector<kt::test::GenLangSpec> langs = kt::test::GenSampleLangs();
    langs[0].language = "001";
    langs[0].setName = "First";
    // Starts from a new sample because langs[0] has already been renamed. Only this entry gets the
    // B prefix, so BT0C1 or T0C1 in a definition tells which entry was chosen.
    kt::test::GenLangSpec second = kt::test::GenSampleLangs()[0];
    second.language = "044";
    second.setName = "Second";
    for (auto &table : second.tables) {
        for (auto &column : table.columns) column.name = "B" + column.name;
    }
    langs.push_back(second);
    return langs;
}

// Gives six fields: one each for Padded, Date, Time and CodeText, two for Pair and none for
// ImputeNext. GenEntryRecord writes the bits for exactly these instructions, so the two must be
// changed together.
std::vector<uint8_t> GenEntryProgram() {
    return GenProgramWriter().ImputeNext(0).Padded(0, 5).Date(0, "dd/mm/yyyy").Time(1).Pair(1).CodeText(0, 2)
        .End().Bytes();
}

GenRecordWriter GenEntryRecord() {
    GenRecordWriter record;
    // In program order: the 1 in two bits marks the next value as imputed, 3 is padded to 00003,
    // and the closing 2 picks the text T0C2/2.
    record.Bits(1, 2).Number(3).Date(2003, 1, 9).Time(7, 5, 59).Pair(false, 2, 12345, true, 15, 987).Bits(2, 2);
    return record;
}

// Keeps one reader and the set last opened in it, with set_ and definition_ filled by the open.
// The file has to be written and the reader opened before OpenSet, and Evaluate comes after that.
class GenEntryTest : public kt::test::OvdEntryTest {
protected:
    StatusCode OpenReader(const char *language) { return OpenReaderOn("GBR", language); }
    StatusCode OpenSet(const char *name) {
        // Cleared first so that pointers from an earlier set cannot be taken for the result of
        // this open.
        definition_ = nullptr;
        set_ = nullptr;
        return Call(KT_WD2_OPEN_SET, reader_, {Slot(name), Slot(&set_), Slot(&definition_)});
    }
    // A GEN- file: position 1 holds record, position 2 the same with one
    // bit more (position 0 ends a list of positions).
    void WriteGen(const std::string &name, const std::vector<uint8_t> &block, const GenRecordWriter &record) {
        OvdWriter writer;
        writer.SetCode("GEN-XYZ", "File name");
        writer.SetTables(kt::test::kOvdEntryStep, kt::test::kOvdEntryLength);
        kt::test::OvdRecord root = writer.NewRecord();
        const std::string bits = kt::test::OvdEntryBits(record);
        // The first argument is the distance to the next position, with 0 for the last one:
        // Empty(1) stands at position 0, Data(1) at 1 and Data(0) at 2. The extra 0 bit makes the
        // record at 2 one bit too long for the program.
        root.Empty(1).Data(1, bits).Data(0, bits + "0");
        writer.SetRoot(root);
        writer.SetPluginBlock(block);
        // An ASSERT in a helper returns from the helper only, so the calling test still goes on
        // after a failed write.
        ASSERT_EQ(writer.Write(dir_.Join(name), "01/02/2024"), KT_OK);
    }
    // Evaluates one position; the only result.
    OverlayReaderResult Evaluate(uint64_t position) {
        const OverlayReaderResult *result = EvaluateOne(position);
        // The copy is shallow: ptItems still points to what the evaluation produced, so the tests
        // read the texts before they evaluate again. A missing result becomes a zeroed one without
        // items.
        return result != nullptr ? *result : OverlayReaderResult{};
    }
    // Joins the values of all items into one list, so item borders are lost; a test that cares
    // about them checks qwItemCount as well.
    static std::vector<std::string> Texts(const OverlayReaderResult &result) {
        std::vector<std::string> texts;
        for (uint64_t i = 0; i < result.qwItemCount; ++i) {
            for (uint64_t v = 0; v < result.ptItems[i].qwValueCount; ++v) {
                texts.push_back(result.ptItems[i].ptValues[v].psValue);
            }
        }
        return texts;
    }
};

TEST_F(GenEntryTest, DescribesAndEvaluatesAGenSet) {
    WriteGen("gbrgen.ovd", kt::test::GenBlock(GenEntryProgram(), GenEntryLangs()), GenEntryRecord());
    ASSERT_EQ(OpenReader("044"), KT_OK);
    ASSERT_EQ(OpenSet("gbrgen"), KT_OK);
    ASSERT_NE(definition_, nullptr);
    // The file's code is GEN-XYZ; the prefix is not part of the code that the definition shows.
    EXPECT_STREQ(definition_->psCode, "XYZ");
    EXPECT_STREQ(definition_->psName, "Second");  // the language entry's, not the file's
    struct Field {
        const char *code;
        uint64_t length;
        uint64_t flags;
        const char *format;
    };
    // The fields of table 0 start at BT0C1, not BT0C0, after the leading ImputeNext. That
    // instruction shows only in the flags 3 of the field behind it. The date format is handed on
    // in the definition, while the date's text stays 20030109.
    const Field fields[] = {{"BT0C1", 11, 3, ""},           {"BT0C2", 12, 0x1000000, "dd/mm/yyyy"},
                            {"BT1C0", 10, 0, ""},           {"BT1C1", 11, 0, ""},
                            {"BT1C2", 12, 0, ""},           {"BT0C3", 13, 0, ""}};
    // Has to stop the test on a mismatch, because the loop below indexes six fields.
    ASSERT_EQ(definition_->qwFieldCount, 6u);
    for (uint64_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(definition_->ptFields[i].psCode, fields[i].code);
        EXPECT_EQ(definition_->ptFields[i].qwLength, fields[i].length);
        EXPECT_EQ(definition_->ptFields[i].qwFlags, fields[i].flags);
        EXPECT_STREQ(definition_->ptFields[i].psFormat, fields[i].format);
    }

    OverlayReaderResult result = Evaluate(1);
    ASSERT_EQ(result.iStatus, KT_OK);
    ASSERT_EQ(result.qwItemCount, 1u);
    EXPECT_EQ(Texts(result), (std::vector<std::string>{"00003", "20030109", "07:05:59", "12.345", "-987", "T0C2/2"}));
    const OverlayItem &item = result.ptItems[0];
    for (uint64_t v = 0; v < item.qwValueCount; ++v) {
        // Compares addresses, not contents: value v must point at field v of the set's own
        // definition.
        EXPECT_EQ(item.ptValues[v].uField.ptData, &definition_->ptFields[v]) << v;
        EXPECT_EQ(item.ptValues[v].qwFlags, v == 0 ? 3u : 0u) << v;
    }

    // One bit more: the set's result fails, and it has no items.
    result = Evaluate(2);
    EXPECT_EQ(result.iStatus, KT_ERR_WD2_EMPTY_ENTRY);
    EXPECT_EQ(result.qwItemCount, 0u);
    // And it recovers on the next record.
    result = Evaluate(1);
    EXPECT_EQ(result.iStatus, KT_OK);
    EXPECT_EQ(Texts(result).size(), 6u);
}

TEST_F(GenEntryTest, LanguageChoosesTheEntry) {
    WriteGen("gbrgen.ovd", kt::test::GenBlock(GenEntryProgram(), GenEntryLangs()), GenEntryRecord());
    // 001 matches the first entry; 049 and the empty language match neither entry and fall back to
    // the first.
    for (const char *language : {"001", "049", ""}) {
        SCOPED_TRACE(language);
        ASSERT_EQ(OpenReader(language), KT_OK);
        ASSERT_EQ(OpenSet("gbrgen"), KT_OK);
        EXPECT_STREQ(definition_->psName, "First");
        EXPECT_STREQ(definition_->ptFields[0].psCode, "T0C1");
        ASSERT_EQ(Call(KT_WD2_CLOSE, reader_, {}), KT_OK);
        // The language is given when the reader is opened, so each pass needs a new reader, and
        // the closed handle must not be used again.
        reader_ = nullptr;
    }
}

TEST_F(GenEntryTest, BadBlocksFailTheLoad) {
    const std::vector<uint8_t> good = kt::test::GenBlock(GenEntryProgram(), GenEntryLangs());
    // Only program bytes without End, not wrapped by GenBlock, so there are no language entries
    // behind them either.
    std::vector<uint8_t> noEnd = GenProgramWriter().Number(0).Bytes();
    // Drops just the last byte of a block that is otherwise good, so the failure comes from the
    // cut alone.
    std::vector<uint8_t> cutStructure(good.begin(), good.end() - 1);
    // Here the block is complete, but CodeText names column 40, which the tables do not have. This
    // is found at load, before any record is read.
    std::vector<uint8_t> missingColumn =
        kt::test::GenBlock(GenProgramWriter().CodeText(0, 40).End().Bytes(), GenEntryLangs());
    const struct {
        const char *name;
        std::vector<uint8_t> block;
        StatusCode status;
    } cases[] = {
        {"gbrnoend", noEnd, KT_ERR_WD2_NO_PLUGIN_DATA},
        {"gbrcut", cutStructure, KT_ERR_WD2_NO_PLUGIN_DATA},
        {"gbrcolumn", missingColumn, KT_ERR_WD2_NO_PLUGIN_DATA},
    };
    // One reader serves all the cases, so a set that fails to open must not keep the reader from
    // trying the next.
    ASSERT_EQ(OpenReader("044"), KT_OK);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The file name has the .ovd ending, while OpenSet takes the bare name.
        WriteGen(std::string(c.name) + ".ovd", c.block, GenEntryRecord());
        EXPECT_EQ(OpenSet(c.name), c.status);
    }
    // A GEN- file without a block.
    OvdWriter writer;
    writer.SetCode("GEN-NONE", "");
    writer.SetTables(kt::test::kOvdEntryStep, kt::test::kOvdEntryLength);
    writer.SetRoot(writer.NewRecord().Empty(0));
    ASSERT_EQ(writer.Write(dir_.Join("gbrnone.ovd"), "01/02/2024"), KT_OK);
    EXPECT_EQ(OpenSet("gbrnone"), KT_ERR_WD2_NO_PLUGIN_DATA);
}

TEST_F(GenEntryTest, UnknownRequestChangesNothing) {
    WriteGen("gbrgen.ovd", kt::test::GenBlock(GenEntryProgram(), GenEntryLangs()), GenEntryRecord());
    ASSERT_EQ(OpenReader("044"), KT_OK);
    ASSERT_EQ(OpenSet("gbrgen"), KT_OK);
    ASSERT_EQ(Evaluate(1).iStatus, KT_OK);
    // The requests run on a set that has already evaluated a record, so the comparison also covers
    // what that evaluation left in it.
    for (uint64_t request : {4ull, 5ull, 99ull, ~0ull}) {
        SCOPED_TRACE(request);
        const OverlayDataSet before = *set_;
        // Copied separately because the set only points to its definition; comparing the set's
        // bytes would not show a change inside it.
        const OverlaySetDefinition definition = *set_->ptDefinition;
        EXPECT_EQ(GenPlugin(set_, request, nullptr), KT_ERR_WD2_BAD_FUNCTION);
        EXPECT_EQ(std::memcmp(&before, set_, sizeof before), 0);
        EXPECT_EQ(std::memcmp(&definition, set_->ptDefinition, sizeof definition), 0);
    }
    EXPECT_EQ(Texts(Evaluate(1)).size(), 6u);
}

// The hand-worked GRID file: position 2 holds 161d4a6122, 5 26091a3136.
class GridEntryTest : public GenEntryTest {
protected:
    void WriteGrid() {
        OvdWriter writer;
        writer.SetCode("GRIDTEST", "Grid test");
        writer.SetTables({{"0", 0, 0}, {"1", 3, 1}}, {{"0", 0, 40}, {"10", 0, 0xFFFFFFFE}, {"11", 0, 0xFFFFFFFF}});
        kt::test::OvdRecord root = writer.NewRecord();
        // Empty(2) leads from position 0 to 2, and Data(3) from 2 to 5, where 0 ends the record.
        // Ten hex digits give the 40 bits for which the length table has an entry.
        root.Empty(2).Data(3, kt::test::OvdHexBits("161d4a6122")).Data(0, kt::test::OvdHexBits("26091a3136"));
        writer.SetRoot(root);
        ASSERT_EQ(writer.Write(dir_.Join("gbrgrid.ovd"), "01/02/2024"), KT_OK);
    }
};

TEST_F(GridEntryTest, GoldenFileGivesEastingsAndNorthings) {
    WriteGrid();
    ASSERT_EQ(OpenReader("044"), KT_OK);
    ASSERT_EQ(OpenSet("gbrgrid"), KT_OK);
    EXPECT_STREQ(definition_->psName, "Grid test");
    ASSERT_EQ(definition_->qwFieldCount, 3u);
    EXPECT_STREQ(definition_->ptFields[0].psCode, "Grid Info");
    // 11 is two coordinates of 5 digits and the blank between them, as in 12345 67890.
    EXPECT_EQ(definition_->ptFields[0].qwLength, 11u);
    EXPECT_STREQ(definition_->ptFields[1].psCode, "Easting");
    EXPECT_EQ(definition_->ptFields[1].qwLength, 5u);
    EXPECT_STREQ(definition_->ptFields[2].psCode, "Northing");
    EXPECT_EQ(definition_->ptFields[2].qwLength, 5u);
    OverlayReaderResult result = Evaluate(2);
    ASSERT_EQ(result.iStatus, KT_OK);
    EXPECT_EQ(Texts(result), (std::vector<std::string>{"12345 67890", "12345", "67890"}));
    result = Evaluate(5);
    ASSERT_EQ(result.iStatus, KT_OK);
    EXPECT_EQ(Texts(result), (std::vector<std::string>{"52345 21456", "52345", "21456"}));
    EXPECT_EQ(result.ptItems[0].ptValues[2].uField.ptData, &definition_->ptFields[2]);
    // Positions 1, 3 and 7 hold no record bits: an empty result without
    // failure (the plugin, which wants 40 bits, is not asked).
    for (uint64_t nothing : {1, 3, 7}) {
        SCOPED_TRACE(nothing);
        result = Evaluate(nothing);
        EXPECT_EQ(result.iStatus, KT_OK);
        EXPECT_EQ(result.qwItemCount, 0u);
        EXPECT_EQ(result.ptItems, nullptr);
        EXPECT_EQ(result.ptDefinition, definition_);
    }

    const OverlayDataSet before = *set_;
    EXPECT_EQ(GridPlugin(set_, 7, nullptr), KT_ERR_WD2_BAD_FUNCTION);
    EXPECT_EQ(std::memcmp(&before, set_, sizeof before), 0);
}

}  // namespace
