// The USPS delivery point barcode: the delivery point code rules for
// premise and secondary numbers, the check digit, and the plugin over
// matched addresses (codes supplied in object 15, derived codes, range
// items, the no-delivery-point mark, addresses without a barcode).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt_status_overlay.h"
#include "tests/overlay/barcode_plugin_fixture.h"

namespace {

using kt::overlay::dcp::DeliveryPointFromPremise;
using kt::overlay::dcp::DeliveryPointFromSecondary;
using kt::overlay::dcp::PostnetCheckDigit;
using kt::overlay::dcp::USABarcodePlugin;

std::string UsaCodeText(const std::array<char, 2> &code) { return {code.data(), code.size()}; }

TEST(UsaDeliveryPoint, FromThePremiseNumber) {
    const struct {
        const char *premise;
        const char *code;
    } cases[] = {
        {"12 1/2", "12"},   // cut after the blank before the fraction
        {"12/3", "99"},     // a "/" before any such blank
        {"7", "07"},
        {"ONE", "99"},      // no digit
        {"", "99"},
        {"123A", "23"},     // trailing letters go
        {"1-05", "05"},     // the digits after the last other character
        {"A", "99"},        // the first character stays
        {"10 1/2 B", "10"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.premise);
        EXPECT_EQ(UsaCodeText(DeliveryPointFromPremise(c.premise)), c.code);
    }
}

TEST(UsaDeliveryPoint, FromTheSecondaryNumber) {
    const struct {
        const char *secondary;
        bool noDeliveryPoint;
        const char *code;
    } cases[] = {
        {"APT\x11" "4B", false, "42"},  // after byte 17: 10 x 4 + B (2)
        {"B4", false, "24"},            // 10 x B (2) + 4
        {"C", false, "75"},             // "c" 99 - 24
        {"Z", false, "98"},
        {"AB", false, "74"},            // the last letter, "b" 98 - 24
        {"\xc9", false, "77"},          // an accented E is read as "e" 101 - 24
        {"4\xc9", false, "40"},         // a letter outside the value table counts 0
        {"Q4", false, "74"},            // 10 x Q (27) + 4 = 274
        {"#5", false, "99"},
        {"1/2", false, "00"},
        {"1234", false, "09"},          // (12 mod 4) x 25 + 34 mod 25
        {"10005", false, "05"},         // third and fourth from the end are 0
        {"1005", false, "55"},          // (10 mod 4) x 25 + 5
        {"101", false, "26"},           // (1 mod 4) x 25 + 1
        {"12", false, "12"},
        {"37", false, "37"},
        {"A1-", false, "01"},           // neither a letter nor a digit before the end
        {"3 1/2", false, "03"},         // cut before the blank
        {"B 1/2", false, "74"},
        {"12", true, "99"},             // an address without a delivery point
        {"1/2", true, "00"},            // decided before the mark is read
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.secondary);
        EXPECT_EQ(UsaCodeText(DeliveryPointFromSecondary(c.secondary, c.noDeliveryPoint)), c.code);
    }
}

TEST(UsaDeliveryPoint, CheckDigitCompletesTheDigitSumToTens) {
    const struct {
        std::vector<std::string> texts;
        char check;
    } cases[] = {
        {{"12345", "6789", "01"}, '4'},  // 15 + 30 + 1 = 46
        {{"90210", "1234", "56"}, '7'},  // 12 + 10 + 11 = 33
        {{"00000", "0000", "00"}, '0'},
        {{"99999", "9999", "99"}, '1'},  // 99
        {{"12345", "6789", "12"}, '2'},  // 48
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PostnetCheckDigit({c.texts[0], c.texts[1], c.texts[2]}), c.check) << c.texts[0];
    }
}

class UsaBarcodePluginTest : public kt::test::KernelTest {
protected:
    // ZIP 12345 and ZIP+4 6789 in the postcode object.
    static void Zip(kt::test::LLDBuilder *b) {
        auto postcode = b->Object(KT_OBJ_POSTCODE);
        postcode.Level(0, 10).Tag(0, "12345");
        postcode.Level(1, 11).Tag(0, "6789");
    }
};

TEST_F(UsaBarcodePluginTest, DescribesItsSet) {
    kt::test::BarcodePluginRun run(&USABarcodePlugin);
    kt::test::BarcodeExpectDescribedSet(run, "USABAR", "Postnet barcode\x01" "font=USPS Barcode",
                                        {{"", "", 14, KT_OVERLAY_FIELD_BARCODE, "/raw/"},
                                         {"DPC", "DPC", 2, KT_OVERLAY_FIELD_BARCODE, ""},
                                         {"CheckDigit", "Check Digit", 1, KT_OVERLAY_FIELD_BARCODE, ""}});
}

TEST_F(UsaBarcodePluginTest, BarcodesOfMatchedAddresses) {
    // Supplied by the verification engine (object 15, level 1, tags 0 and 1).
    kt::test::LLDBuilder supplied("USA");
    Zip(&supplied);
    supplied.Object(KT_OBJ_PREMISE).Level(0, 20).Tag(0, "7");
    supplied.Object(15).Level(1, 0).Tag(0, "01").Tag(1, "4");
    // Derived from the premise number (byte 11 ends it): 12; 15 + 30 + 3 = 48.
    kt::test::LLDBuilder premise("USA");
    Zip(&premise);
    premise.Object(KT_OBJ_PREMISE).Level(0, 20).Tag(0, "12 1/2\x0b" "99");
    // Derived from the secondary number: 42; 15 + 30 + 6 = 51.
    kt::test::LLDBuilder secondary("USA");
    Zip(&secondary);
    auto house = secondary.Object(KT_OBJ_PREMISE);
    house.Level(0, 20).Tag(0, "100");
    house.Level(1, 21).Tag(0, "APT\x11" "4B");
    // Without a delivery point: 99; 15 + 30 + 18 = 63.
    kt::test::LLDBuilder marked("USA");
    Zip(&marked);
    auto markedHouse = marked.Object(KT_OBJ_PREMISE);
    markedHouse.Level(0, 20).Tag(0, "100");
    markedHouse.Level(1, 21).Tag(0, "12");
    marked.Object(KT_OBJ_NULL).Level(0, 30);
    // The mark is not read for a premise number: 07; 15 + 30 + 7 = 52.
    kt::test::LLDBuilder markedPremise("USA");
    Zip(&markedPremise);
    markedPremise.Object(KT_OBJ_PREMISE).Level(0, 20).Tag(0, "7");
    markedPremise.Object(KT_OBJ_NULL).Level(0, 30);
    // A PO box gives the premise number: 45; 15 + 30 + 9 = 54.
    kt::test::LLDBuilder box("USA");
    Zip(&box);
    box.Object(KT_OBJ_POBOX).Level(0, 40).Tag(0, "345");
    // Range items: the premise number is tag text then match text (25), the
    // ZIP+4 the match text alone (4321); 15 + 10 + 7 = 32.
    kt::test::LLDBuilder range("USA");
    range.Object(KT_OBJ_POSTCODE).Level(0, 10).Tag(0, "12345");
    auto item = range.Object(KT_OBJ_RANGE).Level(0, 50).Range().Item();
    item.Numeric(1).Element(KT_OBJ_PREMISE, 0).Tag(0, "2").Match("5");
    item.Next().Numeric(1).Element(KT_OBJ_POSTCODE, 1).Tag(0, "9999").Match("4321");
    const struct {
        const char *name;
        kt::test::LLDPtr lld;
        std::vector<std::string> values;
    } cases[] = {
        {"supplied", supplied.Build(), {"123456789014", "01", "4"}},
        {"premise", premise.Build(), {"123456789122", "12", "2"}},
        {"secondary", secondary.Build(), {"123456789429", "42", "9"}},
        {"marked", marked.Build(), {"123456789997", "99", "7"}},
        {"marked premise", markedPremise.Build(), {"123456789078", "07", "8"}},
        {"po box", box.Build(), {"123456789456", "45", "6"}},
        {"range", range.Build(), {"123454321258", "25", "8"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        kt::test::BarcodePluginRun run(&USABarcodePlugin);
        ASSERT_EQ(run.Compute(c.lld.get()), KT_OK);
        EXPECT_EQ(run.Values(), c.values);
        EXPECT_TRUE(run.ValuesMatchFields());
    }
}

TEST_F(UsaBarcodePluginTest, WithoutZipAndZipFourThereIsNoBarcode) {
    kt::test::LLDBuilder zipOnly("USA");
    zipOnly.Object(KT_OBJ_POSTCODE).Level(0, 10).Tag(0, "12345");
    zipOnly.Object(KT_OBJ_PREMISE).Level(0, 20).Tag(0, "7");
    kt::test::LLDBuilder codeOnly("USA");
    codeOnly.Object(15).Level(1, 0).Tag(0, "01");  // a code without its check digit is not supplied
    const struct {
        const char *name;
        kt::test::LLDPtr lld;
    } cases[] = {{"zip only", zipOnly.Build()}, {"code only", codeOnly.Build()}, {"no record", nullptr}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        kt::test::BarcodePluginRun run(&USABarcodePlugin);
        EXPECT_EQ(run.Compute(c.lld.get()), KT_ERR_DCP_BARCODE);
        EXPECT_EQ(run.Result().qwItemCount, 0u);
        EXPECT_EQ(run.Result().ptItems, nullptr);
    }
}

}  // namespace
