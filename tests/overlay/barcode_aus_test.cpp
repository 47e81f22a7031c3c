// The Australian 4-state customer barcode: whole bar texts worked out by
// hand from the N and C tables and the Reed-Solomon division over GF(64),
// then the plugin over matched addresses: where the DPID and customer
// information come from, how customer information is fitted to the 52 and
// 67-bar codes, and the failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt_status_overlay.h"
#include "tests/overlay/barcode_plugin_fixture.h"

namespace {

using kt::overlay::dcp::AusBars;
using kt::overlay::dcp::AUSBarcodePlugin;
using kt::overlay::dcp::EncodeAusBars;

std::string AusEncoded(const char *fcc, const char *dpid, const char *customer) {
    AusBars bars;
    if (!EncodeAusBars(fcc, dpid, customer, &bars)) return "<failed>";
    return std::string(bars.View());
}

// Working (bars "abc" are the symbol 16a + 4b + c; N table: 1 01, 2 02,
// 3 10, 4 11, 5 12, 6 20, 7 21, 8 22):
// FCC 11, DPID 12345678: 13 | 0101 | 0102101112202122 | filler 3.
//   Data symbols from bar 3: 010 101 021 011 122 021 223 = 4 17 9 5 26 9 43.
//   Division by x^4 + 30x^3 + 29x^2 + 17x + 48, register r3..r0 (products
//   in GF(64) from x^6 + x + 1), feedback fb = symbol ^ r3:
//     4:  fb 4  -> 4*30=59, 4*29=55, 4*17=7, 4*48=5        r = 59 55 7 5
//     17: fb 42 -> 24 37 20 1;  r = 55^24 7^37 5^20 1      = 47 34 17 1
//     9:  fb 38 -> 22 63 29 14; r = 34^22 17^63 1^29 14    = 52 46 28 14
//     5:  fb 49 -> 38 54 53 12; r = 46^38 28^54 14^53 12   = 8 42 59 12
//     26: fb 18 -> 21 35 62 55; r = 42^21 59^35 12^62 55   = 63 24 50 55
//     9:  fb 54 -> 63 38 1 26;  r = 24^63 50^38 55^1 26    = 39 20 54 26
//     43: fb 12 -> 14 26 9 15;  r = 20^14 54^26 26^9 15    = 26 44 19 15
//   Parity 26 44 19 15 = 122 230 103 033, then stop 13.
// FCC 59 (N 5 = 12, 9 = 30) and 62 (6 = 20, 2 = 02) change the first two
// symbols to 27 1 and 32 33; customer bars (C table: A 000, b 030, 1 300,
// blank 003, # 013, z 333, 9 322, Q 121, 0 222, x 331, B 001, a 023, 2 301,
// filler 3) follow the DPID. The remainders of the divisions:
//   59 none:        27 1 9 5 26 9 43 63 63 63 63 63          -> 57 8 39 14
//   59 "Ab1 #":     27 1 9 5 26 9 40 0 51 0 12 31            -> 9 34 16 30
//   59 "AB":        27 1 9 5 26 9 40 0 7 63 63 63            -> 12 57 26 34
//   59 "ab12":      27 1 9 5 26 9 40 44 51 3 7 63            -> 0 9 50 19
//   59 "ABCDE":     27 1 9 5 26 9 40 0 4 8 16 23             -> 41 33 48 37
//   62 none:        32 33 9 5 26 9 43 63 x10                 -> 32 34 48 48
//   62 "Ab1 #z9Q0x": 32 33 9 5 26 9 40 0 51 0 12 31 63 41 38 43 55 -> 42 43 10 0
//   62 "ABCDEFG":   32 33 9 5 26 9 40 0 4 8 16 20 24 35 63 63 63  -> 1 57 34 34
//   62 "ab12":      32 33 9 5 26 9 40 44 51 3 7 63 x6        -> 44 1 18 53
//   87 none:        42 17 9 5 26 9 43                        -> 53 30 6 27
//   44 "AB":        21 17 9 5 26 9 40 0 7 63 x8              -> 4 54 35 6
constexpr const char *kAus37 = "1301010102101112202122312223010303313";
constexpr const char *kAus52Empty = "1312300102101112202122333333333333333332102021303213";
constexpr const char *kAus67Empty = "1320020102101112202122333333333333333333333333333333320020230030013";
constexpr const char *kAus52Ab12 = "1312300102101112202122023030300301333300002130210313";
constexpr const char *kAus67Ab12 = "1320020102101112202122023030300301333333333333333333323000110231113";
constexpr const char *kAus67Seven = "1320020102101112202122000001002010011012020333333333300132120220213";

TEST(AusBarcodeEncoder, WholeBarTextsWorkedByHand) {
    const struct {
        const char *fcc;
        const char *dpid;
        const char *customer;
        const char *bars;
    } cases[] = {
        {"11", "12345678", "", kAus37},
        {"11", "123456789", "", kAus37},  // digits past the eighth are not encoded
        {"87", "12345678", "", "1322210102101112202122331113201212313"},
        {"59", "12345678", "", kAus52Empty},
        {"62", "12345678", "", kAus67Empty},
        {"59", "12345678", "Ab1 #", "1312300102101112202122000030300003013302120210013213"},
        {"59", "12345678", "Ab1 #z", "1312300102101112202122000030300003013302120210013213"},  // 5 fit
        {"62", "12345678", "Ab1 #z9Q0x", "1320020102101112202122000030300003013333322121222331322222302200013"},
        {"59", "12345678", "AB", "1312300102101112202122000001333333333303032112220213"},
        {"59", "12345678", "ab12", kAus52Ab12},
        {"62", "12345678", "ab12", kAus67Ab12},
        {"62", "12345678", "ABCDEFG", kAus67Seven},
        {"44", "12345678", "AB", "1311110102101112202122000001333333333333333333333333301031220301213"},
        {"11", "12345678", "!", kAus37},      // 37 bars carry no customer information
        {"59", "12345678", "ABCDE!", "1312300102101112202122000001002010011322120130021113"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.fcc) + " " + c.customer);
        EXPECT_EQ(AusEncoded(c.fcc, c.dpid, c.customer), c.bars);
    }
}

TEST(AusBarcodeEncoder, RefusesWhatItCannotEncode) {
    const struct {
        const char *fcc;
        const char *dpid;
        const char *customer;
    } cases[] = {
        {"00", "12345678", ""},   // no such format control code
        {"1", "12345678", ""},
        {"11", "1234567", ""},    // seven digits
        {"11", "1234567A", ""},
        {"11", "", ""},
        {"59", "12345678", "A!"},  // outside the C table
        {"62", "12345678", "abc-"},
        {"62", "12345678", "\xc9"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.fcc) + " " + c.dpid + " " + c.customer);
        AusBars bars;
        EXPECT_FALSE(EncodeAusBars(c.fcc, c.dpid, c.customer, &bars));
        EXPECT_EQ(bars.length, 0u);
    }
}

TEST(AusBarcodeEncoder, EveryChangedDataBarChangesTheParity) {
    const std::string base = AusEncoded("62", "12345678", "Ab1 #z9Q0x");
    ASSERT_EQ(base.size(), 67u);
    const std::string dpid = "12345678";
    for (size_t i = 0; i < dpid.size(); ++i) {
        std::string other = dpid;
        other[i] = other[i] == '9' ? '0' : static_cast<char>(other[i] + 1);
        const std::string bars = AusEncoded("62", other.c_str(), "Ab1 #z9Q0x");
        SCOPED_TRACE(other);
        EXPECT_NE(bars.substr(53, 12), base.substr(53, 12));
    }
    const std::string customer = "Ab1 #z9Q0x";
    for (size_t i = 0; i < customer.size(); ++i) {
        std::string other = customer;
        other[i] = other[i] == 'A' ? 'B' : 'A';
        SCOPED_TRACE(other);
        EXPECT_NE(AusEncoded("62", "12345678", other.c_str()).substr(53, 12), base.substr(53, 12));
    }
}

// ---- The plugin over matched addresses -----------------------------------------------

class AusBarcodePluginTest : public kt::test::KernelTest {
protected:
    // An address whose DPID 12345678 (0x00BC614E) is in a level's 4
    // ancillary bytes, with the customer information when given.
    kt::test::LLDPtr Address(const char *customer = nullptr) {
        kt::test::LLDBuilder b("AUS");
        b.Object(KT_OBJ_STREET).Level(0, 100).Tag(0, "MAIN");
        b.Object(KT_OBJ_PREMISE).Level(0, 200).Tag(0, "1").Ancillary(std::string("\x00\xBC\x61\x4E", 4));
        if (customer != nullptr) b.Object(15).Level(0, 0).Tag(0, customer);
        return b.Build();
    }
};

TEST_F(AusBarcodePluginTest, DescribesItsSet) {
    kt::test::BarcodePluginRun run(&AUSBarcodePlugin);
    kt::test::BarcodeExpectDescribedSet(run, "AUSBAR", "Customer barcode\x01" "font=Lumenpost 4State Barcode;bold",
                                        {{"", "", 37, KT_OVERLAY_FIELD_BARCODE, ""},
                                         {"Ext52", "Ext52", 52, KT_OVERLAY_FIELD_BARCODE, ""},
                                         {"Ext67", "Ext67", 67, KT_OVERLAY_FIELD_BARCODE, ""}});
    OverlayLookupRequest unused{};
    EXPECT_EQ(AUSBarcodePlugin(2, &unused, nullptr), KT_OK);
}

TEST_F(AusBarcodePluginTest, CustomerInformationIsFittedToEachLength) {
    const struct {
        const char *customer;  // nullptr: no object 15
        const char *bars52;
        const char *bars67;
    } cases[] = {
        {nullptr, kAus52Empty, kAus67Empty},
        {"", kAus52Empty, kAus67Empty},
        {"ab12", kAus52Ab12, kAus67Ab12},           // 4 characters: in both
        {"ABCDEFG", kAus52Empty, kAus67Seven},      // 7: in the 67-bar code only
        {"ABCDEFGHIJKL", kAus52Empty, kAus67Empty},  // 12: in neither
        {"ABCDEFGHIJ!", kAus52Empty, kAus67Empty},   // more than 10 with "!": dropped
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.customer != nullptr ? c.customer : "<none>");
        kt::test::BarcodePluginRun run(&AUSBarcodePlugin);
        auto lld = Address(c.customer);
        ASSERT_EQ(run.Compute(lld.get()), KT_OK);
        EXPECT_EQ(run.Values(), (std::vector<std::string>{kAus37, c.bars52, c.bars67}));
        EXPECT_TRUE(run.ValuesMatchFields());
    }
}

TEST_F(AusBarcodePluginTest, WhereTheInputsAreFound) {
    // Five ancillary bytes: bytes 2 to 5 hold the DPID.
    kt::test::LLDBuilder five("AUS");
    five.Object(KT_OBJ_PREMISE).Level(0, 1).Ancillary(std::string("\x7F\x00\xBC\x61\x4E", 5));
    // The last level of 4 or more bytes wins; fewer bytes are no DPID.
    kt::test::LLDBuilder last("AUS");
    last.Object(KT_OBJ_STREET).Level(0, 1).Ancillary(std::string("\x05\x39\x7F\xB1", 4));  // 87654321
    last.Object(KT_OBJ_PREMISE).Level(0, 2).Ancillary(std::string("\x00\xBC\x61\x4E", 4));
    last.Object(KT_OBJ_PREMISE).Level(1, 3).Ancillary(std::string("\xBC\x61\x4E", 3));
    // The last tag 0 of a level 0 of object 15 wins; other tags and levels
    // are not customer information.
    kt::test::LLDBuilder tags("AUS");
    tags.Object(KT_OBJ_PREMISE).Level(0, 1).Ancillary(std::string("\x00\xBC\x61\x4E", 4));
    auto engine = tags.Object(15);
    engine.Level(0, 0).Tag(0, "ZZZ").Tag(1, "AB");
    engine.Level(1, 0).Tag(0, "AB");
    engine.Level(0, 0).Tag(0, "ab12").Tag(2, "AB");
    const struct {
        const char *name;
        kt::test::LLDPtr lld;
        const char *bars52;
    } cases[] = {
        {"five bytes", five.Build(), kAus52Empty},
        {"last level", last.Build(), kAus52Empty},
        {"last tag", tags.Build(), kAus52Ab12},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        kt::test::BarcodePluginRun run(&AUSBarcodePlugin);
        ASSERT_EQ(run.Compute(c.lld.get()), KT_OK);
        const std::vector<std::string> values = run.Values();
        ASSERT_EQ(values.size(), 3u);
        EXPECT_EQ(values[0], kAus37);
        EXPECT_EQ(values[1], c.bars52);
    }
}

TEST_F(AusBarcodePluginTest, FailuresLeaveNoItem) {
    kt::test::LLDBuilder seven("AUS");
    seven.Object(KT_OBJ_PREMISE).Level(0, 1).Ancillary(std::string("\x00\x12\xD6\x87", 4));  // 1234567
    kt::test::LLDBuilder none("AUS");
    none.Object(KT_OBJ_PREMISE).Level(0, 1).Ancillary(std::string("\x00\xBC\x61", 3));
    const struct {
        const char *name;
        kt::test::LLDPtr lld;
        const char *text;
    } cases[] = {
        {"no DPID", none.Build(), "Failed to create barcode (no DPID found)"},
        {"no record", nullptr, "Failed to create barcode (no DPID found)"},
        {"seven digits", seven.Build(), "Failed to create barcode 37"},
        {"exclamation mark", Address("AB!"), "Failed to create barcode 67 (invalid customer information)"},
        {"ten characters", Address("ABCDEFGHI!"), "Failed to create barcode 67 (invalid customer information)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        kt::test::BarcodePluginRun run(&AUSBarcodePlugin);
        EXPECT_EQ(run.Compute(c.lld.get()), KT_ERR_DCP_BARCODE);
        EXPECT_EQ(run.Result().qwItemCount, 0u);
        EXPECT_EQ(run.Result().ptItems, nullptr);
        EXPECT_NE(kt::test::BarcodeLastReport().find(c.text), std::string::npos) << kt::test::BarcodeLastReport();
    }
}

}  // namespace
