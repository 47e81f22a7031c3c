// Overlay item tokens in layout lines: the set and item they name, their
// marks and patterns, the line's type, flags, label and label tag, the
// layout's set codes and Overlay item records, and tokens that name nothing.
#include <gtest/gtest.h>

#include <string>

#include "countrydata/model/cdf_model.h"
#include "kt_format.h"
#include "kt_overlay.h"
#include "kt_status_countrydata.h"
#include "tests/countrydata/layouts/fmt_spec_fixture.h"

namespace {

using kt::test::FmtCountry;
using kt::test::FmtSection;

char *OvText(const char *text) { return const_cast<char *>(text); }

class FmtLineOverlay : public kt::test::FmtSpecTest {
protected:
    // A country with two Overlay sets: GRID (Easting, Northing date,
    // Code barcode; description with a tag after 0x01) and AUSGCD (Mesh).
    CountryData *OverlayCountry() {
        CountryData *cd = Make(FmtCountry());
        if (cd == nullptr) return nullptr;
        static OverlayFieldInfo gridFields[] = {{OvText("E"), OvText("Easting"), 8, 0x1, OvText("%06d"), 0},
                                                {OvText("N"), OvText("Northing"), 8, 0x1000000u, OvText("x"), 0},
                                                {OvText("B"), OvText("Code"), 8, 0x2000000u, nullptr, 0}};
        static OverlayFieldInfo meshFields[] = {{OvText("MB"), OvText("Mesh"), 11, 0x1, nullptr, 0}};
        OverlaySetInfo sets[2] = {};
        sets[0] = {OvText("GRID"), OvText("Grid reference\x01" "Grid tag"), 3, gridFields, 0, 0, nullptr, nullptr,
                   0, nullptr, 0, nullptr};
        sets[1] = {OvText("AUSGCD"), OvText("Mesh blocks"), 1, meshFields, 0, 0, nullptr, nullptr, 0, nullptr, 0,
                   nullptr};
        EXPECT_EQ(kt::cdf::StoreOverlaySets(cd, sets, 2), KT_OK);
        return cd;
    }
};

TEST_F(FmtLineOverlay, UsableTokensPlaceOverlayElements) {
    CountryData *cd = OverlayCountry();
    ASSERT_NE(cd, nullptr);
    FormatSpec *spec = Layout(cd, FmtSection("PatternDate=%d/%m\nAddressLineCount=3\nAddressLine1=S11\n"
                                             "AddressLine2=grid.e.N,GRID.N\nAddressLine3=GRID.B.I\n"));
    ASSERT_NE(spec, nullptr);
    const FormatElement *easting = Find(spec, kt::cdf::kOverlayObject, 0, 0);
    const FormatElement *northing = Find(spec, kt::cdf::kOverlayObject, 0, 1);
    const FormatElement *code = Find(spec, kt::cdf::kOverlayObject, 0, 2);
    ASSERT_NE(easting, nullptr);
    ASSERT_NE(northing, nullptr);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(easting->qwFlags, KT_FMT_ELEM_EXPLICIT | KT_FMT_ELEM_NOT_IMPUTED);
    EXPECT_EQ(code->qwFlags, KT_FMT_ELEM_EXPLICIT | KT_FMT_ELEM_IMPUTED_FLAG);
    EXPECT_STREQ(easting->psText, "%06d");      // the item's extra text
    EXPECT_STREQ(northing->psText, "%d/%m");    // PatternDate for a date item
    EXPECT_EQ(code->psText, nullptr);           // no PatternBarcode, no extra text
    EXPECT_STREQ(easting->sSeparatorBefore, " ");
    EXPECT_STREQ(easting->sSeparatorAfter, " ");

    EXPECT_EQ(KTFormat_GetLineType(spec, 1), KT_FMT_LINE_OVERLAY);
    EXPECT_EQ(spec->ptLines[1].qwFlags, KT_FMT_LINE_HAS_OVERLAY);
    char text[128];
    ASSERT_EQ(KTFormat_GetLineLabelTag(spec, 1, text, sizeof text), KT_OK);
    EXPECT_STREQ(text, "Grid tag;Grid tag;");
    uint32_t type = 0;
    ASSERT_EQ(KTFormat_GetLineLabel(spec, 1, text, sizeof text, &type), KT_OK);
    EXPECT_STREQ(text, "Grid reference");   // two items of one set: the set's name
    ASSERT_EQ(KTFormat_GetLineLabel(spec, 2, text, sizeof text, &type), KT_OK);
    EXPECT_STREQ(text, "Code");

    uint32_t count = 0;
    char **sets = nullptr;
    ASSERT_EQ(KTFormat_GetOVSetList(spec, &count, &sets), KT_OK);
    ASSERT_EQ(count, 2u);   // set codes are kept as written
    EXPECT_STREQ(sets[0], "grid");
    EXPECT_STREQ(sets[1], "GRID");
    ASSERT_EQ(spec->dwOverlayItemCount, 3u);   // grid.e.N, GRID.N, GRID.B.I
    EXPECT_STREQ(spec->ptOverlayItems[0].sToken, "grid.e.N");
    EXPECT_STREQ(spec->ptOverlayItems[0].sSetName, "Grid reference");
    EXPECT_STREQ(spec->ptOverlayItems[0].sItemName, "Easting");
}

TEST_F(FmtLineOverlay, UnknownItemMarksTheLineAndTheLayoutIsStillBuilt) {
    CountryData *cd = OverlayCountry();
    ASSERT_NE(cd, nullptr);
    FormatSpec *spec = Layout(cd, FmtSection("AddressLineCount=2\nAddressLine1=S11\nAddressLine2=GRID.Z\n"));
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(KTFormat_GetLineType(spec, 1), KT_FMT_LINE_OVERLAY);
    EXPECT_EQ(spec->ptLines[1].qwFlags, KT_FMT_LINE_HAS_OVERLAY | KT_FMT_LINE_BAD_OVERLAY);
    EXPECT_EQ(Find(spec, kt::cdf::kOverlayObject, 0, KT_CDF_NONE), nullptr);
    EXPECT_EQ(spec->dwOverlaySetCount, 0u);
    EXPECT_NE(ErrorTexts().find("GRID.Z"), std::string::npos);
}

TEST_F(FmtLineOverlay, LongSetCodesAreMappedAndTheWholeTokenKept) {
    CountryData *cd = OverlayCountry();
    ASSERT_NE(cd, nullptr);
    const std::string item(60, 'x');
    // "AUSGCCD" reads as "AUSGCD"; the item part is cut to 63 characters but
    // the token text keeps up to 99 characters.
    FormatSpec *spec = Layout(cd, FmtSection("AddressLineCount=2\nAddressLine1=AUSGCCD.MB\n"
                                             "AddressLine2=AUSGCD.MB.N" + item + "\n"));
    ASSERT_NE(spec, nullptr);
    EXPECT_NE(Find(spec, kt::cdf::kOverlayObject, 1, 0), nullptr);
    ASSERT_EQ(spec->dwOverlaySetCount, 1u);
    EXPECT_STREQ(spec->ppsOverlaySets[0], "AUSGCD");
    ASSERT_EQ(spec->dwOverlayItemCount, 2u);
    EXPECT_STREQ(spec->ptOverlayItems[0].sToken, "AUSGCD.MB");
    EXPECT_EQ(std::string(spec->ptOverlayItems[1].sToken), "AUSGCD.MB.N" + item);
}

TEST_F(FmtLineOverlay, CloneCopiesTheOverlayRecords) {
    CountryData *cd = OverlayCountry();
    ASSERT_NE(cd, nullptr);
    FormatSpec *source = Layout(cd, FmtSection("AddressLineCount=1\nAddressLine1=GRID.E\n"));
    ASSERT_NE(source, nullptr);
    FormatSpec *clone = nullptr;
    ASSERT_EQ(KTFormat_CloneSpecEx(&clone, source, cd), KT_OK);
    Keep(clone);
    EXPECT_NE(clone->ptOverlayItems, source->ptOverlayItems);
    EXPECT_NE(clone->ppsOverlaySets, source->ppsOverlaySets);
    EXPECT_STREQ(clone->ptOverlayItems[0].sToken, "GRID.E");
    EXPECT_STREQ(clone->ppsOverlaySets[0], "GRID");
}

}  // namespace
