// The Australian plugins as the reader drives them: "AUS..." .ovd files
// written to a temporary directory, opened and evaluated through KTWD2Api.
// Codes with their descriptions, district numbers, coordinates, document
// exchange accounts, and the records and blocks each refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/strings/kt_bytes.h"
#include "kt_status_kernel.h"
#include "kt_status_overlay.h"
#include "overlay/fixed_plugin_fixture.h"
#include "support/writers/ovd_writer.h"

namespace {

using AusTexts = std::vector<std::vector<std::string>>;
using kt::test::OvdBits;

// A code table block: entries {u16 code, description NUL}.
std::vector<uint8_t> AusCodeBlock(const std::vector<std::pair<uint16_t, std::string>> &entries) {
    // Entries follow each other without a count or padding: {7, "Seven"} takes 2 + 5 + 1 = 8
    // bytes.
    std::vector<uint8_t> block;
    kt::ByteWriter out(block);
    for (const auto &[code, text] : entries) {
        out.PutU16(code);
        out.PutCString(text);
    }
    return block;
}

// A 40-bit coordinate: sign, point position, magnitude.
uint64_t AusCoordinate(bool negative, uint32_t point, uint32_t magnitude) {
    // The sign is bit 39, the point position bits 32 to 38 and the magnitude bits 0 to 31, so a
    // point above 127 would run into the sign. The parts are widened to 64 bits before the shift,
    // which a 32-bit value could not hold.
    return uint64_t{negative} << 39 | uint64_t{point} << 32 | magnitude;
}

// The 80 record bits: latitude and longitude bits taken in turn.
std::string AusCoordinateBits(uint64_t latitude, uint64_t longitude) {
    const std::string lat = OvdBits(latitude, 40), lon = OvdBits(longitude, 40);
    std::string bits;
    for (size_t i = 0; i < 40; ++i) bits += std::string{lat[i], lon[i]};
    return bits;
}

class AusPluginEntry : public kt::test::FixedPluginTest {
protected:
    // Evaluates positions 1, 2, ... in turn and compares each outcome.
    struct AusCase {
        const char *name;
        std::string record;
        StatusCode status;
        AusTexts items;
    };
    // Case i becomes the record at position i + 1 of one set, so all the cases share its plugin
    // data and run in the order given. The set stays open afterwards, and callers look at
    // definition_ for what the plugin described.
    void ExpectCases(const std::string &code, const std::vector<AusCase> &cases) {
        std::vector<std::string> records;
        for (const AusCase &c : cases) records.push_back(c.record);
        ASSERT_EQ(OpenSet("aus", code, records), KT_OK);
        for (size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(code + ": " + cases[i].name);
            const kt::test::FixedPluginResult result = Evaluate(i + 1);
            EXPECT_EQ(result.status, cases[i].status);
            EXPECT_EQ(result.items, cases[i].items);
        }
    }
};

TEST_F(AusPluginEntry, CodesWithTheirDescriptions) {
    // Code 9 appears twice and the later text wins. 300 does not fit the 8-bit record code; cut to
    // 8 bits it would be 44, so the case for 44 shows that its text is not taken. 255 is the
    // highest code a record can hold.
    SizedBlock(AusCodeBlock({{7, "Seven"}, {9, "Old nine"}, {300, "Past 255"}, {9, "Nine"}, {255, ""}}));
    const std::vector<AusCase> common = {
        {"9 replaced by the later entry", OvdBits(9, 8), KT_OK, {}},
        {"44 (300 is passed over)", OvdBits(44, 8), KT_OK, {}},
        {"9 bits", OvdBits(9, 9), KT_ERR_WD2_EMPTY_ENTRY, {}},
    };
    std::vector<AusCase> rel = {{"7", OvdBits(7, 8), KT_OK, {{"07", "Seven"}}}};
    std::vector<AusCase> mos = {{"7", OvdBits(7, 8), KT_OK, {{"7", "Seven"}}}};
    rel.insert(rel.end(), common.begin(), common.end());
    mos.insert(mos.end(), common.begin(), common.end());
    // After the insertion index 1 is the case for 9 and index 2 the one for 44. Both lists first
    // get "09"; the next line shortens the code for AUSMOS, which writes no leading zero.
    rel[1].items = mos[1].items = {{"09", "Nine"}};
    mos[1].items[0][0] = "9";
    rel[2].items = {{"44", ""}};
    mos[2].items = {{"44", ""}};
    // A code in the table with an empty text looks the same as one that is missing, like 44:
    // status KT_OK and an empty description. Its three digits are kept although the field's length
    // is 2.
    rel.push_back({"255", OvdBits(255, 8), KT_OK, {{"255", ""}}});
    ExpectCases("AUSREL", rel);
    EXPECT_STREQ(definition_->ptFields[0].psCode, "Code");
    EXPECT_EQ(definition_->ptFields[0].qwLength, 2u);
    EXPECT_STREQ(definition_->ptFields[1].psCode, "Desc");
    EXPECT_EQ(definition_->ptFields[1].qwLength, 256u);
    ExpectCases("AUSMOS", mos);
}

TEST_F(AusPluginEntry, CodeTablesItCannotUse) {
    NoBlock();
    ExpectCases("AUSMOS", {{"no block", OvdBits(7, 8), KT_ERR_WD2_NO_PLUGIN_DATA, {}}});
    std::vector<uint8_t> cut = AusCodeBlock({{7, "Seven"}});
    cut.pop_back();  // the description without its NUL
    SizedBlock(cut);
    // The same record is evaluated twice, so that a failed load is seen to fail again and not to
    // pass for an empty table the second time.
    ExpectCases("AUSREL", {{"entry cut", OvdBits(7, 8), KT_ERR_WD2_NO_PLUGIN_DATA, {}},
                           {"still cut", OvdBits(7, 8), KT_ERR_WD2_NO_PLUGIN_DATA, {}}});
}

TEST_F(AusPluginEntry, DistrictNumbers) {
    // These plugins work without a plugin data block: the number is the record itself, read as 32
    // unsigned bits. 4294967295 is the largest value that fits, and a record of 31 bits is
    // refused.
    NoBlock();
    const std::vector<AusCase> cases = {
        {"0", OvdBits(0, 32), KT_OK, {{"0"}}},
        {"eight digits", OvdBits(12345678, 32), KT_OK, {{"12345678"}}},
        {"ten digits", OvdBits(4294967295u, 32), KT_OK, {{"4294967295"}}},
        {"31 bits", OvdBits(1, 31), KT_ERR_WD2_EMPTY_ENTRY, {}},
    };
    ExpectCases("AUSCCD", cases);
    ASSERT_EQ(definition_->qwFieldCount, 1u);
    EXPECT_STREQ(definition_->ptFields[0].psCode, "");
    EXPECT_EQ(definition_->ptFields[0].qwLength, 7u);  // the value may be wider
    ExpectCases("AUSNCD", cases);
}

TEST_F(AusPluginEntry, Coordinates) {
    NoBlock();
    // The point goes after the third digit of 1491234000, and the zeros at the end of the decimals
    // are dropped: 149.1234000 becomes 149.1234.
    const uint64_t east = AusCoordinate(false, 3, 1491234000);
    // Dropping zeros can empty the decimals, but the point stays: 3500000 with the point at 2
    // gives "-35.". A point at 0 comes before the first digit, as in ".5". When the point lies
    // past the digits none is written, yet the zeros at the end still go, so 3500 becomes "35",
    // while a lone 0 remains.
    const std::vector<AusCase> cases = {
        {"-35.12345", AusCoordinateBits(AusCoordinate(true, 2, 351234500), east), KT_OK, {{"-35.12345", "149.1234"}}},
        {"every decimal zero", AusCoordinateBits(AusCoordinate(true, 2, 3500000), east), KT_OK, {{"-35.", "149.1234"}}},
        {"twelve characters", AusCoordinateBits(AusCoordinate(true, 1, 4294967295u), AusCoordinate(false, 0, 5)),
         KT_OK, {{"-4.294967295", ".5"}}},
        {"point past the digits", AusCoordinateBits(AusCoordinate(false, 9, 3500), AusCoordinate(false, 127, 0)),
         KT_OK, {{"35", "0"}}},
        {"79 bits", AusCoordinateBits(0, 0).substr(1), KT_ERR_WD2_EMPTY_ENTRY, {}},
    };
    ExpectCases("AUSGCCD", cases);  // read as AUSGCD
    EXPECT_STREQ(definition_->psCode, "AUSGCD");
    ASSERT_EQ(definition_->qwFieldCount, 2u);
    EXPECT_STREQ(definition_->ptFields[0].psCode, "Latitude");
    EXPECT_STREQ(definition_->ptFields[1].psCode, "Longitude");
    // A value may be wider than this length: "-4.294967295" above has twelve characters.
    EXPECT_EQ(definition_->ptFields[1].qwLength, 10u);
    ExpectCases("AUSGHS", cases);
}

TEST_F(AusPluginEntry, DocumentExchangeAccounts) {
    // The texts lie in the block, whose size word the plugin data offset
    // points at: offsets count from that word.
    std::vector<uint8_t> block = {'D', 'X', '1', '2', 0};
    block.resize(60, 'x');
    SizedBlock(block);
    const std::vector<AusCase> cases = {
        {"text at 4", OvdBits(4, 32), KT_OK, {{"DX12"}}},
        {"text at 6", OvdBits(6, 32), KT_OK, {{"12"}}},
        {"past the file", OvdBits(0xFFFFFF00u, 32), KT_ERR_WD2_EMPTY_ENTRY, {}},
        {"33 bits", OvdBits(4, 33), KT_ERR_WD2_EMPTY_ENTRY, {}},
    };
    ExpectCases("AUSDOC-DX", cases);
    EXPECT_STREQ(definition_->psCode, "DX");
    EXPECT_STREQ(definition_->ptFields[0].psCode, "Account Number");
    EXPECT_EQ(definition_->ptFields[0].qwLength, 5u);
    NoBlock();
    ExpectCases("AUSDOC-DX", {{"no block", OvdBits(4, 32), KT_ERR_WD2_NO_PLUGIN_DATA, {}}});
}

}  // namespace
