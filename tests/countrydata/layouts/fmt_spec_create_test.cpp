// Named layouts: the rules that decide whether a layout is built (line
// count, CountryBase, CDFVersion), exclusions, separators, extras and
// terminators, line label reads, and copies deleted in either order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kt_format.h"
#include "kt_status_countrydata.h"
#include "tests/countrydata/layouts/fmt_spec_fixture.h"

namespace {

using kt::test::FmtCountry;
using kt::test::FmtSection;

// Creates named layouts from ini sections and checks which of them are built and which settings
// they take from the section or from the country data behind it. Layout() serves the tests that
// need a finished spec, TryLayout() those that check the status, and direct KTFormat_CreateSpecEx
// calls those that need their own ini, section name or key prefix. A status of KT_OK does not
// promise a spec, since a layout that does not apply gives KT_OK and a null pointer. Specs made by
// direct calls go through Keep(), and a test that deletes a spec itself takes it out with Forget()
// first.
class FmtSpecCreate : public kt::test::FmtSpecTest {};

// Status and built are separate because a section can be passed over without an error, as with a
// line count of 0.
struct BuildCase {
    const char *name;
    const char *keys;
    StatusCode status;
    bool built;
};

// The country data has CDFVersion 7, so a layout with 7 builds and one with 8 is out of date. The
// last case also holds the invalid specifier Q99; getting the out-of-date status rather than a
// line definition error shows that the version is compared first.
TEST_F(FmtSpecCreate, LineCountAndVersionDecideWhetherALayoutIsBuilt) {
    const BuildCase cases[] = {
        {"100 lines build", "AddressLineCount=100\n", KT_OK, true},
        {"101 lines fail", "AddressLineCount=101\n", KT_ERR_FMT_TOO_MANY_LINES, false},
        {"0 lines: no layout", "AddressLineCount=0\n", KT_OK, false},
        {"no line count: no layout", "Comment=x\n", KT_OK, false},
        {"CDFVersion 0 is not compared", "CDFVersion=0\nAddressLineCount=1\n", KT_OK, true},
        {"equal CDFVersion builds", "CDFVersion=7\nAddressLineCount=1\n", KT_OK, true},
        {"other CDFVersion fails before any line is read",
         "CDFVersion=8\nAddressLineCount=1\nAddressLine1=Q99\n", KT_ERR_FMT_OUT_OF_DATE, false},
    };
    CountryData *cd = Make(FmtCountry("CDFVersion=7\n"));
    for (const BuildCase &c : cases) {
        SCOPED_TRACE(c.name);
        FormatSpec *spec = nullptr;
        EXPECT_EQ(TryLayout(cd, FmtSection(c.keys), &spec), c.status) << ErrorTexts();
        EXPECT_EQ(spec != nullptr, c.built);
    }
}

// The list is matched without regard to case, as gbr accepts the GBR data. A country that is not
// listed is no error: the call returns KT_OK without a layout.
TEST_F(FmtSpecCreate, CountryBaseListsTheDataIdsALayoutAppliesTo) {
    const std::string section = FmtSection("CountryBase=gbr,IRL\nAddressLineCount=2\n");
    CountryData *gbr = Make(FmtCountry());
    CountryData *aus = nullptr;
    std::string text = FmtCountry();
    text.replace(text.find("[GBR]"), 5, "[AUS]");
    ASSERT_EQ(Try(text, &aus, 0, "AUS"), KT_OK) << ErrorTexts();
    FormatSpec *spec = nullptr;
    EXPECT_EQ(TryLayout(gbr, section, &spec), KT_OK);
    EXPECT_NE(spec, nullptr);
    // The pointer still holds the GBR layout here, so the null check below also shows that the
    // call clears its output.
    EXPECT_EQ(TryLayout(aus, section, &spec), KT_OK);
    EXPECT_EQ(spec, nullptr);
}

// The line count exists only under the UK prefix and the line itself only under the plain key, so
// both lookups must work in one build. The ini starts with an empty prefix and a mode of its own,
// which the build has to put back before it returns, or later reads from the same ini would behave
// differently.
TEST_F(FmtSpecCreate, KeyPrefixAndModeAreRestored) {
    CountryData *cd = Make(FmtCountry());
    kt::test::IniText ini(FmtSection("UKAddressLineCount=2\nAddressLine1=S11\n"));
    KTIniModeEx(ini.get(), KT_INI_NO_DEFAULT);
    FormatSpec *spec = nullptr;
    ASSERT_EQ(KTFormat_CreateSpecEx(&spec, cd, ini.get(), "Layout", "UK"), KT_OK);
    ASSERT_NE(Keep(spec), nullptr);
    EXPECT_EQ(KTFormat_GetLineCount(spec), 2u);
    EXPECT_TRUE(KTFormat_IsFixedElement(spec, 3, 0, 0, 0));   // the plain key, through mode bit 4
    EXPECT_EQ(ini.get()->dwMode, KT_INI_NO_DEFAULT);
    EXPECT_STREQ(ini.get()->sKeyPrefix, "");
}

TEST_F(FmtSpecCreate, ExcludeItemKeepsExplicitElementsAndRemovesAdjacentCopies) {
    CountryData *cd = Make(FmtCountry("", "P11 S11 L21 L21 C11"));
    const std::string lines = "AddressLineCount=4\nAddressLine1=S11\nAddressLine2=\nAddressLine3=C11\n"
                              "AddressLine4=L21\n";
    FormatSpec *plain = Layout(cd, FmtSection(lines));
    FormatSpec *excluded = Layout(cd, FmtSection("ExcludeItem=L21\n" + lines));
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(excluded, nullptr);
    EXPECT_EQ(Elements(plain), "S11@0-0 L21@1-1 L21@1-1 C11@2-2 L21@3-3");
    EXPECT_EQ(Elements(excluded), "S11@0-0 C11@2-2 L21@3-3");
}

// The status of the last item decides the outcome. "L21 Q11" ends in an invalid item and fails,
// while "Q11 L21" builds and still applies the exclusion.
TEST_F(FmtSpecCreate, InvalidExcludeItemFailsWith3703WhenItIsTheLast) {
    CountryData *cd = Make(FmtCountry());
    FormatSpec *spec = nullptr;
    EXPECT_EQ(TryLayout(cd, FmtSection("ExcludeItem=L21 Q11\nAddressLineCount=1\n"), &spec),
              KT_ERR_CDF_ELEMENT_RANGE);
    EXPECT_EQ(spec, nullptr);
    EXPECT_EQ(TryLayout(cd, FmtSection("ExcludeItem=Q11 L21\nAddressLineCount=1\n"), &spec), KT_OK);
    ASSERT_NE(spec, nullptr);
    // With no line named, the whole default order would be placed, L21 included, so its absence
    // proves that the exclusion ran.
    EXPECT_EQ(Find(spec, 6, 1, 0), nullptr);
}

// The own field tells whether S11 carries the flag for separators of its own, as opposed to the
// layout's default.
struct SeparatorCase {
    const char *name;
    const char *keys;
    const char *defaultSeparator;
    const char *before;   // S11's separators
    const char *after;
    bool own;
};

// Braces before any element code give the default, and those after S11 give its own pair, split by
// '^' into before and after: {;^|} puts ';' before and '|' after. Without SeparateElements neither
// the section's value nor the country's is used. A value without a brace, such as x, falls back to
// the country's {/}S11{+}, where the missing '^' leaves the after part empty.
TEST_F(FmtSpecCreate, ElementSeparators) {
    const SeparatorCase cases[] = {
        {"not read without SeparateElements", "ElementSeparator={-}S11{;^|}\n", "", "", "", false},
        {"read with SeparateElements", "SeparateElements=Y\nElementSeparator={-}S11{;^|}\n", "-", ";", "|", true},
        {"the variation's without a brace", "SeparateElements=Y\nElementSeparator=x\n", "/", "+", "", true},
    };
    CountryData *cd = Make(FmtCountry("ElementSeparator={/}S11{+}\n"));
    for (const SeparatorCase &c : cases) {
        SCOPED_TRACE(c.name);
        FormatSpec *spec = Layout(cd, FmtSection(std::string(c.keys) + "AddressLineCount=2\nAddressLine1=S11\n"));
        ASSERT_NE(spec, nullptr);
        EXPECT_STREQ(spec->sDefaultSeparator, c.defaultSeparator);
        EXPECT_EQ(KTFormat_GetDefaultSeparator(spec), c.defaultSeparator[0]);
        const FormatElement *street = Find(spec, 3, 0, 0);
        ASSERT_NE(street, nullptr);
        EXPECT_STREQ(street->sSeparatorBefore, c.before);
        EXPECT_STREQ(street->sSeparatorAfter, c.after);
        EXPECT_EQ((street->qwFlags & KT_FMT_ELEM_OWN_SEPARATORS) != 0, c.own);
    }
    // This layout does not ask for separators, so the string getter returns null, not an empty
    // string, even though the country data defines some.
    FormatSpec *none = Layout(cd, FmtSection("AddressLineCount=1\n"));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(KTFormat_GetDefaultSepString(none), nullptr);
}

TEST_F(FmtSpecCreate, BracketedExtrasOnlyWhereThePostcodeSharesItsLine) {
    CountryData *cd = Make(FmtCountry());
    const char *extras = "ElementExtras=C11{(^)}}S11{@No. ^!}\n";
    FormatSpec *shared = Layout(cd, FmtSection(std::string(extras) + "AddressLineCount=2\nAddressLine1=S11\n"
                                                                    "AddressLine2=L21,C11\n"));
    FormatSpec *alone = Layout(cd, FmtSection(std::string(extras) + "AddressLineCount=3\nAddressLine1=S11\n"
                                                                   "AddressLine2=L21\nAddressLine3=C11\n"));
    ASSERT_NE(shared, nullptr);
    ASSERT_NE(alone, nullptr);
    const FormatElement *c = Find(shared, 4, 0, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->sPrefix, "(");
    EXPECT_STREQ(c->sSuffix, ")");
    c = Find(alone, 4, 0, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->sPrefix, "");
    EXPECT_STREQ(c->sSuffix, "");
    const FormatElement *s = Find(alone, 3, 0, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->dwSkipCount, 1u);
    EXPECT_STREQ(s->sPrefix, "No. ");
    EXPECT_STREQ(s->sSuffix, "!");
}

// For C11 the part before '^' is the terminator used when something follows, and the part after it
// the plain one, so {,^!} gives ',' and '!'. TerminateLines switches the feature on: without it
// even the country's ';' is ignored, and with it that ';' serves a section that has no
// LineTerminator.
TEST_F(FmtSpecCreate, LineTerminators) {
    CountryData *cd = Make(FmtCountry("LineTerminator={;}\n"));
    const char *lines = "AddressLineCount=2\nAddressLine1=S11\nAddressLine2=C11\n";
    FormatSpec *off = Layout(cd, FmtSection(std::string("LineTerminator={.}C11{,^!}\n") + lines));
    FormatSpec *own = Layout(cd, FmtSection(std::string("TerminateLines=Y\nLineTerminator={.}C11{,^!}\n") + lines));
    FormatSpec *variation = Layout(cd, FmtSection(std::string("TerminateLines=Y\n") + lines));
    ASSERT_NE(off, nullptr);
    ASSERT_NE(own, nullptr);
    ASSERT_NE(variation, nullptr);
    EXPECT_EQ(KTFormat_GetDefaultTerminator(off), '\0');
    EXPECT_EQ(KTFormat_GetDefaultTerminator(own), '.');
    const FormatElement *c = Find(own, 4, 0, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->sTerminatorIfFollowed, ",");
    EXPECT_STREQ(c->sTerminator, "!");
    EXPECT_NE(c->qwFlags & KT_FMT_ELEM_OWN_TERMINATOR, 0u);
    EXPECT_EQ(KTFormat_GetDefaultTerminator(variation), ';');
}

TEST_F(FmtSpecCreate, LineLabelOutOfRangeLeavesTheBufferUntouched) {
    CountryData *cd = Make(FmtCountry());
    FormatSpec *spec = Layout(cd, FmtSection("Comment=Two lines\nAddressLineCount=2\nAddressLine1=S11\n"));
    ASSERT_NE(spec, nullptr);
    char buffer[32] = "untouched";
    uint32_t type = 77;
    EXPECT_EQ(KTFormat_GetLineLabel(spec, 2, buffer, sizeof buffer, &type), KT_ERR_FMT_LINE_RANGE);
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(type, 77u);
    EXPECT_EQ(KTFormat_GetLineLabelTag(spec, 2, buffer, sizeof buffer), KT_ERR_FMT_LINE_RANGE);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(KTFormat_GetComment(spec, buffer, sizeof buffer), KT_OK);
    EXPECT_STREQ(buffer, "Two lines");
}

// S1 names a level without an item and still marks S11 for abbreviation. The conditional format
// name is stored in upper case, so abc reads back as ABC.
TEST_F(FmtSpecCreate, SettingsSwitchesAndFixedElements) {
    CountryData *cd = Make(FmtCountry());
    FormatSpec *spec = Layout(cd, FmtSection("CapitaliseUnused=Y\nAbbreviateItem=S1 C11\nCapitaliseItem=L21\n"
                                             "AfnorCompliantLineWidth=32\nLocalCountryName=UK\n"
                                             "ConditionalFormat=abc\nAddressLineCount=3\nAddressLine1=S11\n"
                                             "AddressLine2=\nAddressLine3=C11\n"));
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(KTFormat_UnusedIsCapitalised(spec), 1);
    EXPECT_EQ(KTFormat_GetAfnorLineWidth(spec), 32u);
    EXPECT_STREQ(spec->sLocalCountryName, "UK");
    EXPECT_STREQ(spec->psConditionalFormat, "ABC");
    EXPECT_NE(Find(spec, 3, 0, 0)->qwFlags & KT_FMT_ELEM_ABBREVIATE, 0u);
    EXPECT_NE(Find(spec, 4, 0, 0)->qwFlags & KT_FMT_ELEM_ABBREVIATE, 0u);
    EXPECT_NE(Find(spec, 6, 1, 0)->qwFlags & KT_FMT_ELEM_CAPITALISE, 0u);
    char cached[64];
    // The country data hands back the AbbreviateItem text as the section wrote it, so building a
    // layout also leaves values behind in the country data.
    KTCDF_GetCachedValues(cd, 0, nullptr, 0, nullptr, 0, cached, sizeof cached);
    EXPECT_STREQ(cached, "S1 C11");
    // This clears the flag on the spec itself, so it must come after the checks that expect the
    // flag.
    EXPECT_EQ(KTFormat_RemoveAbbreviations(spec), KT_OK);
    EXPECT_EQ(Find(spec, 3, 0, 0)->qwFlags & KT_FMT_ELEM_ABBREVIATE, 0u);
    // No special abbreviation rules in this country.
    EXPECT_EQ(KTFormat_EnableSpecialAbbrevs(spec), 0);
    EXPECT_EQ(KTFormat_DisableSpecialAbbrevs(spec), 0);

    uint32_t object = 0, level = 0, item = 0;
    int flag = 0;
    ASSERT_EQ(KTFormat_GetFixedElement(spec, 0, &object, &level, &item), KT_OK);
    EXPECT_EQ(object, 3u);
    ASSERT_EQ(KTFormat_GetFixedElement(spec, 1, &object, &level, &item), KT_OK);
    EXPECT_EQ(object, 6u);   // L21, filled in over line 1 only
    EXPECT_EQ(level, 1u);
    EXPECT_EQ(KTFormat_IsFixedElement(spec, 6, 1, 0, 1), 0);   // confined, but not named
    ASSERT_EQ(KTFormat_GetFixedElement(spec, 5, &object, &level, &item), KT_OK);
    EXPECT_EQ(object, KT_CDF_NONE);
    EXPECT_EQ(KTFormat_HasFixedElement(spec, 2, &flag), KT_OK);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(KTFormat_LineHasElement(spec, 1, &flag), KT_OK);
    EXPECT_EQ(flag, 1);
}

// Elements, their texts and the comment are separate copies, so their pointers must differ. The
// lists have to outlive whichever spec is deleted first, and each pass reads one from the survivor
// before deleting that too.
TEST_F(FmtSpecCreate, CloneAndSourceDeleteInEitherOrder) {
    CountryData *cd = Make(FmtCountry("Abbreviations=S11,D,Road,Rd\n"));
    const std::string section = FmtSection("Comment=c\nCharacterSubstitutions=a-ae\nAbbreviations=S11,D,Street,St\n"
                                           "AddressLineCount=2\nAddressLine1=\"Attn\",S11\n");
    for (int sourceFirst = 0; sourceFirst < 2; ++sourceFirst) {
        SCOPED_TRACE(sourceFirst);
        FormatSpec *source = Layout(cd, section);
        ASSERT_NE(source, nullptr);
        // The loop deletes both specs itself; leaving the source with the fixture would have it
        // deleted twice.
        Forget(source);
        FormatSpec *clone = nullptr;
        ASSERT_EQ(KTFormat_CloneSpecEx(&clone, source, cd), KT_OK);
        ASSERT_NE(clone, nullptr);
        EXPECT_NE(clone->ptElements, source->ptElements);
        EXPECT_NE(clone->ptElements[0].psText, source->ptElements[0].psText);
        EXPECT_STREQ(clone->ptElements[0].psText, "Attn");
        EXPECT_NE(clone->psComment, source->psComment);
        if (sourceFirst != 0) {
            KTFormat_DeleteSpec(source);
            uint64_t entries = 0;
            ASSERT_EQ(KTListEntries(clone->hCharSubstitutions, &entries), KT_OK);   // still valid
            EXPECT_EQ(entries, 1u);
            EXPECT_EQ(KTFormat_DeleteSpec(clone), nullptr);
        } else {
            KTFormat_DeleteSpec(clone);
            uint64_t entries = 0;
            ASSERT_EQ(KTListEntries(source->hAbbreviations, &entries), KT_OK);
            // The count is 1 although the country data and the section each define an abbreviation
            // for S11.
            EXPECT_EQ(entries, 1u);
            KTFormat_DeleteSpec(source);
        }
    }
    // Any non-null value will do here: it is never dereferenced and only shows that a failed clone
    // resets the output to null.
    FormatSpec *out = reinterpret_cast<FormatSpec *>(this);
    EXPECT_EQ(KTFormat_CloneSpecEx(&out, nullptr, cd), KT_ERR_NO_MEMORY);
    EXPECT_EQ(out, nullptr);
    // Deleting null is allowed and returns null, as deleting a real spec does.
    EXPECT_EQ(KTFormat_DeleteSpec(nullptr), nullptr);
}

TEST_F(FmtSpecCreate, EmptySectionReadsTheCountryDataItself) {
    kt::test::IniText cdf(FmtCountry("AddressLine1=S11\n"));
    CountryData *cd = CreateLoaded(cdf, "GBR");
    ASSERT_NE(cd, nullptr);
    FormatSpec *spec = nullptr;
    ASSERT_EQ(KTFormat_CreateSpecEx(&spec, cd, cdf.get(), "", ""), KT_OK) << ErrorTexts();
    ASSERT_NE(Keep(spec), nullptr);
    EXPECT_EQ(KTFormat_GetLineCount(spec), 2u);
    EXPECT_EQ(Elements(spec), "S11@0-0 L21@1-1 C11@1-1");
}

}  // namespace
