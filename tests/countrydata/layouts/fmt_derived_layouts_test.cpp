// Single-line and pick-list layouts derived from a variation's templates:
// which elements each shows, the widths of their lines, the move of the
// postcode to the end, what they share with the template and what they
// own, and the countries and variations that have no templates.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "countrydata/model/cdf_model.h"
#include "countrydata/cdf_record.h"
#include "countrydata/layouts/fmt_spec.h"
#include "tests/countrydata/layouts/fmt_derived_fixture.h"
#include "kt_format.h"
#include "kt_memory.h"
#include "kt_overlay.h"
#include "kt_status_countrydata.h"

namespace {

using kt::test::DerivedCountry;
using kt::test::ShownElements;
using kt::test::SpecHolder;
using namespace kt::test::cdf_objects;

// The fixture adds nothing to CdfModelTest. Tests keep their layouts in a SpecHolder because a
// derived layout points into its country's template and so has to be deleted before the country
// data.
class FmtDerivedLayouts : public kt::test::CdfModelTest {};

TEST_F(FmtDerivedLayouts, SingleLineModesShowTheirElements) {
    // Mode 0 marks O, P and S by itself, mode 2 adds L, mode 3 marks everything, and mode 1 leaves
    // only the forced objects. So ForceInPicklist=C in mode 0 keeps O11, P11 and S11 marked and
    // adds C11 and C21, while ForceInPicklist=L in mode 1 replaces the default forced objects and
    // marks L11 and L21 alone. Only C11 moves: the template order O11 P11 S11 C11 C21 L11 L21
    // becomes O11 P11 S11 C21 L11 L21 C11.
    const struct {
        const char *keys;
        uint32_t mode;
        const char *shown;
    } cases[] = {
        // The forced objects are P, B and O unless ForceInPicklist says
        // otherwise; the postcode C11 always ends the layout.
        {"", 0, "O11+ P11+ S11+ C21 L11 L21 C11"},
        {"", 1, "O11+ P11+ S11 C21 L11 L21 C11"},
        {"", 2, "O11+ P11+ S11+ C21 L11+ L21+ C11"},
        {"", 3, "O11+ P11+ S11+ C21+ L11+ L21+ C11+"},
        {"ForceInPicklist=C\n", 0, "O11+ P11+ S11+ C21+ L11 L21 C11+"},
        {"ForceInPicklist=L\n", 1, "O11 P11 S11 C21 L11+ L21+ C11"},
        {"ForceInPicklist=-\n", 1, "O11 P11 S11 C21 L11 L21 C11"},   // prints nothing
        {"", 7, "O11+ P11+ S11 C21 L11 L21 C11"},                     // no such mode: the forced only
    };
    for (const auto &c : cases) {
        CountryData *cd = Make(DerivedCountry(c.keys));
        ASSERT_NE(cd, nullptr) << ErrorTexts();
        SpecHolder layout;
        ASSERT_EQ(KTFormat_CreateSingleLine(layout.out(), cd, 160, 0, c.mode), KT_OK) << ErrorTexts();
        ASSERT_NE(layout.spec, nullptr);
        EXPECT_EQ(ShownElements(layout.spec), c.shown) << c.keys << " mode " << c.mode;
        EXPECT_EQ(layout.spec->bSingleLine, 1u);
        EXPECT_EQ(layout.spec->dwSingleLineMode, c.mode);
    }
}

TEST_F(FmtDerivedLayouts, EveryLineTakesTheGivenWidthAndLosesItsLabel) {
    CountryData *cd = Make(DerivedCountry(""));
    ASSERT_NE(cd, nullptr) << ErrorTexts();
    // The template is checked before and after the layouts are made, because a derived layout that
    // wrote through to the template's lines would change every layout made from it later.
    const FormatSpec *partial = cd->atVariations[0].ptPartialTemplate;
    ASSERT_NE(partial, nullptr);
    ASSERT_EQ(partial->dwLineCount, 4u);
    // The 40 comes from W40 in AddressLine2. It is the width that the derived layouts below have
    // to replace.
    EXPECT_EQ(partial->ptLines[1].dwWidth, 40u);
    EXPECT_STREQ(partial->ptLines[0].sLabel, "Company");

    for (uint32_t width : {160u, 20u}) {
        SpecHolder layout;
        ASSERT_EQ(KTFormat_CreateSingleLine(layout.out(), cd, width, 0, 3), KT_OK);
        // Moving C11 to the end changes the order of the elements but not the number of lines.
        ASSERT_EQ(KTFormat_GetLineCount(layout.spec), 4u);
        for (uint32_t line = 0; line < 4; ++line) {
            const FormatLine &l = layout.spec->ptLines[line];
            EXPECT_EQ(l.dwWidth, width) << line;
            EXPECT_EQ(l.dwNominalWidth, width) << line;
            EXPECT_STREQ(l.sLabel, "") << line;
            EXPECT_EQ(l.dwType, 0u);
            EXPECT_EQ(l.qwFlags, 0u);
        }
    }
    EXPECT_EQ(partial->ptLines[1].dwWidth, 40u);   // the template keeps its widths and labels
    EXPECT_STREQ(partial->ptLines[0].sLabel, "Company");
}

TEST_F(FmtDerivedLayouts, PicklistShowsWhatIsNotHidden) {
    // C21 stands before C11 here, so the rule that C21 brings C11 with it is also tried when the
    // element it depends on comes later in the array.
    const std::string postcodeFirst =
        "AddressLineCount=4\nAddressLine1=O11\nAddressLine2=P11,S11\nAddressLine3=C21,C11\nAddressLine4=L11,L21\n";
    // The postcode already fills the last line here, so asking for the postcode last has to leave
    // C11 ahead of C21 instead of moving it behind.
    const std::string postcodeLast =
        "AddressLineCount=4\nAddressLine1=O11\nAddressLine2=P11,S11\nAddressLine3=L11,L21\nAddressLine4=C11,C21\n";
    // A hidden entry does not always win. P11 stays because P is a forced object, and C11 stays as
    // long as C21 is shown; hiding both postcode levels removes both, while hiding C21 alone
    // leaves C11. L21 goes as mergeable only when the country names mergeable levels and the
    // caller asks for them to be hidden; either one without the other changes nothing.
    const struct {
        const char *name;
        std::string keys, lines;
        // The triples lie flat in one list and count from 0, while printed specifiers count from
        // 1: {kStreet, 0, 0, kPlace, 1, 0} is two entries, S11 and L21.
        std::vector<uint32_t> hidden;   // object, level, item
        int hideMergeable, postcodeLast;
        const char *shown;
    } cases[] = {
        {"nothing hidden", "", "", {}, 0, 0, "O11+ P11+ S11+ C11+ C21+ L11+ L21+"},
        {"hidden list", "", "", {kStreet, 0, 0, kPlace, 1, 0}, 0, 0, "O11+ P11+ S11 C11+ C21+ L11+ L21"},
        {"forced object stays", "", "", {kPremise, 0, 0}, 0, 0, "O11+ P11+ S11+ C11+ C21+ L11+ L21+"},
        {"C21 shows C11 before it", "", "", {kPostcode, 0, 0}, 0, 0, "O11+ P11+ S11+ C11+ C21+ L11+ L21+"},
        {"C21 shows C11 after it", "", postcodeFirst, {kPostcode, 0, 0}, 0, 0,
         "O11+ P11+ S11+ C21+ C11+ L11+ L21+"},
        {"C21 hidden too", "", postcodeFirst, {kPostcode, 0, 0, kPostcode, 1, 0}, 0, 0,
         "O11+ P11+ S11+ C21 C11 L11+ L21+"},
        {"C21 hidden alone", "", "", {kPostcode, 1, 0}, 0, 0, "O11+ P11+ S11+ C11+ C21 L11+ L21+"},
        {"mergeable places hidden", "MergeablePlaceLevels=1\n", "", {}, 1, 0, "O11+ P11+ S11+ C11+ C21+ L11+ L21"},
        {"mergeable places kept", "MergeablePlaceLevels=1\n", "", {}, 0, 0, "O11+ P11+ S11+ C11+ C21+ L11+ L21+"},
        {"no mergeable levels", "", "", {}, 1, 0, "O11+ P11+ S11+ C11+ C21+ L11+ L21+"},
        {"postcode last moves one", "", "", {}, 0, 1, "O11+ P11+ S11+ C21+ L11+ L21+ C11+"},
        {"postcode already last", "", postcodeLast, {}, 0, 1, "O11+ P11+ S11+ L11+ L21+ C11+ C21+"},
    };
    for (const auto &c : cases) {
        CountryData *cd = Make(DerivedCountry(c.keys, c.lines));
        ASSERT_NE(cd, nullptr) << c.name << ErrorTexts();
        SpecHolder layout;
        // The call takes the number of triples, not of values, so six values are passed as 2. An
        // empty list goes in as a count of 0 with a null pointer.
        ASSERT_EQ(KTFormat_CreatePicklistSpec(layout.out(), cd, 80, 0, static_cast<uint32_t>(c.hidden.size() / 3),
                                              c.hidden.empty() ? nullptr : c.hidden.data(), c.hideMergeable,
                                              c.postcodeLast),
                  KT_OK)
            << c.name << ErrorTexts();
        ASSERT_NE(layout.spec, nullptr);
        EXPECT_EQ(ShownElements(layout.spec), c.shown) << c.name;
        EXPECT_EQ(layout.spec->bSingleLine, 1u);
        EXPECT_EQ(layout.spec->dwSingleLineMode, 0u);
        EXPECT_EQ(layout.spec->ptLines[0].dwWidth, 80u);
    }
}

TEST_F(FmtDerivedLayouts, EachKindStartsFromItsOwnTemplate) {
    // The Picklist keys give the pick-list template a line of its own.
    CountryData *cd = Make(DerivedCountry("PicklistAddressLine1=S11\n"));
    ASSERT_NE(cd, nullptr) << ErrorTexts();
    SpecHolder single, picklist;
    ASSERT_EQ(KTFormat_CreateSingleLine(single.out(), cd, 60, 0, 3), KT_OK);
    ASSERT_EQ(KTFormat_CreatePicklistSpec(picklist.out(), cd, 60, 0, 0, nullptr, 0, 0), KT_OK);
    EXPECT_EQ(ShownElements(single.spec), "O11+ P11+ S11+ C21+ L11+ L21+ C11+");
    EXPECT_EQ(ShownElements(picklist.spec), "S11+ P11+ S11+ C11+ C21+ L11+ L21+");
}

TEST_F(FmtDerivedLayouts, ADerivedLayoutOwnsItsCopiesAndSharesTheRest) {
    CountryData *cd = Make(DerivedCountry("", "AddressLineCount=2\nAddressLine1=\"Attn\",O11\nAddressLine2=S11,C11\n"));
    ASSERT_NE(cd, nullptr) << ErrorTexts();
    FormatSpec *partial = cd->atVariations[0].ptPartialTemplate;
    ASSERT_NE(partial, nullptr);
    // The quoted text counts as an element of its own, which puts O11 at index 1.
    ASSERT_EQ(partial->dwElementCount, 4u) << kt::test::ShownElements(partial);   // "Attn" O11 S11 C11
    ASSERT_NE(partial->ptElements[0].psText, nullptr);
    // The flag is set on the template by hand so that the check below can tell a derived layout
    // that clears it from one that merely never had it.
    partial->ptElements[1].qwFlags |= KT_FMT_ELEM_ABBREVIATE;

    // If deleting the first layout also freed the shared text, the second round would start from a
    // damaged template.
    for (int round = 0; round < 2; ++round) {   // a second layout after the first is deleted
        SpecHolder layout;
        ASSERT_EQ(KTFormat_CreateSingleLine(layout.out(), cd, 60, 0, 3), KT_OK);
        const FormatSpec *spec = layout.spec;
        EXPECT_EQ(spec->bDerived, 1u);
        EXPECT_EQ(spec->bOwnsSharedParts, 0u);
        EXPECT_EQ(spec->ptCountry, cd);
        EXPECT_EQ(spec->pvOverlayHandle, nullptr);
        // Deriving a layout marks and reorders elements and rewrites line widths, so both arrays
        // have to be copies; the texts are not changed and can stay shared.
        EXPECT_NE(spec->ptElements, partial->ptElements);
        EXPECT_NE(spec->ptLines, partial->ptLines);
        EXPECT_EQ(spec->ptElements[0].psText, partial->ptElements[0].psText);   // shared
        EXPECT_EQ(spec->psConditionalFormat, partial->psConditionalFormat);
        EXPECT_EQ(spec->ptElements[1].qwFlags & KT_FMT_ELEM_ABBREVIATE, 0u);
    }
    // The template is whole after its derived layouts are gone.
    EXPECT_STREQ(partial->ptElements[0].psText, "Attn");
    EXPECT_NE(partial->ptElements[1].qwFlags & KT_FMT_ELEM_ABBREVIATE, 0u);
    EXPECT_EQ(partial->ptElements[1].qwFlags & KT_FMT_ELEM_SINGLE_LINE, 0u);
    EXPECT_EQ(partial->bSingleLine, 0u);
}

TEST_F(FmtDerivedLayouts, ADerivedLayoutOwnsItsOverlaySetCodes) {
    CountryData *cd = Make(DerivedCountry(""));
    ASSERT_NE(cd, nullptr) << ErrorTexts();
    // The Overlay sets arrive after the variation loaded: the "Partial"
    // template is built again, with a line that prints an Overlay item.
    char code[] = "E", name[] = "Easting", empty[] = "", setCode[] = "GRID", setName[] = "Grid reference";
    OverlayFieldInfo fields[] = {{code, name, 8, 0x1, empty, 0}};
    OverlaySetInfo sets[1] = {};
    sets[0] = {setCode, setName, 1, fields, 0, 0, nullptr, nullptr, 0, nullptr, 0, nullptr};
    ASSERT_EQ(kt::cdf::StoreOverlaySets(cd, sets, 1), KT_OK);
    kt::test::IniText text(DerivedCountry("", "AddressLineCount=1\nAddressLine1=S11,GRID.E\n"));
    // The reference lets the rebuilt template take the place of the old one inside the country,
    // where the KTFormat_Create calls look for it.
    kt::cdf::Variation &variation = cd->atVariations[0];
    variation.ptPartialTemplate = KTFormat_DeleteSpec(variation.ptPartialTemplate);
    // The prefix and mode stay set on the text object, so the mode is saved here and both are put
    // back after the template is built. The text holds only plain AddressLine keys, which is why
    // KT_INI_PLAIN_KEY is added to the mode while the "Partial" prefix is in force.
    const uint32_t mode = text.get()->dwMode;
    KTIniKeyPrefixEx(text.get(), "Partial");
    KTIniModeEx(text.get(), mode | KT_INI_PLAIN_KEY);
    ASSERT_EQ(kt::cdf::CreateSingleLineTemplate(cd, text.get(), &variation.ptPartialTemplate), KT_OK) << ErrorTexts();
    KTIniKeyPrefixEx(text.get(), nullptr);
    KTIniModeEx(text.get(), mode);
    const FormatSpec *partial = variation.ptPartialTemplate;
    ASSERT_EQ(partial->dwOverlaySetCount, 1u);
    ASSERT_EQ(partial->dwOverlayItemCount, 1u);

    SpecHolder layout;
    ASSERT_EQ(KTFormat_CreateSingleLine(layout.out(), cd, 60, 0, 3), KT_OK);
    FormatSpec *spec = layout.spec;
    // GRID.E, the field E of the set GRID, prints as D11 in the specifier list, and mode 3 marks
    // it like the address elements.
    EXPECT_EQ(ShownElements(spec), "S11+ D11+");
    ASSERT_EQ(spec->dwOverlaySetCount, 1u);
    EXPECT_NE(spec->ppsOverlaySets, partial->ppsOverlaySets);
    // Both the array and the code strings in it must be copies: with a copied array of shared
    // strings, freeing a code through the layout would leave the template with a dangling pointer.
    EXPECT_NE(spec->ppsOverlaySets[0], partial->ppsOverlaySets[0]);
    EXPECT_STREQ(spec->ppsOverlaySets[0], "GRID");
    EXPECT_EQ(spec->ptOverlayItems, partial->ptOverlayItems);   // shared, freed with the template
    EXPECT_EQ(spec->pvOverlayHandle, nullptr);

    // Formatting drops the codes of sets that fail from the layout's own
    // array; the template keeps its codes.
    KTFreeFixed(spec->ppsOverlaySets[0]);
    // The count drops along with the freed code, so that deleting the layout does not reach the
    // same string again.
    spec->dwOverlaySetCount = 0;
    // SpecHolder deletes whatever it still holds at the end of the scope, so the pointer has to be
    // replaced once the layout is deleted here.
    layout.spec = KTFormat_DeleteSpec(layout.spec);
    EXPECT_STREQ(partial->ppsOverlaySets[0], "GRID");
    EXPECT_STREQ(partial->ptOverlayItems[0].sToken, "GRID.E");
}

TEST_F(FmtDerivedLayouts, DerivedLayoutsOfALaterVariationUseItsTemplates) {
    // The second section becomes variation 1. Its single line L11, C11 differs from the four
    // default lines, so a layout built from the wrong variation shows up in both the elements and
    // the line count.
    CountryData *cd = Make(DerivedCountry("") + "[GBR1]\nComment=Second\nAddressLineCount=1\nAddressLine1=L11,C11\n");
    ASSERT_NE(cd, nullptr) << ErrorTexts();
    int variations = 0;
    KTCDF_GetVariations(cd, &variations);
    ASSERT_EQ(variations, 2);
    SpecHolder single, picklist;
    ASSERT_EQ(KTFormat_CreateSingleLine(single.out(), cd, 60, 1, 3), KT_OK) << ErrorTexts();
    ASSERT_EQ(KTFormat_CreatePicklistSpec(picklist.out(), cd, 60, 1, 0, nullptr, 0, 0), KT_OK) << ErrorTexts();
    EXPECT_EQ(ShownElements(single.spec), "L11+ C11+");
    EXPECT_EQ(ShownElements(picklist.spec), "L11+ C11+");
    EXPECT_EQ(single.spec->dwVariation, 1u);
    EXPECT_EQ(picklist.spec->dwVariation, 1u);
    EXPECT_EQ(KTFormat_GetLineCount(single.spec), 1u);
}

TEST_F(FmtDerivedLayouts, NoTemplateGivesNoSpec) {
    CountryData *generic = nullptr;
    ASSERT_EQ(Try("", &generic, 0, ""), KT_OK);   // the generic model has no templates
    ASSERT_NE(generic, nullptr);
    CountryData *loaded = Make(DerivedCountry(""));
    ASSERT_NE(loaded, nullptr) << ErrorTexts();
    const struct {
        CountryData *cd;
        // The generic country fails even for variation 0. The loaded one has only variation 0, so
        // 1 is the first index past it and 0xffffffff the largest that the parameter can hold.
        uint32_t variation;
    } cases[] = {{generic, 0}, {loaded, 1}, {loaded, 9}, {loaded, 10}, {loaded, 0xffffffffu}};
    // A non-null address that no call should return: a spec left untouched on failure would still
    // point here, and a caller that deletes its spec afterwards would then free something it does
    // not own.
    FormatSpec sentinel{};
    for (const auto &c : cases) {
        FormatSpec *spec = &sentinel;   // overwritten with NULL
        EXPECT_EQ(KTFormat_CreateSingleLine(&spec, c.cd, 60, c.variation, 3), KT_ERR_FMT_NO_SPEC);
        EXPECT_EQ(spec, nullptr);
        // The first call has already set the pointer to NULL, so it is set again to make the
        // second check mean something.
        spec = &sentinel;
        const uint32_t hidden[3] = {kStreet, 0, 0};
        EXPECT_EQ(KTFormat_CreatePicklistSpec(&spec, c.cd, 60, c.variation, 1, hidden, 1, 1), KT_ERR_FMT_NO_SPEC);
        EXPECT_EQ(spec, nullptr);
    }
}

TEST_F(FmtDerivedLayouts, ObjectMarksOnAnyLayout) {
    CountryData *cd = Make(DerivedCountry(""));
    ASSERT_NE(cd, nullptr) << ErrorTexts();
    SpecHolder layout;
    ASSERT_EQ(KTFormat_CreateSingleLine(layout.out(), cd, 60, 0, 0), KT_OK);
    // Marks go by object, not by element: one call marks both L11 and L21. The layout starts in
    // mode 0 with only O11, P11 and S11 marked.
    EXPECT_EQ(KTFormat_AddObjTypeToSpec(layout.spec, kPlace), 1);
    EXPECT_EQ(ShownElements(layout.spec), "O11+ P11+ S11+ C21 L11+ L21+ C11");
    // The result is 7 here, where one element loses its mark, and again below, where two do. It
    // matches the seven elements of the layout, not the number of marks cleared.
    EXPECT_EQ(KTFormat_RemoveObjTypeFromSpec(layout.spec, kStreet), 7u);
    EXPECT_EQ(ShownElements(layout.spec), "O11+ P11+ S11 C21 L11+ L21+ C11");
    EXPECT_EQ(KTFormat_AddObjTypeToSpec(layout.spec, kCountry), 1);   // no such element: nothing changes
    EXPECT_EQ(ShownElements(layout.spec), "O11+ P11+ S11 C21 L11+ L21+ C11");

    FormatSpec *partial = cd->atVariations[0].ptPartialTemplate;   // a template is a layout too
    EXPECT_EQ(KTFormat_AddObjTypeToSpec(partial, kPostcode), 1);
    EXPECT_EQ(ShownElements(partial), "O11 P11 S11 C11+ C21+ L11 L21");
    EXPECT_EQ(KTFormat_RemoveObjTypeFromSpec(partial, kPostcode), 7u);
    EXPECT_EQ(ShownElements(partial), "O11 P11 S11 C11 C21 L11 L21");
}

}  // namespace
