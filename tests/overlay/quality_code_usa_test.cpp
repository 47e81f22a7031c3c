// The "USAKTL" match-quality codes: the set description and the address
// and ZIP codes over matched addresses (premise, street, postcode, person
// and range levels with the matched bit 0x1, the marked flag 0x8000, and
// the flags 0x2 and 0x2000 that this plugin does not read).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/kernel_fixture.h"
#include "tests/overlay/quality_code_fixture.h"

namespace {

using kt::overlay::dcp::USAKTLCodePlugin;
using kt::test::QualityLevelSpec;

class UsaQualityCodes : public kt::test::KernelTest {};

TEST_F(UsaQualityCodes, DescribesItsSet) {
    kt::test::BarcodePluginRun run(&USAKTLCodePlugin);
    kt::test::BarcodeExpectDescribedSet(
        run, "USAKTL", "Address Match Quality",
        {{"Address", "Quality of Address", 1, 0, ""}, {"ZIP", "Quality of ZIP", 1, 0, ""}});
}

TEST_F(UsaQualityCodes, CodesOverMatchedAddresses) {
    constexpr uint32_t kMatched = 0x1;
    constexpr uint32_t kMarked = 0x8000;
    const QualityLevelSpec zip4{KT_OBJ_POSTCODE, 1, 0, {{0, "6789"}}};
    const QualityLevelSpec premise{KT_OBJ_PREMISE, 0, kMatched, {{0, "12"}}};
    const QualityLevelSpec streetMatched{KT_OBJ_STREET, 0, kMatched, {{0, "MAIN"}}};
    const QualityLevelSpec streetUnmatched{KT_OBJ_STREET, 0, 0, {{0, "MAIN"}}};
    const struct {
        const char *name;
        std::vector<QualityLevelSpec> levels;
        std::vector<std::string> codes;  // address, ZIP
    } cases[] = {
        // The edge cases of the codes.
        {"premise and ZIP+4", {premise, zip4}, {"4", "0"}},
        {"premise and matched street", {premise, streetMatched}, {"6", "2"}},
        {"premise and unmatched street", {streetUnmatched, premise}, {"5", "2"}},
        {"nothing", {}, {"", ""}},
        {"marked premise and ZIP+4", {{KT_OBJ_PREMISE, 0, kMatched | kMarked, {{0, "12"}}}, zip4}, {"3", "0"}},
        // ZIP+4.
        {"ZIP+4 alone", {zip4}, {"0", "0"}},
        {"ZIP+4 text empty", {{KT_OBJ_POSTCODE, 1, 0, {{0, ""}}}, premise}, {"", ""}},
        {"ZIP on level 0 only", {{KT_OBJ_POSTCODE, 0, kMatched, {{0, "12345"}}}, premise}, {"", ""}},
        {"matched person and ZIP+4", {{KT_OBJ_PERSON, 0, kMatched, {{0, "SMITH"}}}, zip4}, {"3", "0"}},
        {"unmatched person and ZIP+4", {{KT_OBJ_PERSON, 0, 0, {{0, "SMITH"}}}, zip4}, {"0", "0"}},
        // Premise tags: 0 or 1 on level 0, any on level 1, never empty.
        {"premise tag 1", {{KT_OBJ_PREMISE, 0, kMatched, {{1, "B"}}}, zip4}, {"4", "0"}},
        {"premise tag 2 on level 0", {{KT_OBJ_PREMISE, 0, kMatched, {{2, "B"}}}, zip4}, {"0", "0"}},
        {"premise tag 2 on level 1", {{KT_OBJ_PREMISE, 1, kMatched, {{2, "B"}}}, zip4}, {"4", "0"}},
        {"premise tag empty", {{KT_OBJ_PREMISE, 0, kMatched, {{0, ""}}}, zip4}, {"0", "0"}},
        {"premise on level 2", {{KT_OBJ_PREMISE, 2, kMatched, {{0, "1"}}}, zip4}, {"0", "0"}},
        // Only bit 0 matches here; 0x2000 is not read.
        {"premise matched by bit 1", {{KT_OBJ_PREMISE, 0, 0x2, {{0, "12"}}}, zip4}, {"0", "0"}},
        {"premise with 0x2000", {{KT_OBJ_PREMISE, 0, kMatched | 0x2000, {{0, "12"}}}, zip4}, {"4", "0"}},
        // Streets.
        {"marked street and premise", {{KT_OBJ_STREET, 0, kMatched | kMarked, {{0, "MAIN"}}}, premise}, {"5", "2"}},
        {"street tag 1 and premise", {{KT_OBJ_STREET, 0, kMatched, {{0, "MAIN"}, {1, "ST"}}}, premise}, {"5", "2"}},
        {"unmatched street alone", {streetUnmatched}, {"", ""}},
        {"matched street alone", {streetMatched}, {"6", "2"}},
        {"matched street, marked premise", {streetMatched, {KT_OBJ_PREMISE, 0, kMatched | kMarked, {{0, "1"}}}},
         {"6", "2"}},
        // Ranges: items of the postcode give ZIP+4; premise items look at
        // the first item's tags when the range level is matched.
        {"range of the postcode", {{KT_OBJ_RANGE, 0, 0, {}, {{KT_OBJ_POSTCODE, 1, {}}}}}, {"0", "0"}},
        {"range premise 0, tag 1", {{KT_OBJ_RANGE, 0, kMatched, {}, {{KT_OBJ_PREMISE, 0, {{1, "10"}}}}}, zip4},
         {"4", "0"}},
        {"range premise 0, tag 2", {{KT_OBJ_RANGE, 0, kMatched, {}, {{KT_OBJ_PREMISE, 0, {{2, "10"}}}}}, zip4},
         {"0", "0"}},
        {"range premise 1, tag 2", {{KT_OBJ_RANGE, 0, kMatched, {}, {{KT_OBJ_PREMISE, 1, {{2, "10"}}}}}, zip4},
         {"4", "0"}},
        {"range not matched", {{KT_OBJ_RANGE, 0, 0, {}, {{KT_OBJ_PREMISE, 0, {{0, "10"}}}}}, zip4}, {"0", "0"}},
        {"range premise tags on a later item",
         {{KT_OBJ_RANGE, 0, kMatched, {}, {{KT_OBJ_STREET, 0, {}}, {KT_OBJ_PREMISE, 0, {{0, "10"}}}}}, zip4},
         {"0", "0"}},
        {"range premise item after the tagged first",
         {{KT_OBJ_RANGE, 0, kMatched, {}, {{KT_OBJ_STREET, 0, {{0, "10"}}}, {KT_OBJ_PREMISE, 0, {}}}},
          streetUnmatched},
         {"5", "2"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        kt::test::LLDPtr lld = kt::test::QualityAddress(c.levels);
        EXPECT_EQ(kt::test::QualityCodes(&USAKTLCodePlugin, lld.get()), c.codes);
    }
}

TEST_F(UsaQualityCodes, NoAddressGivesEmptyCodesAndOtherRequestsNothing) {
    EXPECT_EQ(kt::test::QualityCodes(&USAKTLCodePlugin, nullptr), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(USAKTLCodePlugin(2, nullptr, nullptr), KT_OK);
}

}  // namespace
