// The "GBRKTL" match-quality codes: the set description and the address
// and postcode codes over matched addresses (person, organisation,
// premise, street, PO box, postcode and range levels; matched by bit 0x1
// or 0x2, marked by 0x8000, the absorbed-unmatched flag 0x2000).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/kernel_fixture.h"
#include "tests/overlay/quality_code_fixture.h"

namespace {

using kt::overlay::dcp::GBRPAFCodePlugin;
using kt::test::QualityLevelSpec;

// Checks the two quality codes that the GBR plugin gives for small addresses, each described as a
// row of level specs. A row becomes an address through QualityAddress, QualityCodes runs the
// plugin over it, and the codes come back with the address code first and the postcode code
// second. The address rows hold no postcode level, so their second code is empty, while the
// postcode rows compare only the second code. Rows share nothing but constant specs, so their
// order does not matter.
class GbrQualityCodes : public kt::test::KernelTest {};

TEST_F(GbrQualityCodes, DescribesItsSet) {
    kt::test::BarcodePluginRun run(&GBRPAFCodePlugin);
    // The field order matters beyond this test: the loops below read the address code at index 0
    // and the postcode code at index 1.
    kt::test::BarcodeExpectDescribedSet(run, "GBRKTL", "PAF Match Quality",
                                        {{"Address", "PAF Quality of Address", 1, 0, ""},
                                         {"Postcode", "PAF Quality of Postcode", 1, 0, ""}});
}

TEST_F(GbrQualityCodes, AddressCodes) {
    // The bits are not interchangeable on each level. With an unmatched PO box beside it, a person
    // matched by bit 0 gives 3 but by bit 1 alone gives 0, while a street gives 6 with either.
    constexpr uint32_t kBit0 = 0x1;
    constexpr uint32_t kBit1 = 0x2;
    // The mark cancels a match: premise 0 gives 6 with flags 0x1 but 0 with 0x8001. The flag below
    // is milder, as 0x2001 gives 4.
    constexpr uint32_t kMarked = 0x8000;
    constexpr uint32_t kAbsorbed = 0x2000;
    // Alone this gives 0. Beside another level it rules out the 6 of an address without
    // differences, so that level's own effect shows: a matched premise 0 gives 6 alone and 4 with
    // this box.
    const QualityLevelSpec poBox{KT_OBJ_POBOX, 0, 0, {{0, "PO BOX 7"}}};
    const QualityLevelSpec premiseDiffers{KT_OBJ_PREMISE, 0, 0, {{0, "12"}}};  // A 0x10
    // Counts although it has no tag, unlike a premise without one, which is passed over and leaves
    // the code at 6.
    const QualityLevelSpec person{KT_OBJ_PERSON, 0, kBit0, {}};                 // A 0x1
    // A null name leaves its tag out altogether, which differs from a tag with empty text. The
    // rows with only a second name depend on this.
    auto org = [](uint32_t flags, const char *tag0, const char *tag1) {
        QualityLevelSpec level{KT_OBJ_ORGANISATION, 0, flags, {}};
        if (tag0 != nullptr) level.tags.emplace_back(0, tag0);
        if (tag1 != nullptr) level.tags.emplace_back(1, tag1);
        return level;
    };
    // Texts are compared up to a separator byte: "ACME", byte 5, "LTD" equals "ACME" and gives 1,
    // but "ACME LTD" gives 2. In such literals the letter after the escape must not be a hex
    // digit, or the compiler takes it into the escape.
    const struct {
        const char *name;
        std::vector<QualityLevelSpec> levels;
        const char *code;
    } cases[] = {
        // The edge cases of the codes.
        {"matched street whatever else", {{KT_OBJ_STREET, 0, kBit0, {{0, "HIGH"}}}, poBox, premiseDiffers, person}, "6"},
        {"PO box and nothing else", {poBox}, "0"},
        {"organisation, same texts", {org(kBit1, "ACME", "ACME")}, "1"},
        {"organisation, different texts", {org(kBit1, "ACME", "ACME LTD")}, "2"},
        // Rule 1: nothing of 0x80, 0x100, 0x10, 0x2.
        {"nothing", {}, "6"},
        {"premise level 0 agrees", {{KT_OBJ_PREMISE, 0, kBit0, {{0, "12"}}}}, "6"},
        {"street matched by bit 1", {{KT_OBJ_STREET, 0, kBit1, {{0, "HIGH"}}}, poBox}, "6"},
        {"street tag empty", {{KT_OBJ_STREET, 0, kBit0, {{0, ""}}}, poBox}, "0"},
        // Rule 2: only 0x80 of them.
        {"unmatched street", {{KT_OBJ_STREET, 0, 0, {{0, "HIGH"}}}}, "5"},
        // Rule 3: the organisation texts, cut at a byte 5 or 11.
        {"texts equal before byte 5", {org(kBit1, "ACME\x05LTD", "ACME")}, "1"},
        {"texts equal before bytes 11 and 5", {org(kBit0 | kBit1, "ACME\x0bX", "ACME\x05Y")}, "1"},
        {"texts equal over 255 characters", {org(kBit1, std::string(256, 'A').c_str(), std::string(255, 'A').c_str())},
         "1"},
        {"second name without the first", {org(kBit1, nullptr, "ACME"), premiseDiffers}, "3"},
        {"second name and sub-premise",
         {org(kBit1, nullptr, "ACME"), premiseDiffers, {KT_OBJ_PREMISE, 1, kBit0, {{0, "FLAT 1"}}}},
         "4"},
        {"unmatched organisation gives only the first", {org(0, "ACME", "ACME")}, "0"},
        // Rules 4 to 6.
        {"organisation matched by bit 0 alone", {org(kBit0, "ACME", nullptr), premiseDiffers}, "4"},
        {"organisation level 1 matched by bit 0", {{KT_OBJ_ORGANISATION, 1, kBit0, {{0, "SALES"}}}, poBox}, "4"},
        {"person and PO box", {person, poBox}, "3"},
        {"person matched by bit 1 only", {{KT_OBJ_PERSON, 0, kBit1, {}}, poBox}, "0"},
        {"unmatched organisation and person", {org(0, "ACME", nullptr), person}, "3"},
        // Premise levels.
        {"premise 0 and PO box", {{KT_OBJ_PREMISE, 0, kBit0, {{0, "12"}}}, poBox}, "4"},
        {"premise 0 with 0x2000", {{KT_OBJ_PREMISE, 0, kBit0 | kAbsorbed, {{0, "12"}}}}, "4"},
        {"premise 0 marked", {{KT_OBJ_PREMISE, 0, kBit0 | kMarked, {{0, "12"}}}}, "0"},
        {"premise 0 not matched", {premiseDiffers}, "0"},
        {"premise 1 and PO box", {{KT_OBJ_PREMISE, 1, kBit1, {{0, "FLAT 1"}}}, poBox}, "4"},
        {"premise 2 is not read", {{KT_OBJ_PREMISE, 2, 0, {{0, "X"}}}}, "6"},
        {"premise without a tag", {{KT_OBJ_PREMISE, 0, 0, {}}}, "6"},
        // Ranges of premise items, by the range level's match.
        {"range premise 1 matched", {{KT_OBJ_RANGE, 0, kBit0, {}, {{KT_OBJ_PREMISE, 1, {}}}}, poBox}, "4"},
        {"range premise 0 matched", {{KT_OBJ_RANGE, 0, kBit1, {}, {{KT_OBJ_PREMISE, 0, {}}}}, poBox}, "4"},
        {"range premise 0 not matched", {{KT_OBJ_RANGE, 0, 0, {}, {{KT_OBJ_PREMISE, 0, {}}}}}, "0"},
        {"range premise 2 is not read", {{KT_OBJ_RANGE, 0, 0, {}, {{KT_OBJ_PREMISE, 2, {}}}}}, "6"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Owns the address, so it must outlive the plugin call that gets the bare pointer.
        kt::test::LLDPtr lld = kt::test::QualityAddress(c.levels);
        const std::vector<std::string> codes = kt::test::QualityCodes(&GBRPAFCodePlugin, lld.get());
        // Stops the test here, since indexing a shorter list would be undefined; the later rows
        // then do not run.
        ASSERT_EQ(codes.size(), 2u);
        EXPECT_EQ(codes[0], c.code);
        EXPECT_EQ(codes[1], "");
    }
}

// A single unmatched or marked level makes the code 0, even beside a matched one. Without a tagged
// postcode level or a range item the code is empty, not 0. A range item needs no tag and takes its
// match from the range level's flags.
TEST_F(GbrQualityCodes, PostcodeCodes) {
    const struct {
        const char *name;
        std::vector<QualityLevelSpec> levels;
        const char *code;
    } cases[] = {
        {"not matched", {{KT_OBJ_POSTCODE, 0, 0, {{0, "SW1A 1AA"}}}}, "0"},
        {"matched, not marked", {{KT_OBJ_POSTCODE, 0, 0x1, {{0, "SW1A 1AA"}}}}, "1"},
        {"matched by bit 1", {{KT_OBJ_POSTCODE, 1, 0x2, {{0, "1AA"}}}}, "1"},
        {"matched and marked", {{KT_OBJ_POSTCODE, 0, 0x8001, {{0, "SW1A 1AA"}}}}, "0"},
        {"one level differs", {{KT_OBJ_POSTCODE, 0, 0x1, {{0, "SW1A"}}}, {KT_OBJ_POSTCODE, 1, 0, {{0, "1AA"}}}}, "0"},
        {"no tag", {{KT_OBJ_POSTCODE, 0, 0, {}}}, ""},
        {"none", {}, ""},
        {"range item matched", {{KT_OBJ_RANGE, 0, 0x1, {}, {{KT_OBJ_POSTCODE, 1, {}}}}}, "1"},
        {"range item not matched", {{KT_OBJ_RANGE, 0, 0, {}, {{KT_OBJ_POSTCODE, 1, {}}}}}, "0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        kt::test::LLDPtr lld = kt::test::QualityAddress(c.levels);
        const std::vector<std::string> codes = kt::test::QualityCodes(&GBRPAFCodePlugin, lld.get());
        ASSERT_EQ(codes.size(), 2u);
        EXPECT_EQ(codes[1], c.code);
    }
}

}  // namespace
