// Resolving the ranges of an address into a private copy: the range
// offsets every caller relies on, the matched member from match texts and
// merged levels, what the copy keeps, the ancillary bytes of a member,
// KTFAddr_ResolveRangeV2's lookup entry, and memory failures.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "countrydata/cdf_component.h"
#include "countrydata/cdf_record.h"
#include "countrydata/formatting/fmt_range.h"
#include "kt_format.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "support/writers/lld_builder.h"
#include "support/memory_fixture.h"
#include "tests/countrydata/formatting/fmt_range_fixture.h"

namespace fmt_range_resolve_test {

using kt::test::FmtRangeAddress;
using kt::test::PushTestLevel;
using kt::test::PushTestText;
using kt::test::LLDBuilder;
using kt::test::LLDPtr;

// Builds small addresses, resolves their ranges through kt::cdf::ResolveRanges and compares the
// resulting copy with what the offset asks for. Resolve() is the short path for one range standing
// for premise level 0, tag 0: it takes ownership of the copy, reads the premise text and checks
// that psRangeText agrees with it. Tests that look at other parts of the copy call ResolveRanges
// themselves and wrap ptCopy in an LLDPtr at once, so that it is released on every exit. One test
// goes through KTFAddr_ResolveRangeV2 instead, and the memory test uses its own fixture and
// repeats one resolution under a rising memory limit.
class FmtRangeResolve : public kt::test::FmtRangeTest {
protected:
    // The premise text of the resolved copy; the copy is checked and freed.
    std::string Resolve(const LLD *address, int64_t offset) {
        kt::cdf::RangeResolution out{};
        // EXPECT, not ASSERT: a fatal gtest assertion needs a void function. The test therefore
        // runs on after a failure, and a null copy has to be caught before it is read.
        EXPECT_EQ(kt::cdf::ResolveRanges(cd(), address, offset, &out), KT_OK);
        if (out.ptCopy == nullptr) return "<no copy>";
        LLDPtr copy(out.ptCopy);
        const std::string text = PushTestText(copy.get(), KT_OBJ_PREMISE, 0, 0);
        // The fallback text keeps a null psRangeText from being turned into a string, and makes
        // the comparison fail with a readable message.
        EXPECT_EQ(out.psRangeText != nullptr ? out.psRangeText : "<none>", text);
        return text;
    }
};

struct ContractCase {
    const char *match;  // none: no matched member
    int64_t offset;
    const char *expected;
};

// Range 2..20 step 2: -2 and -4 print the matched member, else the whole
// range; -5 the matched member, else only the template text; -3 the marker.
TEST_F(FmtRangeResolve, RangeOffsetsHoldForEveryCaller) {
    // With ten members, match text "8" means member (8 - 2) / 2 = 3, and offset 3 gives the same 2
    // + 3 * 2 = 8. An offset from 0 up wins over the match text, so "8" with offset 0 still prints
    // 2; -1 ignores the match text too.
    const ContractCase cases[] = {
        {nullptr, -2, "Flat 2 ... 20"}, {nullptr, -5, "Flat "},    {"8", -2, "Flat 8"},
        {"8", -5, "Flat 8"},            {nullptr, -4, "Flat 2 ... 20"}, {"8", -4, "Flat 8"},
        {nullptr, -1, "Flat 2 ... 20"}, {"8", -1, "Flat 2 ... 20"}, {nullptr, 3, "Flat 8"},
        {"8", 0, "Flat 2"},             {nullptr, -3, "Flat ???"}, {"8", -3, "Flat 8"},
        {nullptr, -6, "Flat "},
    };
    for (const ContractCase &c : cases) {
        LLDPtr address = FmtRangeAddress(2, 2, 10, "Flat \x07", c.match);
        EXPECT_EQ(Resolve(address.get(), c.offset), c.expected) << (c.match ? c.match : "none") << " " << c.offset;
    }
}

// For -5 the match text is printed as it stands, "12A". For -2 only its number counts: (12 - 2) /
// 2 = member 5, printed as 2 + 5 * 2 = 12, so the letter is lost.
TEST_F(FmtRangeResolve, MatchTextPreferredForMinusFive) {
    cd()->bExpandableRanges = 1;
    LLDPtr address = FmtRangeAddress(2, 2, 10, nullptr, "12A");
    EXPECT_EQ(Resolve(address.get(), -5), "12A");
    EXPECT_EQ(Resolve(address.get(), -2), "12");
}

// The item has no match text, so the member can only come from the street level, although the
// range is on another object. Merged offset 4 gives 2 + 4 * 2 = 10.
TEST_F(FmtRangeResolve, MergedLevelGivesTheMember) {
    LLDPtr address = FmtRangeAddress(2, 2, 10);
    LLDLevel *street = const_cast<LLDLevel *>(PushTestLevel(address.get(), KT_OBJ_STREET, 0));
    street->wAdsFlags = KT_LLD_FLAG_TO_MERGE;
    street->dwMergedRangeOffset = 4;
    EXPECT_EQ(Resolve(address.get(), -2), "10");
    // Without the merge flag the offset is not taken.
    street->wAdsFlags = 0;
    EXPECT_EQ(Resolve(address.get(), -2), "2 ... 20");
}

// Two items of one range are resolved with the same offset 1: the first gives 2 + 1 * 2 = 4
// through its template, the second 5 + 1 * 1 = 6 without one. Street data must come over
// unchanged, while the range level stays in the copy without its range, tags and ancillary bytes.
TEST_F(FmtRangeResolve, CopyKeepsTheAddressAndDropsRangeData) {
    LLDBuilder b("TESTID");
    b.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH\x05STREET", 1).Ancillary("\x01\x02").Flags(0x1000);
    auto range = b.Object(KT_OBJ_RANGE).Level(0, 600);
    range.Ancillary("\x09");
    range.Range(0, 10).Item().Numeric(2).Step(2).Element(KT_OBJ_PREMISE, 1, 2).Tag(1, "A\x07").Next().Numeric(5).Step(
        1).Element(KT_OBJ_PREMISE, 1, 7);
    LLDPtr address = b.Build();

    kt::cdf::RangeResolution out{};
    ASSERT_EQ(kt::cdf::ResolveRanges(cd(), address.get(), 1, &out), KT_OK);
    LLDPtr copy(out.ptCopy);
    EXPECT_STREQ(copy->sDataId, "TESTID");
    const LLDLevel *street = PushTestLevel(copy.get(), KT_OBJ_STREET, 0);
    ASSERT_NE(street, nullptr);
    EXPECT_EQ(street->dwPos, 500u);
    EXPECT_EQ(street->wAdsFlags, 0x1000u);
    ASSERT_EQ(street->wTagCount, 1u);
    EXPECT_EQ(street->ptTag[0].wMatchNum, 1u);
    EXPECT_EQ(kt::test::FmtRangeBytes(street), (std::vector<uint8_t>{1, 2}));
    const LLDLevel *rangeLevel = PushTestLevel(copy.get(), KT_OBJ_RANGE, 0);
    ASSERT_NE(rangeLevel, nullptr);
    EXPECT_EQ(rangeLevel->ptRange, nullptr);
    EXPECT_EQ(rangeLevel->wTagCount, 0u);
    EXPECT_EQ(rangeLevel->pbyAncillary, nullptr);
    // Item 1 stands for tag 2 + 1, item 2 for tag 7; both on premise level 1.
    EXPECT_EQ(PushTestText(copy.get(), KT_OBJ_PREMISE, 1, 3), "A4");
    EXPECT_EQ(PushTestText(copy.get(), KT_OBJ_PREMISE, 1, 7), "6");
    // With several items, psRangeText is the text of the last one, here the second item's "6" and
    // not "A4".
    EXPECT_STREQ(out.psRangeText, "6");
}

TEST_F(FmtRangeResolve, MemberCarriesItsAncillaryShareAndThePosition) {
    LLDBuilder b;
    auto range = b.Object(KT_OBJ_RANGE).Level(0, 600);
    range.Ancillary(std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a", 10));
    range.Range(0, 2).Item().Numeric(1).Step(1).Element(KT_OBJ_PREMISE, 0, 0);
    LLDPtr address = b.Build();
    struct ShareCase {
        int64_t offset;
        std::vector<uint8_t> bytes;
        uint64_t pos;
    };
    // Ten bytes over two members make five each, so member 1 starts at byte 5 and gets 6 to 10. It
    // also takes position 600 from the range level. Offset 5 lies past the two members and -1
    // means the whole range: neither is one member, so both get no bytes and position 0.
    const ShareCase cases[] = {{1, {6, 7, 8, 9, 10}, 600}, {5, {}, 0}, {-1, {}, 0}};
    for (const ShareCase &c : cases) {
        kt::cdf::RangeResolution out{};
        ASSERT_EQ(kt::cdf::ResolveRanges(cd(), address.get(), c.offset, &out), KT_OK);
        LLDPtr copy(out.ptCopy);
        const LLDLevel *premise = PushTestLevel(copy.get(), KT_OBJ_PREMISE, 0);
        ASSERT_NE(premise, nullptr);
        EXPECT_EQ(kt::test::FmtRangeBytes(premise), c.bytes) << c.offset;
        EXPECT_EQ(premise->dwPos, c.pos) << c.offset;
    }
}

TEST_F(FmtRangeResolve, ResolveRangeV2FillsTheLookupEntry) {
    FormatSpec spec{};
    spec.ptCountry = cd();
    const uint64_t positions[] = {600, 0};
    const uint64_t none[] = {0};
    struct EntryCase {
        int32_t offset;
        const uint64_t *positions;
        const char *match;
        int32_t entryOffset;
        const char *text2;
    };
    // The entry's offset depends on the position list. With no list, or one whose first element is
    // 0, -5 is stored as -2; with a real position, -5, -2 and -1 are stored as 0. Offsets -3 and 4
    // are stored unchanged. The text still follows the requested offset: -5 with positions stores
    // 0 but prints "Flat ", not member 0's "Flat 2".
    const EntryCase cases[] = {
        {-5, nullptr, nullptr, -2, "Flat "},
        {-5, none, "8", -2, "Flat 8"},
        {-5, positions, nullptr, 0, "Flat "},
        {-2, positions, nullptr, 0, "Flat 2 ... 20"},
        {-1, positions, nullptr, 0, "Flat 2 ... 20"},
        {-3, positions, nullptr, -3, "Flat ???"},
        {-2, nullptr, nullptr, -2, "Flat 2 ... 20"},
        {4, positions, nullptr, 4, "Flat 10"},
    };
    for (const EntryCase &c : cases) {
        LLDPtr address = FmtRangeAddress(2, 2, 10, "Flat \x07", c.match);
        OverlayLookupEntry entry{};
        entry.pqwPositions = c.positions;
        LLD *copy = nullptr;
        ASSERT_EQ(KTFAddr_ResolveRangeV2(&spec, address.get(), nullptr, &copy, &entry, c.offset), KT_OK);
        LLDPtr owned(copy);
        // The entry points to the same copy that is handed out, not to a second one, so only
        // `owned` may free it, and the entry's pointer is valid only as long as `owned` lives.
        EXPECT_EQ(entry.ptLLD, copy);
        EXPECT_EQ(entry.iRangeOffset, c.entryOffset) << c.offset;
        ASSERT_NE(entry.psText, nullptr);
        EXPECT_STREQ(entry.psText, "");
        EXPECT_STREQ(entry.psText2, c.text2) << c.offset;
        EXPECT_EQ(PushTestText(copy, KT_OBJ_PREMISE, 0, 0), c.text2);
    }
}

TEST_F(FmtRangeResolve, AddressWithoutRangesIsCopiedWhole) {
    LLDBuilder b("X");
    b.Object(KT_OBJ_PLACE).Level(0, 9).Tag(0, "TOWN");
    LLDPtr address = b.Build();
    kt::cdf::RangeResolution out{};
    ASSERT_EQ(kt::cdf::ResolveRanges(cd(), address.get(), -2, &out), KT_OK);
    LLDPtr copy(out.ptCopy);
    // A null psRangeText is the sign that no range was resolved. The call still succeeds and still
    // hands out a copy that the caller must free.
    EXPECT_EQ(out.psRangeText, nullptr);
    EXPECT_EQ(PushTestText(copy.get(), KT_OBJ_PLACE, 0, 0), "TOWN");
}

// ---- Memory ---------------------------------------------------------------------

class FmtRangeResolveMemory : public kt::test::MemoryTest {
protected:
    void SetUp() override { BeginWith("Plain"); }
};

// Each round allows 8 bytes more than are in use, so the point of failure moves on through the
// allocations of ResolveRanges until one call succeeds. Every failed round must hand out no copy
// and bring the used byte count back to where it was, which shows that partly built copies are
// released.
TEST_F(FmtRangeResolveMemory, EveryFailureGivesNoMemoryAndLeavesNothing) {
    auto cd = std::make_unique<CountryData>();
    LLDBuilder b("TESTID");
    b.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH\x05STREET").Ancillary("\x01\x02");
    auto range = b.Object(KT_OBJ_RANGE).Level(0, 600);
    range.Ancillary("\x01\x02\x03\x04");
    range.Range(0, 2).Item().Numeric(2).Step(2).Element(KT_OBJ_PREMISE, 0, 0).Tag(0, "No \x07");
    LLDPtr address = b.Build();

    const uint64_t saved = gdwMaxMemBytes;
    StatusCode status = KT_ERR_NO_MEMORY;
    int failures = 0;
    // The status starts as "no memory" so that the first round runs. The bound of 8192 ends the
    // loop if no round succeeds, and the status check after it then fails.
    for (uint64_t extra = 0; status == KT_ERR_NO_MEMORY && extra < 8192; extra += 8) {
        const uint64_t used = gdwUsedMemBytes;
        kt::cdf::RangeResolution out{};
        gdwMaxMemBytes = gdwUsedMemBytes + extra;
        status = kt::cdf::ResolveRanges(cd.get(), address.get(), 1, &out);
        // The limit goes back before anything else runs, since it is global and would otherwise
        // also hit the checks below and later tests.
        gdwMaxMemBytes = saved;
        if (status == KT_ERR_NO_MEMORY) {
            ++failures;
            EXPECT_EQ(out.ptCopy, nullptr);
            EXPECT_EQ(gdwUsedMemBytes, used) << extra;
        } else {
            LLDPtr copy(out.ptCopy);
            EXPECT_EQ(PushTestText(copy.get(), KT_OBJ_PREMISE, 0, 0), "No 4");
        }
    }
    EXPECT_EQ(status, KT_OK);
    // Guards the sweep itself: if the first rounds already succeeded, the failure paths would not
    // have been exercised.
    EXPECT_GT(failures, 5);
}

}  // namespace fmt_range_resolve_test
