// Layout accessors of the verification settings: the AFNOR layout of the
// country data and how a caller's layout carries over to it, element
// separators and extras applied afresh, and a missing premise pushed into
// an address for good.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "countrydata/layouts/fmt_spec.h"
#include "tests/countrydata/layouts/fmt_spec_fixture.h"
#include "kt_cdf_us.h"
#include "kt_lld.h"
#include "support/cdf_fixture.h"
#include "support/writers/lld_builder.h"
#include "tests/countrydata/push/cdf_push_fixture.h"

namespace cdf_layout_access_test {

using kt::test::FmtCountry;
using kt::test::FmtSection;
using kt::test::IniText;

// Object numbers for Find, matching the letters S, C and L in the layout texts. The digits after
// the letter count from one while Find counts from zero, so Find(afnor, kPlace, 1, 0) is the
// element L21.
constexpr uint32_t kStreet = 3, kPostcode = 4, kPlace = 6;

// AddAfnorLayout fills both vectors and TearDown empties them, so a test keeps only the returned
// pointer and must not free it.
class CdfLayoutAccess : public kt::test::FmtSpecTest {
protected:
    // Comes before the base TearDown because the loop reads through each country handle, which
    // therefore still has to exist here.
    void TearDown() override {
        // The handle owns its AFNOR layout; the tests built it themselves.
        for (CountryData *cd : withAfnor_) {
            // The result of the delete goes back into the handle, so the field does not keep the
            // address of the layout just deleted.
            cd->tResources.ptAFNORLayout = KTFormat_DeleteSpec(cd->tResources.ptAFNORLayout);
        }
        withAfnor_.clear();
        afnorTexts_.clear();
        FmtSpecTest::TearDown();
    }

    // Builds the country data's AFNOR layout as the verification settings
    // loader does (key prefix FRX, AFNORLineCount and AFNORLine<n>) from a
    // section of its own, with special abbreviations switched on.
    FormatSpec *AddAfnorLayout(CountryData *cd, const std::string &keys) {
        // Held by unique_ptr, so an IniText keeps its address when the vector grows, and it lives
        // on until TearDown.
        afnorTexts_.push_back(std::make_unique<IniText>("[Afnor]\n" + keys));
        FormatSpec *afnor = nullptr;
        EXPECT_EQ(kt::cdf::_Format_CreateSpecExtra(&afnor, cd, afnorTexts_.back()->get(), "Afnor", "FRX",
                                                   "AFNORLineCount", "AFNORLine"),
                  KT_OK);
        // The EXPECT_EQ above does not stop the helper, so a failed build gets this far. Leaving
        // now keeps a null layout from being dereferenced and the country out of withAfnor_.
        if (afnor == nullptr) return nullptr;
        afnor->bSpecialAbbrevs = 1;
        // Call this once per country at most: a second call would overwrite the pointer to the
        // first layout and enter the country in withAfnor_ twice.
        cd->tResources.ptAFNORLayout = afnor;
        withAfnor_.push_back(cd);
        return afnor;
    }

private:
    std::vector<std::unique_ptr<IniText>> afnorTexts_;
    std::vector<CountryData *> withAfnor_;
};

// Only the third line names a width: W20 becomes a nominal width of 20, while the first line is
// expected at 60.
const char *kAfnorLines = "AFNORLineCount=3\nAFNORLine1=S11\nAFNORLine2=L21,C11\nAFNORLine3=W20,L11\n";

TEST_F(CdfLayoutAccess, WithoutAnAfnorLayoutTheUpdateDoesNothing) {
    CountryData *cd = Make(FmtCountry());
    ASSERT_NE(cd, nullptr);
    // A non-null start value that is never dereferenced, so the null check below proves that the
    // getter wrote its output.
    FormatSpec *afnor = reinterpret_cast<FormatSpec *>(1);
    EXPECT_EQ(KTCDF_GetAFNORFormattingSpec(cd, &afnor), KT_OK);
    EXPECT_EQ(afnor, nullptr);
    FormatSpec *caller = Layout(cd, FmtSection("SeparateElements=1\nElementSeparator={;}S11{<^>}\n"
                                               "AfnorWidthOverride=32\nAddressLineCount=1\nAddressLine1=S11\n"));
    ASSERT_NE(caller, nullptr);
    EXPECT_EQ(KTCDF_UpdateAFNORFormattingSpec(cd, caller), KT_OK);
    EXPECT_EQ(cd->tResources.ptAFNORLayout, nullptr);
    // The caller's layout is only the source of an update, so its definition has to read back
    // unchanged.
    EXPECT_STREQ(caller->sSeparatorDefinition, "{;}S11{<^>}");
}

TEST_F(CdfLayoutAccess, UpdateCarriesSwitchesSeparatorsAndWidthOver) {
    CountryData *cd = Make(FmtCountry());
    ASSERT_NE(cd, nullptr);
    // The first braces of a definition hold the default separator, and an element code is followed
    // by braces of its own in which ^ marks the element. So {-}L21{(^)} puts ( before L21 and )
    // after it.
    FormatSpec *afnor =
        AddAfnorLayout(cd, std::string(kAfnorLines) + "SeparateElements=1\nElementSeparator={-}L21{(^)}\n");
    ASSERT_NE(afnor, nullptr);
    FormatSpec *handed = nullptr;
    EXPECT_EQ(KTCDF_GetAFNORFormattingSpec(cd, &handed), KT_OK);
    EXPECT_EQ(handed, afnor);
    ASSERT_EQ(afnor->dwLineCount, 3u);
    EXPECT_EQ(afnor->ptLines[2].dwNominalWidth, 20u);
    EXPECT_STREQ(Find(afnor, kPlace, 1, 0)->sSeparatorBefore, "(");

    // Width 0: the lines keep their widths.
    FormatSpec *plain = Layout(cd, FmtSection("SeparateElements=1\nElementSeparator={;}S11{<^>}\n"
                                              "AddressLineCount=1\nAddressLine1=S11\n"));
    ASSERT_NE(plain, nullptr);
    // The AFNOR layout starts with bSpecialAbbrevs at 1 and must end at 0, which shows that the
    // update copies the caller's zeros too instead of only switching things on.
    plain->bSpecialAbbrevs32 = 1;
    EXPECT_EQ(KTCDF_UpdateAFNORFormattingSpec(cd, plain), KT_OK);
    EXPECT_EQ(afnor->bSpecialAbbrevs, 0u);
    EXPECT_EQ(afnor->bSpecialAbbrevs32, 1u);
    EXPECT_STREQ(afnor->sSeparatorDefinition, "{;}S11{<^>}");
    EXPECT_STREQ(afnor->sDefaultSeparator, ";");
    const FormatElement *street = Find(afnor, kStreet, 0, 0);
    ASSERT_NE(street, nullptr);
    EXPECT_STREQ(street->sSeparatorBefore, "<");
    EXPECT_STREQ(street->sSeparatorAfter, ">");
    const FormatElement *district = Find(afnor, kPlace, 1, 0);
    ASSERT_NE(district, nullptr);
    EXPECT_STREQ(district->sSeparatorBefore, "");   // the AFNOR layout's own definition is gone
    // The flag has to go together with the texts, or L21 would still count as having separators
    // that the new definition does not give it.
    EXPECT_EQ(district->qwFlags & KT_FMT_ELEM_OWN_SEPARATORS, 0u);
    EXPECT_EQ(afnor->ptLines[0].dwNominalWidth, 60u);
    EXPECT_EQ(afnor->ptLines[2].dwWidth, 20u);

    // A special abbreviation width sets every AFNOR line to it.
    FormatSpec *narrow = Layout(cd, FmtSection("AfnorWidthOverride=32\nAddressLineCount=1\nAddressLine1=S11\n"));
    ASSERT_NE(narrow, nullptr);
    narrow->bSpecialAbbrevs = 1;
    EXPECT_EQ(KTCDF_UpdateAFNORFormattingSpec(cd, narrow), KT_OK);
    EXPECT_EQ(afnor->bSpecialAbbrevs, 1u);
    EXPECT_EQ(afnor->bSpecialAbbrevs32, 0u);
    // The override replaces widths in both directions: the first line shrinks from 60 to 32, and
    // the W20 line grows from 20 to 32.
    for (uint32_t n = 0; n < afnor->dwLineCount; ++n) {
        EXPECT_EQ(afnor->ptLines[n].dwNominalWidth, 32u) << n;
        EXPECT_EQ(afnor->ptLines[n].dwWidth, 32u) << n;
    }
    // This caller has no ElementSeparator, and that carries over as well: the < set by the
    // previous update is removed.
    EXPECT_STREQ(Find(afnor, kStreet, 0, 0)->sSeparatorBefore, "");
}

TEST_F(CdfLayoutAccess, SeparatorsAndExtrasAreAppliedAfresh) {
    CountryData *cd = Make(FmtCountry());
    ASSERT_NE(cd, nullptr);
    FormatSpec *spec = Layout(cd, FmtSection("SeparateElements=1\nElementSeparator={-}S11{;^|}\n"
                                             "ElementExtras=S11{No. ^!}\n"
                                             "AddressLineCount=2\nAddressLine1=S11\nAddressLine2=L21,C11\n"));
    ASSERT_NE(spec, nullptr);
    // These start values give the later checks their meaning, since an empty separator or prefix
    // proves a reset only if there was text before.
    ASSERT_STREQ(Find(spec, kStreet, 0, 0)->sSeparatorBefore, ";");
    ASSERT_STREQ(Find(spec, kStreet, 0, 0)->sPrefix, "No. ");

    // A new definition replaces the old one as a whole. It names only C11, so S11 loses its ; and
    // | although nothing in the text mentions it.
    EXPECT_EQ(KTCDF_SetElementSeparators(spec, "{+}C11{[^]}"), KT_OK);
    EXPECT_STREQ(spec->sDefaultSeparator, "+");
    const FormatElement *street = Find(spec, kStreet, 0, 0);
    EXPECT_STREQ(street->sSeparatorBefore, "");
    EXPECT_STREQ(street->sSeparatorAfter, "");
    EXPECT_EQ(street->qwFlags & KT_FMT_ELEM_OWN_SEPARATORS, 0u);
    const FormatElement *postcode = Find(spec, kPostcode, 0, 0);
    EXPECT_STREQ(postcode->sSeparatorBefore, "[");
    EXPECT_STREQ(postcode->sSeparatorAfter, "]");

    // The element pointers found above are read again after this call, so the test relies on the
    // extras being changed in place and the elements not being rebuilt.
    EXPECT_EQ(KTCDF_SetElementAdditions(spec, "C11{(^)}"), KT_OK);
    EXPECT_STREQ(street->sPrefix, "");
    EXPECT_STREQ(street->sSuffix, "");
    EXPECT_STREQ(postcode->sPrefix, "(");
    EXPECT_STREQ(postcode->sSuffix, ")");
    // An empty text is valid input and clears the extras, here the ( in front of C11.
    EXPECT_EQ(KTCDF_SetElementAdditions(spec, ""), KT_OK);
    EXPECT_STREQ(postcode->sPrefix, "");
}

// KTCDF_AddMissingPremise leaves the text in the address: the tag's
// previous text is given up, and the address frees the pushed one.
class CdfLayoutAccessPremise : public kt::test::CountryDataTest {};

TEST_F(CdfLayoutAccessPremise, PushedTextStaysInTheAddress) {
    // The last two keys name the targets: a numeric premise goes to P11 and an alphabetic one to
    // P21. That is why 12 is read back at level index 0 and Rose Cottage at index 1.
    IniText cdf(
        "[TST]\nCountryName=Testland\nComment=Standard\nDefaultItemOrder=P11 P21 S11 L11\nAddressLineCount=1\n"
        "PremiseLevels=2,1,1\n+Number\n+Name\nStreetLevels=1,1\n+Name\nPlaceLevels=1,1\n+Town\n"
        "PushInvalidNumeric=P11\nPushInvalidAlpha=P21\n");
    CountryData *cd = CreateLoaded(cdf, "TST");
    ASSERT_NE(cd, nullptr);
    kt::test::LLDBuilder b;
    b.Object(KT_OBJ_PREMISE).Level(0, 1).Tag(0, "-");   // a tag without a letter or digit is free
    b.Object(KT_OBJ_STREET).Level(0, 2).Tag(0, "HIGH STREET");
    kt::test::LLDPtr address = b.Build();
    EXPECT_EQ(KTCDF_AddMissingPremise(cd, address.get(), "12"), KT_OK);
    EXPECT_EQ(kt::test::PushTestText(address.get(), KT_OBJ_PREMISE, 0, 0), "12");
    EXPECT_EQ(KTCDF_AddMissingPremise(cd, address.get(), "Rose Cottage"), KT_OK);
    EXPECT_EQ(kt::test::PushTestText(address.get(), KT_OBJ_PREMISE, 1, 0), "Rose Cottage");
    // No free place left: nothing changes.
    EXPECT_EQ(KTCDF_AddMissingPremise(cd, address.get(), "14"), KT_OK);
    // An occupied P11 is not overwritten, yet the call returned KT_OK, so the status does not tell
    // a caller whether the text found a place.
    EXPECT_EQ(kt::test::PushTestText(address.get(), KT_OBJ_PREMISE, 0, 0), "12");
}

}  // namespace cdf_layout_access_test
