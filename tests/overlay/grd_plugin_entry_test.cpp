// The grid-reference plugin as the reader drives it: "GRD-" .ovd files
// written to a temporary directory, opened and evaluated through KTWD2Api.
// The hand-worked block, record lengths per type, printing with decimals,
// the grid handlers, imputed marks, bad blocks and the item's life across
// clearing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kt_overlay_plugins.h"
#include "kt_overlay_reader.h"
#include "kt_status_kernel.h"
#include "kt_status_overlay.h"
#include "support/writers/ovd_gen_block_writer.h"
#include "support/writers/ovd_grd_block_writer.h"
#include "support/hosts/ovd_reader_fixture.h"
#include "support/writers/ovd_writer.h"
#include "tests/overlay/ovd_entry_fixture.h"

namespace {

using kt::test::BitWriter;
using kt::test::GrdFieldSpec;
using kt::test::GrdTypeSpec;
using kt::test::kGrdHiddenId;
using Bytes = std::vector<uint8_t>;

// One language entry "ENG" of set "G" with one table "T" of the columns.
std::vector<kt::test::GenLangSpec> GrdEntryLangs(const std::vector<std::pair<std::string, uint16_t>> &columns) {
    kt::test::GenTableSpec table{"T", {}};
    for (const auto &[name, length] : columns) table.columns.push_back({name, length, {}, 0, 0});
    return {{"ENG", "G", {table}}};
}

// The hand-worked block: one record type of 3 bits all to field 1 with
// base values {0, 100}, one STANDARD field 1 named by column 0 ("N",
// length 4).
const Bytes kGrdGoldenBlock = {
    0x01,                                      // one record type
    0x00,                                      //   slot 0
    0x03, 0x00, 0x00, 0x00,                    //   3 bits
    0x01, 0x00, 0x00, 0x00,                    //   bit 0 to field 1
    0x01, 0x00, 0x00, 0x00,                    //   bit 1 to field 1
    0x01, 0x00, 0x00, 0x00,                    //   bit 2 to field 1
    0x02, 0x00, 0x00, 0x00,                    //   2 base values
    0x00, 0x00, 0x00, 0x00,                    //   field 0: 0
    0x64, 0x00, 0x00, 0x00,                    //   field 1: 100
    0x00,                                      // the byte not read
    0x01,                                      // one field definition
    'S', 'T', 'A', 'N', 'D', 'A', 'R', 'D', 0, //   handler
    0x01, 0x00, 0x00, 0x00,                    //   id 1
    0x00, 0x00, 0x00, 0x00,                    //   decimals 0
    0x00, 0x00, 0x00, 0x00,                    //   table 0
    0x00, 0x00, 0x00, 0x00,                    //   column 0
    0x00, 0x00, 0x00, 0x00,                    //   link 0
    0x00, 0x00, 0x00, 0x00,                    //   group 0
    0x00,                                      //   format ""
    0x00, 0x00, 0x00, 0x00,                    //   flags 0
    0xFF, 0xFF, 0xFF, 0xFF,                    //   no exclusions
    0x01, 0x00,                                // TableStructure: one language
    'E', 'N', 'G', 0, 'G', 0,                  //   "ENG", set "G"
    0x01, 0x00, 'T', 0,                        //   one table "T"
    0x01, 0x00,                                //   one column
    0x00, 0x00, 0x00, 0x00,                    //     first, second
    0x04, 0x00, 'N', 0,                        //     length 4, "N"
    0x00, 0x00,                                //     no texts
};

struct GrdEntryResult {
    StatusCode status = KT_OK;
    uint64_t items = 0;
    std::vector<std::string> texts;
    std::vector<uint64_t> flags;
};

class GrdEntryTest : public kt::test::OvdEntryTest {
protected:
    // Writes <name>.ovd (code "GRD-<name>") whose positions 1, 2, ... hold
    // (each entry's step leads to the next)
    // the records, and opens it as the only set of a fresh reader.
    StatusCode OpenGrd(const std::string &name, const Bytes &block, const std::vector<BitWriter> &records,
                       bool withBlock = true) {
        std::vector<std::string> bits;
        for (const BitWriter &record : records) bits.push_back(kt::test::OvdEntryBits(record));
        return OpenEntrySet(name, "GRD-" + name, "GBR", bits, [&](kt::test::OvdWriter &writer) {
            if (withBlock) writer.SetPluginBlock(block);
        });
    }
    GrdEntryResult Evaluate(uint64_t position) {
        GrdEntryResult out;
        const OverlayReaderResult *result = EvaluateOne(position);
        if (result == nullptr) return out;
        out.status = result->iStatus;
        out.items = result->qwItemCount;
        for (uint64_t i = 0; i < result->qwItemCount; ++i) {
            const OverlayItem &item = result->ptItems[i];
            for (uint64_t v = 0; v < item.qwValueCount; ++v) {
                EXPECT_EQ(item.ptValues[v].uField.ptData, &definition_->ptFields[v]);
                out.texts.push_back(item.ptValues[v].psValue);
                out.flags.push_back(item.ptValues[v].qwFlags);
            }
        }
        return out;
    }
};

TEST_F(GrdEntryTest, GoldenBlockPrintsItsRecord) {
    const Bytes written = kt::test::GrdBlock({{0, {1, 1, 1}, {0, 100}}}, {{"STANDARD", 1}}, GrdEntryLangs({{"N", 4}}));
    EXPECT_EQ(written, kGrdGoldenBlock);
    // Record 0x00 0xA0 of 11 bits: type 0, then the bits 1, 0, 1 into field
    // 1 give 5; base value 1 (100) goes to field 1: 105, printed "%04li".
    BitWriter record;
    record.Put(0x00, 8);
    record.Put(0x5, 3);
    ASSERT_EQ(record.Bytes(), (Bytes{0x00, 0xA0}));
    ASSERT_EQ(OpenGrd("golden", kGrdGoldenBlock, {record}), KT_OK);
    EXPECT_STREQ(definition_->psCode, "golden");
    EXPECT_STREQ(definition_->psName, "G");  // the language entry's
    ASSERT_EQ(definition_->qwFieldCount, 1u);
    EXPECT_STREQ(definition_->ptFields[0].psCode, "N");
    EXPECT_EQ(definition_->ptFields[0].qwLength, 4u);
    EXPECT_EQ(definition_->ptFields[0].qwFlags, 0u);
    EXPECT_STREQ(definition_->ptFields[0].psFormat, "");
    const GrdEntryResult result = Evaluate(1);
    EXPECT_EQ(result.status, KT_OK);
    EXPECT_EQ(result.items, 1u);
    EXPECT_EQ(result.texts, (std::vector<std::string>{"0105"}));
    EXPECT_EQ(result.flags, (std::vector<uint64_t>{0}));
}

// Type 2 declares 13 bits: 5 to field 1, one to no field (id 9), 7 to
// field 2; the types are written out of slot order.
TEST_F(GrdEntryTest, RecordLengthMustMatchItsType) {
    const Bytes block = kt::test::GrdBlock(
        {{2, {1, 1, 1, 1, 1, 9, 2, 2, 2, 2, 2, 2, 2}, {}}, {0, {1, 1, 1}, {0, 100}}, {1, {}, {0, 7, 8}}},
        {{"", 1}, {"STANDARD", 2, 0, 0, 1}}, GrdEntryLangs({{"A", 4}, {"B", 4}}));
    const struct {
        const char *name;
        BitWriter record;
        StatusCode status;
        std::vector<std::string> texts;
    } cases[] = {
        {"type 2, 21 bits", kt::test::GrdRecord(2, 0b1010110001111, 13), KT_OK, {"0021", "0015"}},
        {"type 2, 20 bits", kt::test::GrdRecord(2, 0b101011000111, 12), KT_ERR_WD2_EMPTY_ENTRY, {}},
        {"type 2, 22 bits", kt::test::GrdRecord(2, 0b10101100011110, 14), KT_ERR_WD2_EMPTY_ENTRY, {}},
        {"type 0, 11 bits", kt::test::GrdRecord(0, 0b101, 3), KT_OK, {"0105", "0000"}},
        {"type 1, 8 bits", kt::test::GrdRecord(1), KT_OK, {"0007", "0008"}},
        {"type 3", kt::test::GrdRecord(3), KT_ERR_WD2_EMPTY_ENTRY, {}},
        {"7 bits", kt::test::GrdRecord(0, 0, 0), KT_ERR_WD2_EMPTY_ENTRY, {}},
    };
    std::vector<BitWriter> records;
    for (const auto &c : cases) records.push_back(c.record);
    // The last record loses its last bit.
    BitWriter seven;
    seven.Put(0, 7);
    records.back() = seven;
    ASSERT_EQ(OpenGrd("lengths", block, records), KT_OK);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const GrdEntryResult result = Evaluate(i + 1);
        EXPECT_EQ(result.status, cases[i].status);
        EXPECT_EQ(result.items, cases[i].status == KT_OK ? 1u : 0u);
        EXPECT_EQ(result.texts, cases[i].texts);
    }
}

// A STANDARD field whose value is given by a record without bits and one
// base value: "%0*li" at the field's length, then the decimals rule.
TEST_F(GrdEntryTest, PrintsNumbersWithDecimals) {
    const struct {
        uint16_t length;
        int32_t decimals;
        int32_t value;
        const char *text;
    } cases[] = {
        {8, 2, 5, "0.05"},
        {8, 2, 123456, "1234.56"},
        {8, 2, -12345, "-123.45"},
        {9, 5, -3512345, "-35.12345"},
        {8, 2, -5, "-0.05"},
        {5, 0, -7, "-0007"},
        {4, 0, 0, "0000"},
        {8, 2, 0, "0.00"},
        {3, 2, 5, "0.05"},
        // Numbers as wide as the field or wider keep every digit.
        {8, 2, 12345678, "123456.78"},
        {4, 0, 123456, "123456"},
        {4, 2, 123456, "1234.56"},
        {2, 1, -2147483647 - 1, "-214748364.8"},
        {6, -2, 42, "000042"},
        {4, -70000, 42, "0042"},  // a negative count only pads to the width
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " " + std::to_string(c.decimals) + " " + std::to_string(c.value));
        const Bytes block = kt::test::GrdBlock({{0, {}, {0, c.value}}}, {{"", 1, c.decimals}},
                                               GrdEntryLangs({{"V", c.length}}));
        ASSERT_EQ(OpenGrd("print", block, {kt::test::GrdRecord(0)}), KT_OK);
        EXPECT_EQ(definition_->ptFields[0].qwLength, c.length);  // the described width, whatever is printed
        const GrdEntryResult result = Evaluate(1);
        EXPECT_EQ(result.status, KT_OK);
        EXPECT_EQ(result.texts, (std::vector<std::string>{c.text}));
    }
}

// Hidden raw easting and northing (ids H|1, H|2) feed OSEASTING and
// OSNORTHING; the grid reference of length 12 counts in metres; two linked
// copies: of the easting (decimals -1: padded to 9) and of the raw easting
// (a text longer than its field of 4).
Bytes GrdEntryGridBlock() {
    const uint32_t rawE = kGrdHiddenId | 1, rawN = kGrdHiddenId | 2;
    std::vector<uint32_t> ownBits(20, rawE);
    ownBits.insert(ownBits.end(), 20, rawN);
    std::vector<uint32_t> directBits(20, 3);
    directBits.insert(directBits.end(), 20, 4);
    return kt::test::GrdBlock(
        {{0, ownBits, {}},
         {1, directBits, {}},
         {2, {3, 4}, {0, 0, 0, 4000000, 0}},          // 40 squares east: off the grid
         {3, {3, 4}, {0, 0, 0, 100000, -200000}}},    // south of the origin
        {{"", rawE, 0, 0, 0},
         {"STANDARD", rawN, 0, 0, 1},
         {"OSEASTING", 3, 0, 0, 2, rawE},
         {"OSNORTHING", 4, 0, 0, 3, rawN},
         {"OSLANDRANGER", 5, 0, 0, 4},
         {"LINKEDFIELD", 6, -1, 0, 5, 3},
         {"LINKEDFIELD", 7, 0, 0, 6, rawE}},
        GrdEntryLangs({{"RawE", 7}, {"RawN", 7}, {"Easting", 7}, {"Northing", 7}, {"Grid", 12}, {"Copy", 9},
                       {"Ref", 4}}));
}

TEST_F(GrdEntryTest, GridHandlers) {
    BitWriter linked = kt::test::GrdRecord(0, 523456, 20);
    linked.Put(234567, 20);
    BitWriter own = kt::test::GrdRecord(1, 651234, 20);
    own.Put(312345, 20);
    ASSERT_EQ(OpenGrd("grid", GrdEntryGridBlock(),
                      {linked, own, kt::test::GrdRecord(2, 0b10, 2), kt::test::GrdRecord(3, 0b10, 2)}),
              KT_OK);
    // Hidden fields are neither described nor valued.
    ASSERT_EQ(definition_->qwFieldCount, 5u);
    const char *names[] = {"Easting", "Northing", "Grid", "Copy", "Ref"};
    const uint64_t lengths[] = {7, 7, 12, 9, 4};
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(definition_->ptFields[i].psCode, names[i]);
        EXPECT_EQ(definition_->ptFields[i].qwLength, lengths[i]);
    }
    const struct {
        const char *name;
        std::vector<std::string> texts;
    } cases[] = {
        // e = 5, v = 2: letter 18 (T) and letter 10 (L).
        {"linked", {"0523456", "0234567", "TL2345634567", "052345600", "0523456"}},
        // Own bits: e = 6, v = 3: letters 18 (T) and 6 (G).
        {"own", {"0651234", "0312345", "TG5123412345", "065123400", ""}},
        {"east of the grid", {"4000001", "0000000", "", "400000100", ""}},
        {"south of the origin", {"0100001", "-200000", "", "010000100", ""}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const GrdEntryResult result = Evaluate(i + 1);
        EXPECT_EQ(result.status, KT_OK);
        EXPECT_EQ(result.texts, cases[i].texts);
    }
}

// IMPUTEALLFIELDS (hidden, id H|8) marks the imputable fields of group 8
// when its value is not 0; a definition with exclusions is dropped even
// with a handler that does not exist.
TEST_F(GrdEntryTest, ImputeMarksItsGroup) {
    GrdFieldSpec excluded{"NOSUCHHANDLER", 9};
    excluded.exclusions = {5, 6};
    GrdFieldSpec marked{"", 1, 0, 0, 0, 0, 8, "fmt", KT_OVERLAY_FIELD_IMPUTABLE};
    const Bytes block = kt::test::GrdBlock(
        {{0, {kGrdHiddenId | 8, 8}, {}}},
        {{"IMPUTEALLFIELDS", kGrdHiddenId | 8}, marked, excluded, {"", 2, 0, 0, 1, 0, 8},
         {"", 3, 0, 0, 2, 0, 9, "", KT_OVERLAY_FIELD_IMPUTABLE}, {"IMPUTEALLFIELDS", 8, 0, 0, 3}},
        GrdEntryLangs({{"A", 1}, {"B", 1}, {"C", 1}, {"D", 1}}));
    ASSERT_EQ(OpenGrd("impute", block,
                      {kt::test::GrdRecord(0, 0b10, 2), kt::test::GrdRecord(0, 0b00, 2),
                       kt::test::GrdRecord(0, 0b01, 2)}),
              KT_OK);
    ASSERT_EQ(definition_->qwFieldCount, 4u);
    EXPECT_EQ(definition_->ptFields[0].qwFlags, KT_OVERLAY_FIELD_IMPUTABLE);
    EXPECT_STREQ(definition_->ptFields[0].psFormat, "fmt");
    EXPECT_STREQ(definition_->ptFields[1].psCode, "B");  // the excluded definition is gone
    // The visible IMPUTEALLFIELDS (id 8) marks group 8 as well.
    const std::vector<uint64_t> flags[] = {{1, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}};
    for (size_t i = 0; i < std::size(flags); ++i) {
        SCOPED_TRACE(i);
        const GrdEntryResult result = Evaluate(i + 1);
        EXPECT_EQ(result.status, KT_OK);
        EXPECT_EQ(result.flags, flags[i]);
        // The visible IMPUTEALLFIELDS prints nothing.
        EXPECT_EQ(result.texts.back(), "");
    }
}

TEST_F(GrdEntryTest, BadBlocksFailTheLoad) {
    const auto langs = GrdEntryLangs({{"A", 4}});
    const Bytes cut(kGrdGoldenBlock.begin(), kGrdGoldenBlock.end() - 1);
    const struct {
        const char *name;
        Bytes block;
    } cases[] = {
        {"cut", cut},
        {"handler", kt::test::GrdBlock({}, {{"OSGRID", 1}}, langs)},
        {"link", kt::test::GrdBlock({}, {{"OSEASTING", 1, 0, 0, 0, 2}}, langs)},
        {"landranger", kt::test::GrdBlock({}, {{"OSEASTING", 1, 0, 0, 0, 1}, {"OSLANDRANGER", 2}}, langs)},
        {"slot", kt::test::GrdBlock({{1, {}, {}}}, {{"", 1}}, langs)},
        {"twice", kt::test::GrdBlock({{0, {}, {}}, {0, {}, {}}}, {{"", 1}}, langs)},
        {"column", kt::test::GrdBlock({}, {{"", 1, 0, 0, 1}}, langs)},
        {"table", kt::test::GrdBlock({}, {{"", 1, 0, 1, 0}}, langs)},
        {"decimals", kt::test::GrdBlock({}, {{"", 1, 65536}}, langs)},
        {"no language", kt::test::GrdBlock({}, {}, {})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OpenGrd("bad", c.block, {kt::test::GrdRecord(0)}), KT_ERR_WD2_NO_PLUGIN_DATA);
    }
    EXPECT_EQ(OpenGrd("none", {}, {kt::test::GrdRecord(0)}, false), KT_ERR_WD2_NO_PLUGIN_DATA);
    // A hidden field need not name a column.
    EXPECT_EQ(OpenGrd("hidden", kt::test::GrdBlock({}, {{"", kGrdHiddenId | 1, 0, 7, 7}}, langs),
                      {kt::test::GrdRecord(0)}),
              KT_OK);
}

// The item belongs to the plugin: clearing detaches it from the set and a
// failed record leaves none; the next record fills it again.
TEST_F(GrdEntryTest, ClearingDetachesTheItem) {
    BitWriter tooLong = kt::test::GrdRecord(0, 0b1011, 4);
    ASSERT_EQ(OpenGrd("clear", kGrdGoldenBlock, {kt::test::GrdRecord(0, 0b101, 3), tooLong}), KT_OK);
    EXPECT_EQ(Evaluate(1).texts, (std::vector<std::string>{"0105"}));
    OverlayItem *item = set_->ptItems;
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(GrdPlugin(set_, KT_OVD_PLUGIN_CLEAR, nullptr), KT_OK);
    EXPECT_EQ(set_->ptItems, nullptr);
    EXPECT_EQ(set_->qwItemCount, 0u);
    EXPECT_STREQ(item->ptValues[0].psValue, "");
    const GrdEntryResult failed = Evaluate(2);
    EXPECT_EQ(failed.status, KT_ERR_WD2_EMPTY_ENTRY);
    EXPECT_EQ(failed.items, 0u);
    EXPECT_EQ(Evaluate(1).texts, (std::vector<std::string>{"0105"}));
    EXPECT_EQ(set_->ptItems, item);
    const OverlayDataSet before = *set_;
    EXPECT_EQ(GrdPlugin(set_, 4, nullptr), KT_ERR_WD2_BAD_FUNCTION);
    EXPECT_EQ(std::memcmp(&before, set_, sizeof before), 0);
}

}  // namespace
