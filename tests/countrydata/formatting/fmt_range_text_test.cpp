// Range texts of one range item for each kind of offset, the matched
// member's offset, members' ancillary bytes, and the exported text of a
// range item.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "countrydata/cdf_component.h"
#include "countrydata/formatting/fmt_range.h"
#include "kt_countrydata.h"
#include "kt_memory.h"
#include "kt_resource.h"
#include "support/writers/lld_builder.h"
#include "tests/countrydata/formatting/fmt_range_fixture.h"

namespace fmt_range_text_test {

using kt::test::FmtRangeTest;
using kt::test::LLDBuilder;

// Checks the text of single range items, without building an address copy. Most tests build a
// range level with LLDBuilder and pass its first item to Text(), which calls
// kt::cdf::BuildRangeString with a template, an offset and a buffer of kRangeTextSize. The
// ancillary test calls BuildRangeString directly because it also wants the member's bytes. Later
// tests cover the step before, where GetOffsetFromItem turns match text into an offset, and
// KTCDF_FormatRangeItem, which needs neither template nor offset from its caller. The country data
// comes from the base fixture and has bExpandableRanges set unless a test clears it.
class FmtRangeText : public FmtRangeTest {
protected:
    // The text of the first item of the level's range for the offset.
    std::string Text(const LLDLevel *level, const char *templ, int64_t offset, bool noNumbers = false) {
        char out[kt::cdf::kRangeTextSize];
        // The filler makes stale or unwritten characters show up in the comparison, where a zeroed
        // buffer would look like a properly ended text.
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(kt::cdf::BuildRangeString(cd(), level, level->ptRange, &level->ptRange->tFirst, templ, offset,
                                            noNumbers, out, sizeof out, nullptr),
                  KT_OK);
        return out;
    }
};

struct TextCase {
    int64_t offset;
    bool noNumbers;
    const char *expected;
};

TEST_F(FmtRangeText, NumericRangeFromTwoStepTwoTenMembers) {
    LLDBuilder b;
    auto level = b.Object(KT_OBJ_RANGE).Level(0, 1);
    level.Range(0, 10).Item().Numeric(2).Step(2).Element(KT_OBJ_PREMISE, 0, 0);
    // Member n is 2 + n * 2, so offset 9 is the last of ten members, 20. The template's tail "
    // rear" follows a member or the whole range, but is dropped together with the number when none
    // is printed.
    const TextCase cases[] = {
        {0, false, "No 2 rear"},
        {3, false, "No 8 rear"},
        {9, false, "No 20 rear"},
        {kt::cdf::kRangeWhole, false, "No 2 ... 20 rear"},
        {kt::cdf::kRangeMatchedOrWhole, false, "No 2 ... 20 rear"},
        {kt::cdf::kRangeMatchedOrWhole4, false, "No 2 ... 20 rear"},
        // Without a member only the template text before the number.
        {kt::cdf::kRangeMatchedOrWhole, true, "No "},
        {kt::cdf::kRangeNothing, false, "No "},
    };
    for (const TextCase &c : cases) {
        EXPECT_EQ(Text(level.get(), "No \x07 rear", c.offset, c.noNumbers), c.expected) << c.offset;
    }
    // A template without the placeholder takes the member at its end.
    EXPECT_EQ(Text(level.get(), "No ", 3), "No 8");
}

TEST_F(FmtRangeText, DigitCountPadsMembersWithZeros) {
    LLDBuilder b;
    auto level = b.Object(KT_OBJ_RANGE).Level(0, 1);
    // The second argument of Numeric is the least number of digits. It holds for both ends of a
    // whole range: the last member, 2 + 9 * 2 = 20, becomes "020".
    level.Range(0, 10).Item().Numeric(2, 3).Step(2);
    EXPECT_EQ(Text(level.get(), "\x07", 0), "002");
    EXPECT_EQ(Text(level.get(), "\x07", 1), "004");
    EXPECT_EQ(Text(level.get(), "\x07", kt::cdf::kRangeWhole), "002 ... 020");
}

TEST_F(FmtRangeText, LetterRanges) {
    LLDBuilder b;
    auto level = b.Object(KT_OBJ_RANGE).Level(0, 1);
    // Letters count like numbers: offset 2 is 'A' + 2 = 'C', and four members end at 'D'. The
    // template text "12" is printed once, before the first end only.
    level.Range(0, 4).Item().Letter('A').Step(1).Tag(0, "12\x07");
    EXPECT_EQ(Text(level.get(), "12\x07", 2), "12C");
    EXPECT_EQ(Text(level.get(), "12\x07", kt::cdf::kRangeWhole), "12A ... D");
    // Without a known member: the first tag text up to its placeholder, and
    // the marker.
    EXPECT_EQ(Text(level.get(), "12\x07", kt::cdf::kRangeMatchedOrUnknown), "12???");
}

TEST_F(FmtRangeText, FractionsSuffixesChildRangesAndOpenRanges) {
    LLDBuilder b;
    auto withParts = b.Object(KT_OBJ_RANGE).Level(0, 1);
    withParts.Range(3, 10).Item().Numeric(2).Step(2).Fractions(1, 2, 3, 4).Suffixes("A", "C");
    // The first fraction and suffix belong to the first end, the second ones to the last: 2 with
    // 1/2 and A, then 2 + 9 * 2 = 20 with 3/4 and C.
    EXPECT_EQ(Text(withParts.get(), "\x07", kt::cdf::kRangeWhole), "2 1/2A ... 20 3/4C");

    auto child = b.Object(KT_OBJ_RANGE).Level(1, 2);
    child.Range(0, 10, true).Item().Numeric(2).Step(2);
    // A child range prints no numbers but repeats the template text at both ends, hence the two
    // spaces after the first "Flat".
    EXPECT_EQ(Text(child.get(), "Flat \x07", kt::cdf::kRangeWhole), "Flat  ... Flat ");

    // A range without member count ends with the first "CDFText" text.
    auto open = b.Object(KT_OBJ_RANGE).Level(2, 3);
    open.Range(0, 0).Item().Numeric(2).Step(2);
    char first[64] = "";
    _ResStringX(kt::cdf::CountryDataTextModule(), 0, first, sizeof first);
    // An empty text here would let the next check pass with nothing printed for the open end.
    EXPECT_STRNE(first, "");
    EXPECT_EQ(Text(open.get(), "\x07", kt::cdf::kRangeWhole), std::string("2 ... ") + first);
}

TEST_F(FmtRangeText, MatchTextPrintedAsItIsWithoutExpandableRanges) {
    LLDBuilder b;
    auto level = b.Object(KT_OBJ_RANGE).Level(0, 1);
    level.Range(0, 10).Item().Numeric(2).Step(2).Match("12A");
    // Member 5 is the one the match text names, (12 - 2) / 2, so the two outcomes differ only in
    // the letter: "12" is computed from the range, "12A" is the match text itself. Either
    // noNumbers or a cleared bExpandableRanges selects the match text.
    const int64_t member = 5;
    EXPECT_EQ(Text(level.get(), "\x07", member), "12");
    EXPECT_EQ(Text(level.get(), "\x07", member, true), "12A");
    // Needs no resetting, as SetUp makes a new country data record for each test.
    cd()->bExpandableRanges = 0;
    EXPECT_EQ(Text(level.get(), "\x07", member), "12A");
}

TEST_F(FmtRangeText, TextIsCutToTheRoomLeft) {
    LLDBuilder b;
    auto level = b.Object(KT_OBJ_RANGE).Level(0, 1);
    level.Range(0, 10).Item().Numeric(2).Step(2);
    const std::string longTemplate = std::string(126, 'x') + "\x07 tail";
    // After 126 characters there is room for one more and the terminator, so member 20 is cut to
    // "2" and the tail is lost. Cutting is not an error: the call still returns KT_OK, also for
    // the five-byte buffer below, which keeps four characters.
    EXPECT_EQ(Text(level.get(), longTemplate.c_str(), 9), std::string(126, 'x') + "2");
    char small[5];
    EXPECT_EQ(kt::cdf::BuildRangeString(cd(), level.get(), level.get()->ptRange, &level.get()->ptRange->tFirst,
                                        "\x07", kt::cdf::kRangeWhole, false, small, sizeof small, nullptr),
              KT_OK);
    EXPECT_STREQ(small, "2 ..");
}

TEST_F(FmtRangeText, MemberGetsItsShareOfTheAncillaryBytes) {
    LLDBuilder b;
    auto level = b.Object(KT_OBJ_RANGE).Level(0, 1);
    level.Ancillary(std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a", 10));
    level.Range(0, 2).Item().Numeric(1).Step(1);
    struct ShareCase {
        int64_t offset;
        std::vector<uint8_t> bytes;
    };
    // Offsets come from peer data: only members of the range have bytes.
    const ShareCase cases[] = {
        {0, {1, 2, 3, 4, 5}}, {1, {6, 7, 8, 9, 10}}, {2, {}}, {1000000, {}}, {kt::cdf::kRangeWhole, {}},
    };
    for (const ShareCase &c : cases) {
        char out[kt::cdf::kRangeTextSize];
        kt::cdf::RangeMemberBytes bytes{};
        EXPECT_EQ(kt::cdf::BuildRangeString(cd(), level.get(), level.get()->ptRange, &level.get()->ptRange->tFirst,
                                            "\x07", c.offset, false, out, sizeof out, &bytes),
                  KT_OK);
        EXPECT_EQ(std::vector<uint8_t>(bytes.pbyBytes, bytes.pbyBytes + bytes.qwLength), c.bytes) << c.offset;
        // The caller owns the bytes and gives them back here, after the vector has copied them;
        // this is done for the empty results too.
        KTFreeFixed(bytes.pbyBytes);
    }
}

// ---- The matched member ------------------------------------------------------

struct OffsetCase {
    // Chooses between Numeric and Letter; for a letter item `start` holds the character code.
    bool numeric;
    uint64_t start;
    uint64_t step;
    const char *match;  // none: no match text
    bool blankFlag;
    int32_t expected;
};

TEST_F(FmtRangeText, OffsetOfTheMatchedMember) {
    // The offset is (matched value - start) / step, as in ('F' - 'B') / 2 = 2. The number is found
    // inside other text, "No 8B" giving 8, and letters match in either case. Without match text
    // the result is -2, and blank text with the flag set gives -6. The result is not held to the
    // ten members, as the clamped INT32_MAX shows, so code using it must check the range itself.
    const OffsetCase cases[] = {
        {true, 2, 2, "8", false, 3},
        {true, 2, 2, "No 8B", false, 3},
        {true, 2, 2, nullptr, false, -2},
        {true, 2, 2, " ", true, -6},
        // An item of step 0 stands for its start alone.
        {true, 7, 0, "7", false, 0},
        {false, 'A', 0, "C", false, 0},
        {false, 'A', 1, "12c", false, 2},
        {false, 'B', 2, "F", false, 2},
        // Numbers beyond 32 bits are clamped.
        {true, 0, 1, "99999999999999999999999", false, INT32_MAX},
    };
    for (const OffsetCase &c : cases) {
        LLDBuilder b;
        auto item = b.Object(KT_OBJ_RANGE).Level(0, 1).Range(0, 10).Item();
        if (c.numeric) item.Numeric(c.start).Step(c.step);
        else item.Letter(static_cast<char>(c.start)).Step(c.step);
        if (c.match != nullptr) item.Match(c.match);
        EXPECT_EQ(kt::cdf::GetOffsetFromItem(item.get(), c.blankFlag), c.expected) << (c.match ? c.match : "none");
    }
}

TEST_F(FmtRangeText, LastItemWithAMatchDecides) {
    LLDBuilder b;
    auto first = b.Object(KT_OBJ_RANGE).Level(0, 1).Range(0, 10).Item();
    first.Numeric(1).Step(1).Match("4");
    first.Next().Numeric(10).Step(5).Match("25");
    EXPECT_EQ(kt::cdf::GetOffsetFromItem(first.get(), false), 3);
}

// ---- KTCDF_FormatRangeItem ------------------------------------------------------

TEST_F(FmtRangeText, FormatRangeItemPrintsMatchedMemberElseWholeRange) {
    RangeItem *item = nullptr;
    kt::test::LLDPtr lld = kt::test::FmtRangeAddress(2, 2, 10, "No \x07", nullptr, &item);
    const LLDLevel *level = kt::test::PushTestLevel(lld.get(), KT_OBJ_RANGE, 0);
    char out[64];
    EXPECT_EQ(KTCDF_FormatRangeItem(cd(), item, level->ptRange, out, sizeof out), KT_OK);
    EXPECT_STREQ(out, "No 2 ... 20");
    // The item pointer now refers to the second address and is valid only while `matched` lives,
    // so the level is fetched again from the same address.
    kt::test::LLDPtr matched = kt::test::FmtRangeAddress(2, 2, 10, nullptr, "8", &item);
    level = kt::test::PushTestLevel(matched.get(), KT_OBJ_RANGE, 0);
    // Three bytes are enough for "8" and its terminator, while the whole range would have been cut
    // to "2 ".
    EXPECT_EQ(KTCDF_FormatRangeItem(cd(), item, level->ptRange, out, 3), KT_OK);
    EXPECT_STREQ(out, "8");
}

}  // namespace fmt_range_text_test
