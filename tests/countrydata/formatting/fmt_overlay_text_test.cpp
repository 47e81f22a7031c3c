// Overlay element texts from hand-built lookup results: the values of an
// element's item joined over the records of its set, the imputation marks,
// the line marks of missing or failing sets and empty records, the hits of
// configured items; one value through an output pattern; dates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "countrydata/model/cdf_model.h"
#include "countrydata/formatting/fmt_address.h"
#include "countrydata/formatting/fmt_element_text.h"
#include "countrydata/formatting/fmt_overlay.h"
#include "tests/countrydata/layouts/fmt_spec_fixture.h"
#include "kt_date.h"
#include "kt_format.h"
#include "kt_overlay.h"
#include "kt_status_countrydata.h"

namespace {

using kt::test::FmtCountry;
using kt::test::FmtSection;

// Casts away const because the Overlay structures filled below take plain char pointers. The
// arguments are mostly string literals, so nothing may write through the result. A null pointer
// passes through as null, which the "value without text" case relies on.
char *OvtText(const char *text) { return const_cast<char *>(text); }

// One value of a hand-built record: text (nullptr: none) and imputed flag.
struct OvtValue {
    const char *text;
    bool imputed;
};

// A hand-built lookup result of one set: its records, each with one value
// of the set's only field "DPS" (item 0) unless a record has none.
class OvtResult {
public:
    // Builds the structures from the inside out: field, set, values, items, result. They refer to
    // each other by address inside this object, so it must stay in place and outlive every lookup
    // taken from it.
    OvtResult(const char *setCode, int64_t status, std::vector<std::vector<OvtValue>> records)
        : records_(std::move(records)) {
        field_.psCode = OvtText("DPS");
        set_.psCode = OvtText(setCode);
        set_.qwFieldCount = 1;
        set_.ptFields = &field_;
        // A record without values still gets its own entry, so it turns into an item with a value
        // count of 0 instead of vanishing from the set.
        for (auto &record : records_) {
            values_.emplace_back();
            for (const OvtValue &v : record) {
                values_.back().push_back(OverlayValue{{&field_}, OvtText(v.text), v.imputed ? KT_OVERLAY_VALUE_IMPUTED : 0});
            }
        }
        // A second pass, run once the value lists have stopped growing: each item keeps the
        // address of its list's array, and a later push_back could move that array.
        for (auto &values : values_) items_.push_back(OverlayItem{values.size(), values.data()});
        result_ = OverlayResult{&set_, status, items_.size(), items_.data()};
    }
    // The status given here is that of the whole lookup, while the constructor's status belongs to
    // the one set. The returned structure only points at result_.
    kt::cdf::OverlayLookupResult Lookup(StatusCode status = KT_OK) {
        return kt::cdf::OverlayLookupResult{status, 1, &result_};
    }

private:
    OverlayFieldInfo field_{};
    OverlaySetInfo set_{};
    std::vector<std::vector<OvtValue>> records_;
    std::vector<std::vector<OverlayValue>> values_;
    std::vector<OverlayItem> items_;
    OverlayResult result_{};
};

// Tests take the layout from OverlayLayout, pick one of its elements by marks with ElementWith,
// and pass both to GetOverlayItem with a lookup from OvtResult, so no server is involved.
class FmtOverlayText : public kt::test::FmtSpecTest {
protected:
    // A country with the Overlay set QA (field DPS) and a layout printing
    // QA.DPS plain, marked ".NotImputed" and marked ".IsImputed" on lines 1 to 3.
    FormatSpec *OverlayLayout() {
        CountryData *cd = Make(FmtCountry());
        if (cd == nullptr) return nullptr;
        static OverlayFieldInfo fields[] = {{OvtText("DPS"), OvtText("Delivery point"), 8, 0x1, nullptr, 0}};
        OverlaySetInfo set{OvtText("QA"), OvtText("Quality"), 1, fields, 0, 0, nullptr, nullptr, 0, nullptr, 0, nullptr};
        // A non-fatal check, since the fatal gtest assertions need a function returning void. For
        // the same reason a country that could not be made comes back as nullptr, and callers must
        // assert on the layout.
        EXPECT_EQ(kt::cdf::StoreOverlaySets(cd, &set, 1), KT_OK);
        return Layout(cd, FmtSection("AddressLineCount=3\nAddressLine1=QA.DPS\nAddressLine2=QA.DPS.NotImputed\n"
                                     "AddressLine3=QA.DPS.IsImputed\n"));
    }
    // The index of the Overlay element with the marks given.
    static uint32_t ElementWith(const FormatSpec *spec, uint64_t marks) {
        // Masking with both bits and comparing for equality lets marks 0 select the plain element:
        // one carrying either bit leaves a non-zero remainder and is passed over.
        const uint64_t both = KT_FMT_ELEM_NOT_IMPUTED | KT_FMT_ELEM_IMPUTED_FLAG;
        for (uint32_t e = 0; e < spec->dwElementCount; ++e) {
            const FormatElement &el = spec->ptElements[e];
            if (el.dwObject == kt::cdf::kOverlayObject && (el.qwFlags & both) == marks) return e;
        }
        // Returning 0 lets the caller carry on with element 0, but the test is already marked as
        // failed.
        ADD_FAILURE() << "no Overlay element with marks " << marks;
        return 0;
    }
};

TEST_F(FmtOverlayText, ItemTextsOverTheRecordsOfTheSet) {
    FormatSpec *spec = OverlayLayout();
    ASSERT_NE(spec, nullptr);
    // The configured items follow the layout's lines: 0 is plain, 1 is .NotImputed, 2 is
    // .IsImputed. The hitItem numbers in the table depend on this order.
    ASSERT_EQ(spec->dwOverlayItemCount, 3u);
    const struct {
        const char *name;
        uint64_t marks;
        const char *set;
        // Status of the set alone. An error marks the line as failed though GetOverlayItem still
        // returns KT_OK; a warning lets the text through as usual.
        int64_t setStatus;
        std::vector<std::vector<OvtValue>> records;
        const char *text;
        uint64_t lineFlags;
        int hitItem;   // the configured item hit, -1 none
    } cases[] = {
        {"two records joined", 0, "QA", 0, {{{"12", false}}, {{"34", true}}}, "12;34", 0, 0},
        {"not imputed, value imputed", KT_FMT_ELEM_NOT_IMPUTED, "QA", 0, {{{"12", true}}}, "",
         KT_FADDR_LINE_OVERLAY_EMPTY, -1},
        {"not imputed, value taken", KT_FMT_ELEM_NOT_IMPUTED, "QA", 0, {{{"12", false}}}, "12", 0, 1},
        {"imputed flag, imputed", KT_FMT_ELEM_IMPUTED_FLAG, "QA", 0, {{{"12", true}}}, "Y", 0, 2},
        {"imputed flag, taken", KT_FMT_ELEM_IMPUTED_FLAG, "QA", 0, {{{"12", false}}}, "N", 0, 2},
        {"record without the item", 0, "QA", 0, {{}}, "", KT_FADDR_LINE_OVERLAY_EMPTY, -1},
        {"value without text", 0, "QA", 0, {{{nullptr, false}}}, "", KT_FADDR_LINE_OVERLAY_EMPTY, -1},
        {"set missing", 0, "QB", 0, {{{"12", false}}}, "", KT_FADDR_LINE_OVERLAY_FAILED, -1},
        {"set code differs in case", 0, "qa", 0, {{{"12", false}}}, "", KT_FADDR_LINE_OVERLAY_FAILED, -1},
        {"set status failing", 0, "QA", KT_ERR_CDF_ELEMENT_RANGE, {{{"12", false}}}, "", KT_FADDR_LINE_OVERLAY_FAILED, -1},
        {"set status a warning", 0, "QA", KT_WARN_FMT_OVERLAY, {{{"12", false}}}, "12", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OvtResult result(c.set, c.setStatus, c.records);
        const kt::cdf::OverlayLookupResult lookup = result.Lookup();
        std::vector<FormattedOverlayHit> hits(spec->dwOverlayItemCount);
        // Each counter starts at 0 and is tied to one configured item. Printing raises the counter
        // of the matching item once per call, not per record: "12;34" comes from two records and
        // still counts 1.
        for (uint32_t h = 0; h < hits.size(); ++h) hits[h] = {0, &spec->ptOverlayItems[h]};
        // Starts filled so that the cases expecting an empty text prove that the buffer was really
        // cleared.
        char text[256] = "junk";
        uint64_t flags = 0;
        EXPECT_EQ(kt::cdf::GetOverlayItem(spec, &lookup, ElementWith(spec, c.marks), text, sizeof text, &flags,
                                          hits.data(), static_cast<uint32_t>(hits.size())),
                  KT_OK);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(flags, c.lineFlags);
        for (uint32_t h = 0; h < hits.size(); ++h) {
            EXPECT_EQ(hits[h].dwHit, static_cast<int>(h) == c.hitItem ? 1u : 0u) << spec->ptOverlayItems[h].sToken;
        }
    }
}

// A failure of the whole lookup differs from a failing set: its status is returned, the text is
// emptied and the line gets no mark. Passing no hit array with a count of 0 is accepted.
TEST_F(FmtOverlayText, FailingLookupGivesItsStatusAndNoText) {
    FormatSpec *spec = OverlayLayout();
    ASSERT_NE(spec, nullptr);
    OvtResult result("QA", 0, {{{"12", false}}});
    const kt::cdf::OverlayLookupResult failed = result.Lookup(KT_ERR_CDF_ELEMENT_RANGE);
    char text[64] = "junk";
    uint64_t flags = 0;
    EXPECT_EQ(kt::cdf::GetOverlayItem(spec, &failed, ElementWith(spec, 0), text, sizeof text, &flags, nullptr, 0),
              KT_ERR_CDF_ELEMENT_RANGE);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(flags, 0u);
    // No sets in the result: nothing, no mark.
    const kt::cdf::OverlayLookupResult empty{};
    EXPECT_EQ(kt::cdf::GetOverlayItem(spec, &empty, ElementWith(spec, 0), text, sizeof text, &flags, nullptr, 0),
              KT_OK);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(flags, 0u);
}

// Eight bytes hold seven characters and the terminator: "1234" takes four, ";" one, and "56" the
// last two of the second record. The third record adds nothing, and the cut still returns KT_OK.
// The flags pointer may be null.
TEST_F(FmtOverlayText, RecordsStopWhenTheBufferIsFull) {
    FormatSpec *spec = OverlayLayout();
    ASSERT_NE(spec, nullptr);
    OvtResult result("QA", 0, {{{"1234", false}}, {{"5678", false}}, {{"9", false}}});
    const kt::cdf::OverlayLookupResult lookup = result.Lookup();
    char text[8];
    ASSERT_EQ(kt::cdf::GetOverlayItem(spec, &lookup, ElementWith(spec, 0), text, sizeof text, nullptr, nullptr, 0),
              KT_OK);
    EXPECT_STREQ(text, "1234;56");
}

// ---- FormatResult and ParseDate ---------------------------------------------------

TEST(FmtOverlayResult, ValuesThroughPatterns) {
    // Without the date flag the value goes through the raw pattern rules.
    OverlayFieldInfo plain{OvtText("V"), OvtText("V"), 8, 0, nullptr, 0};
    // A run of letters reading "r", "ra" or "raw" in either case is replaced by the value, so
    // "R-Ra-RAW" with 7 gives "7-7-7". Double-quoted text is copied as it stands, but an empty
    // value prints nothing at all, not even the literals. A missing or empty pattern prints the
    // bare value.
    const struct {
        const char *pattern;   // nullptr: none
        const char *value;
        // Size told to FormatResult, terminator included; it must not exceed the 64 bytes of the
        // buffer in the loop.
        size_t size;
        const char *text;
    } cases[] = {
        {"\"*\"raw\"*\"", "123", 64, "*123*"},
        {nullptr, "123", 64, "123"},
        {"", "123", 64, "123"},
        {"\"*\"raw\"*\"", "", 64, ""},
        {"R-Ra-RAW", "7", 64, "7-7-7"},
        {"raws x", "7", 64, " "},             // other runs of letters are dropped
        {"Code: raw", "7", 64, ": 7"},
        {"'raw'", "7", 64, "7"},             // single quotes are dropped
        {"\xe9raw", "7", 64, ""},            // an accented letter joins the run
        {"\xe9 raw", "7", 64, " 7"},
        {"\"ab", "7", 64, "ab"},             // a literal open to the end
        {"(raw)", "123456", 5, "(123"},      // cut one short of the buffer
        {nullptr, "123456", 4, "123"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pattern != nullptr ? c.pattern : "<none>");
        FormatElement element{};
        element.psText = OvtText(c.pattern);
        const OverlayValue value{{&plain}, OvtText(c.value), 0};
        char text[64];
        kt::cdf::FormatResult(text, c.size, element, value);
        EXPECT_STREQ(text, c.text);
    }
}

class FmtOverlayDate : public kt::test::KernelTest {};

// The date flag on the field makes FormatResult read psText as a date pattern; the raw rules would
// drop its letters.
TEST_F(FmtOverlayDate, DateItemsPrintThroughTheDatePattern) {
    OverlayFieldInfo date{OvtText("D"), OvtText("D"), 8, KT_OVERLAY_FIELD_DATE, nullptr, 0};
    FormatElement element{};
    element.psText = OvtText("dd/mm/yyyy");
    char text[64];
    kt::cdf::FormatResult(text, sizeof text, element, OverlayValue{{&date}, OvtText("20240315"), 0});
    EXPECT_STREQ(text, "15/03/2024");

    // Seven characters: the date 0, as the kernel prints it.
    CalendarDate zero{};
    char expected[64];
    // The expected text is computed, so the test does not fix how a zero date looks, only that
    // FormatResult prints a malformed value the same way.
    KTDateFormatStrEx(expected, sizeof expected, "dd/mm/yyyy", &zero);
    kt::cdf::FormatResult(text, sizeof text, element, OverlayValue{{&date}, OvtText("2024031"), 0});
    EXPECT_STREQ(text, expected);
    // The buffer still held this text from the first call, so the check rules out a leftover
    // result.
    EXPECT_STRNE(text, "15/03/2024");
}

// Splits the text four, two and two: "20240315" gives 2024, 3 and 15. Any other length, a year
// before 1900 or letters in the year make the whole date zero, not just the bad part.
TEST(FmtOverlayParseDate, YearMonthDayOfEightCharacters) {
    const struct {
        const char *text;
        uint32_t day, month, year;
    } cases[] = {
        {"20240315", 15, 3, 2024}, {"19000101", 1, 1, 1900}, {"99991231", 31, 12, 9999},
        {"18991231", 0, 0, 0},     {"2024031", 0, 0, 0},     {"202403151", 0, 0, 0},
        {"", 0, 0, 0},             {"abcd0315", 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Starts at 7 in each field so that rejected texts show ParseDate writing zeros instead of
        // leaving the date untouched.
        CalendarDate date{7, 7, 7};
        kt::cdf::ParseDate(&date, c.text);
        EXPECT_EQ(date.dwDay, c.day);
        EXPECT_EQ(date.dwMonth, c.month);
        EXPECT_EQ(date.dwYear, c.year);
    }
}

}  // namespace
