// The Royal Mail customer code with its check character and the KIX code:
// the check worked out by hand from the row and column table, where the
// plugins find postcode, delivery point suffix and house number, and their
// failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt_status_overlay.h"
#include "tests/overlay/barcode_plugin_fixture.h"

namespace {

using kt::overlay::dcp::GBRBarcodePlugin;
using kt::overlay::dcp::NLDBarcodePlugin;
using kt::overlay::dcp::RoyalMailCheck;

// Working: row (k div 6 + 1) mod 6 and column (k mod 6 + 1) mod 6 of the
// character's index k in 0-9A-Z; S 5/5, W 0/3, 1 1/2, 2 1/3, 9 2/4, A 2/5,
// B 2/0, C 3/1, E 3/3, Z 0/0.
//   SW1A1AA1A: rows 16, columns 34 -> (4, 4) -> entry 28 "L"
//   SW1A1AA1Z: rows 14, columns 29 -> (2, 5) -> entry 17 "A"
//   SW1A1AA2A: rows 16, columns 35 -> (4, 5) -> entry 29 "M"
//   SW1A1A:    rows 11, columns 22 -> (5, 4) -> entry 34 "R"
//   EC1A1BB9Z: rows 16, columns 17 -> (4, 5) -> entry 29 "M"
TEST(RoyalMailCheckCharacter, WorkedByHand) {
    // The last step runs the index formula backwards: row 4 and column 4 give k = 3 x 6 + 3 = 21,
    // which is "L". The final three texts each hold a character outside 0-9A-Z, and one such
    // character makes the whole result NUL. Lower case counts as outside here, so a caller has to
    // fold it before asking for the check.
    const struct {
        const char *text;
        char check;
    } cases[] = {
        {"SW1A1AA1A", 'L'}, {"SW1A1AA1Z", 'A'}, {"SW1A1AA2A", 'M'}, {"SW1A1A", 'R'}, {"EC1A1BB9Z", 'M'},
        {"SW1A1AA1@", '\0'}, {"sw1a", '\0'}, {"SW1A 1AA", '\0'},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(RoyalMailCheck(c.text), c.check) << c.text;
    }
}

class RoyalMailPluginTest : public kt::test::KernelTest {
protected:
    // A postcode object with the postcode and, in its level, the suffix byte.
    static kt::test::LLDPtr Address(const std::string &postcode, int suffix) {
        kt::test::LLDBuilder b("GBR");
        auto level = b.Object(KT_OBJ_POSTCODE).Level(0, 10).Tag(0, postcode);
        // A negative suffix leaves the level without ancillary data. The byte is built by count
        // and value, so suffix 0 is still one byte long, where a plain "\x00" literal would end up
        // as an empty string.
        if (suffix >= 0) level.Ancillary(std::string(1, static_cast<char>(suffix)));
        return b.Build();
    }
};

TEST_F(RoyalMailPluginTest, DescribesItsSet) {
    kt::test::BarcodePluginRun run(&GBRBarcodePlugin);
    // The constructor of the run has already sent the describe request, so its status is settled
    // before any pointer of the set is read.
    ASSERT_EQ(run.DescribeStatus(), KT_OK);
    EXPECT_STREQ(run.Set().psCode, "GBRBAR");
    // The literal is split after \x01 because "f" is a hex digit and would be read into the
    // escape. The addresses below split theirs before "1AA" and "A" for the same reason.
    EXPECT_STREQ(run.Set().psName, "Customer Barcode\x01" "font=CustomerCode Plain");
    ASSERT_EQ(run.Set().qwFieldCount, 1u);
    const OverlayFieldInfo &field = run.Set().ptFields[0];
    EXPECT_STREQ(field.psCode, "CustBar");
    EXPECT_STREQ(field.psName, "Customer Barcode");
    EXPECT_EQ(field.qwLength, 12u);
    EXPECT_STREQ(field.psFormat, "(raw)");
    EXPECT_EQ(field.qwFlags, KT_OVERLAY_FIELD_BARCODE);
}

TEST_F(RoyalMailPluginTest, CustomerCodes) {
    // The search ends with the first object that made both known.
    kt::test::LLDBuilder first("GBR");
    first.Object(KT_OBJ_POSTCODE).Level(0, 10).Tag(0, "SW1A 1AA").Ancillary("\x01");
    // Suffix 26 from this object would end the code in 1ZA, so 1AL in the result shows that the
    // search had stopped before it.
    first.Object(KT_OBJ_PREMISE).Level(0, 20).Tag(0, "1").Ancillary("\x1a");
    // The suffix may come before the postcode, from any object.
    kt::test::LLDBuilder before("GBR");
    before.Object(KT_OBJ_PREMISE).Level(0, 20).Tag(0, "1").Ancillary("\x1b");
    before.Object(KT_OBJ_POSTCODE).Level(0, 10).Tag(0, "SW1A 1AA");
    kt::test::LLDBuilder noSuffix("GBR");
    // Two ancillary bytes are not taken as a suffix, so this address counts as having none.
    noSuffix.Object(KT_OBJ_POSTCODE).Level(0, 10).Tag(0, "SW1A 1AA").Ancillary("\x01\x02");
    // Suffix n becomes the digit "1" + (n - 1) div 26 and the letter "A" + (n - 1) mod 26. For 234
    // that is 233 = 8 x 26 + 25, so "9Z"; for 27 it is 26 = 1 x 26 + 0, so "2A". Byte 17 parts the
    // postcode like a blank, while byte 5 ends it, leaving SW1A and 1A with the check R.
    const struct {
        const char *name;
        kt::test::LLDPtr lld;
        const char *value;
    } cases[] = {
        {"dps 1", Address("SW1A 1AA", 1), "SW1A1AA1AL"},
        {"dps 26", Address("SW1A 1AA", 26), "SW1A1AA1ZA"},
        {"dps 27", Address("SW1A 1AA", 27), "SW1A1AA2AM"},
        {"dps 234", Address("EC1A 1BB", 234), "EC1A1BB9ZM"},
        {"separator byte", Address("SW1A\x11" "1AA", 1), "SW1A1AA1AL"},
        {"joined word ends it", Address("SW1A\x05" "1AA", 1), "SW1A1AR"},
        {"lower case", Address("sw1a 1aa", 1), "SW1A1AA1AL"},
        {"first object", first.Build(), "SW1A1AA1AL"},
        {"suffix first", before.Build(), "SW1A1AA2AM"},
        {"no suffix", noSuffix.Build(), ""},
        {"no record", nullptr, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        kt::test::BarcodePluginRun run(&GBRBarcodePlugin);
        ASSERT_EQ(run.Compute(c.lld.get()), KT_OK);
        // Values() is an empty list when there is no item, so comparing with a list of one empty
        // text proves that an address without a code still gets its item.
        EXPECT_EQ(run.Values(), std::vector<std::string>{c.value});
        EXPECT_TRUE(run.ValuesMatchFields());
    }
}

TEST_F(RoyalMailPluginTest, CharactersOutsideTheTableFail) {
    const struct {
        const char *name;
        kt::test::LLDPtr lld;
    } cases[] = {
        {"dps 0", Address("SW1A 1AA", 0)},      // "1" and the character 64
        {"dps 235", Address("SW1A 1AA", 235)},  // the digit after "9"
        {"accented", Address("SW1\xc9 1AA", 1)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        kt::test::BarcodePluginRun run(&GBRBarcodePlugin);
        // Unlike a missing suffix, a character without a table entry is an error and leaves no
        // item.
        EXPECT_EQ(run.Compute(c.lld.get()), KT_ERR_DCP_BARCODE);
        EXPECT_EQ(run.Result().qwItemCount, 0u);
        EXPECT_NE(kt::test::BarcodeLastReport().find("Invalid char in Postcde / Dps"), std::string::npos);
    }
}

class KixPluginTest : public kt::test::KernelTest {
protected:
    // The object of the number can be chosen because a PO box number is cut differently from a
    // house number.
    static kt::test::LLDPtr Address(const char *postcode, const char *premise, uint32_t premiseObject = KT_OBJ_PREMISE) {
        kt::test::LLDBuilder b("NLD");
        b.Object(KT_OBJ_POSTCODE).Level(0, 10).Tag(0, postcode);
        b.Object(premiseObject).Level(0, 20).Tag(0, premise);
        return b.Build();
    }
};

TEST_F(KixPluginTest, DescribesItsSet) {
    kt::test::BarcodePluginRun run(&NLDBarcodePlugin);
    ASSERT_EQ(run.DescribeStatus(), KT_OK);
    EXPECT_STREQ(run.Set().psCode, "NLDBAR");
    EXPECT_STREQ(run.Set().psName, "TPG KIX Barcode\x01" "font=CustomerCode Plain");
    ASSERT_EQ(run.Set().qwFieldCount, 1u);
    EXPECT_STREQ(run.Set().ptFields[0].psCode, "TPGKIXBar");
    EXPECT_STREQ(run.Set().ptFields[0].psName, "TPG KIX Barcode");
    // Eighteen is the longest code: 6 characters of postcode, 6 of number, the X and 5 of
    // extension.
    EXPECT_EQ(run.Set().ptFields[0].qwLength, 18u);
    EXPECT_STREQ(run.Set().ptFields[0].psFormat, "");
}

TEST_F(KixPluginTest, Codes) {
    // The number takes at most six characters, and what follows goes behind an X: 1234567 gives
    // 123456, X, 7. Blanks and signs before the extension are skipped and its case is kept. Bytes
    // 5 and 11 end the text, so the A after them is no extension. A PO box number stops at five
    // characters and the rest is dropped without an X.
    const struct {
        const char *name;
        kt::test::LLDPtr lld;
        const char *value;
    } cases[] = {
        {"extension", Address("1234 AB", "10 A"), "1234AB10XA"},
        {"no letter", Address("1234", "10 A"), ""},
        {"no extension", Address("1234 AB", "10"), "1234AB10"},
        {"byte 11 ends the number", Address("1234 AB", "10\x0b" "A"), "1234AB10"},
        {"byte 5 ends the number", Address("1234 AB", "10\x05" "A"), "1234AB10"},
        {"extension after other characters", Address("1234 AB", "10-/2b"), "1234AB10X2b"},
        {"letters as number", Address("1234 AB", "ZW 3"), "1234ABZWX3"},
        {"seven digits", Address("1234 AB", "1234567"), "1234AB123456X7"},
        {"no number", Address("1234 AB", "-"), ""},
        {"po box", Address("1234 AB", "123456", KT_OBJ_POBOX), "1234AB12345"},
        {"eighteen", Address("1234 AB", "123456 ABCDE"), "1234AB123456XABCDE"},
        {"no record", nullptr, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        kt::test::BarcodePluginRun run(&NLDBarcodePlugin);
        ASSERT_EQ(run.Compute(c.lld.get()), KT_OK);
        EXPECT_EQ(run.Values(), std::vector<std::string>{c.value});
        EXPECT_TRUE(run.ValuesMatchFields());
    }
}

TEST_F(KixPluginTest, Failures) {
    // A postcode has to come to six characters once the blank is gone; these have five and seven.
    // The last address needs 6 + 6 + 1 + 6 = 19 characters, one more than the field holds, and
    // fails instead of being cut.
    const struct {
        const char *name;
        kt::test::LLDPtr lld;
        const char *text;
    } cases[] = {
        {"five", Address("1234 A", "10"), "Invalid postcode"},
        {"seven", Address("12345AB", "10"), "Invalid postcode"},
        {"nineteen", Address("1234 AB", "123456 ABCDEF"), "Invalid house extension number"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        kt::test::BarcodePluginRun run(&NLDBarcodePlugin);
        EXPECT_EQ(run.Compute(c.lld.get()), KT_ERR_DCP_BARCODE);
        EXPECT_EQ(run.Result().qwItemCount, 0u);
        EXPECT_NE(kt::test::BarcodeLastReport().find(c.text), std::string::npos) << kt::test::BarcodeLastReport();
    }
}

}  // namespace
