// The accessors of the scoring settings: word lists, element lists,
// equivalence rules, private alias flags, values, element and rule arrays
// and their setters, AFNOR commune short forms, and the element exclusions
// applied to addresses and layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/countrydata/scoring/cdf_scoring_fixture.h"
#include "countrydata/settings/cdf_batch_specials.h"
#include "countrydata/words/cdf_words.h"
#include "kt_format.h"
#include "kt_status_countrydata.h"
#include "kt_status_kernel.h"
#include "support/writers/lld_builder.h"

namespace cdf_scoring_access_test {

using kt::test::CdfScoringTest;
using kt::test::ScoringElementText;

// Loads scoring settings from short country data texts and checks what the accessors return, what
// the setters change and how the exclusions alter layouts and addresses. Loaded makes the handle
// and then runs the loading steps on it; the tests read the result back through the KTCDF calls,
// often into variables preset to a marker such as 9 or 77, so that an output left alone can be
// told from one written. Ini() gives the text of the latest Handle call, so a test that makes
// another handle also changes the data its later loader calls read. LayoutFixture supplies the
// layouts for the exclusion tests.
class CdfScoringAccess : public CdfScoringTest {
protected:
    // A handle with every scoring step loaded from the text.
    CountryData *Loaded(const std::string &text) {
        CountryData *cd = Handle(text);
        if (cd == nullptr) return nullptr;
        // EXPECT is used because gtest's ASSERT macros return without a value and so cannot stand
        // in a function that returns a handle. A failed step is therefore reported, and the
        // remaining steps still run.
        EXPECT_EQ(kt::cdf::LoadScanSettings(cd, Ini(), ""), KT_OK);
        EXPECT_EQ(kt::cdf::LoadDontScoreSettings(cd, Ini(), ""), KT_OK);
        EXPECT_EQ(kt::cdf::LoadRecognitionSettings(cd, Ini(), ""), KT_OK);
        EXPECT_EQ(kt::cdf::LoadFrenchWordLists(cd, Ini(), ""), KT_OK);
        EXPECT_EQ(kt::cdf::LoadScoreListSettings(cd, Ini(), ""), KT_OK);
        EXPECT_EQ(kt::cdf::CreatePrivateAliasAllowed(cd, Ini(), ""), KT_OK);
        EXPECT_EQ(kt::cdf::CreateExactSmallStrings(cd, Ini(), ""), KT_OK);
        EXPECT_EQ(kt::cdf::CreatePreferredScrOdr(cd, Ini(), ""), KT_OK);
        EXPECT_EQ(kt::cdf::CreateBatchSpecifics(cd, Ini(), ""), KT_OK);
        return cd;
    }
};

TEST_F(CdfScoringAccess, PastTheEndOfListsAndRecords) {
    // Each setting holds a single entry, so index 1 is the first one past the end. The accessors
    // differ in how they answer it: some return an error, others KT_OK with the outputs left
    // alone, so a caller has to check the count or preset its outputs.
    CountryData *cd = Loaded(
        "NonDepartementWords=CEDEX\nDontScore=S11\nPremiseRetentionCount=1\nPremiseRetention1=PAT:9\n"
        "ScoreWeighting=S11:1(2)\nScoreCombinedTags=S11:S12\nScorePreferredOrder=S11,L11\n");
    ASSERT_NE(cd, nullptr);
    uint64_t count = 0;
    // Direct word list: -1040 and an empty text.
    ASSERT_EQ(KTCDF_NonDeptWordCount(cd, &count), KT_OK);
    ASSERT_EQ(count, 1u);
    char text[256] = "keep";
    EXPECT_EQ(KTCDF_GetNonDeptWord(cd, count, text), KT_ERR_INDEX_PAST_END);
    EXPECT_STREQ(text, "");
    // Element list: -1040 and the element untouched.
    OLT e{9, 9, 9};
    EXPECT_EQ(KTCDF_GetDontScore(cd, 1, &e), KT_ERR_INDEX_PAST_END);
    EXPECT_EQ(e.wObjectCode, 9u);
    OLT f{9, 9, 9};
    EXPECT_EQ(KTCDF_PreferredScoreOrder(cd, 1, &e, &f), KT_ERR_INDEX_PAST_END);
    // Premise retention: -1001 with its text.
    char p[8], o[8], c[8];
    uint32_t split = 9;
    int32_t left = 9;
    EXPECT_EQ(KTCDF_GetPremiseRetention(cd, 1, p, sizeof p, o, sizeof o, &split, c, sizeof c, &left, &e),
              KT_ERR_NO_MEMORY);
    EXPECT_NE(kt::test::ScoringNewestError().find("Unable to lock premise retention list"), std::string::npos);
    // Index 0 on the same list succeeds, so the failure above comes from the index. PAT:9 is
    // returned without its prefix, as 9.
    EXPECT_EQ(KTCDF_GetPremiseRetention(cd, 0, p, sizeof p, o, sizeof o, &split, c, sizeof c, &left, &e), KT_OK);
    EXPECT_STREQ(p, "9");
    // Weights and tags: 0 with the outputs untouched.
    std::strcpy(text, "keep");
    uint32_t items = 9;
    int32_t weight = 9;
    // One buffer can serve for both texts here, because neither may be written.
    EXPECT_EQ(KTCDF_GetScoreWeight(cd, 1, text, sizeof text, text, sizeof text, &items, &weight), KT_OK);
    EXPECT_STREQ(text, "keep");
    EXPECT_EQ(items, 9u);
    uint64_t sources = 9;
    EXPECT_EQ(KTCDF_GetScoreCombTagsTarget(cd, 1, text, sizeof text, &sources), KT_OK);
    // The target index 0 is valid this time; it is the source index 1 that lies past S12, the only
    // source.
    EXPECT_EQ(KTCDF_GetScoreCombTagsSource(cd, 0, 1, text, sizeof text), KT_OK);
    EXPECT_STREQ(text, "keep");
    EXPECT_EQ(sources, 9u);
}

TEST_F(CdfScoringAccess, ListSettersAndResets) {
    CountryData *cd = Loaded("ScoreAbbreviations=P11\nKeywordsToExpand=ST\n");
    ASSERT_NE(cd, nullptr);
    uint64_t count = 0;
    // The add stops at the first unknown object; elements before it stay.
    EXPECT_EQ(KTCDF_AddScoreAbbrev(cd, "S11,Q11,L11"), KT_ERR_CDF_SPECIAL_ABBREV);
    EXPECT_NE(kt::test::ScoringNewestError().find("CDF: Abbreviated score list invalid"), std::string::npos);
    KTCDF_ScoreAbbrevCount(cd, &count);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(KTCDF_AddScoreSkipWord(cd, "Z11"), KT_ERR_CDF_SPECIAL_ABBREV);
    EXPECT_NE(kt::test::ScoringNewestError().find("CDF: Score skip item is invalid"), std::string::npos);
    EXPECT_EQ(KTCDF_RestScoreAbbrev(cd), KT_OK);
    KTCDF_ScoreAbbrevCount(cd, &count);
    EXPECT_EQ(count, 0u);
    // Adds keep 255 characters, so the 256-byte gets always hold them.
    const std::string longText(300, 'A');
    EXPECT_EQ(KTCDF_AddKeywordToExpand(cd, longText.c_str()), KT_OK);
    char text[256];
    // Index 0 is ST from the data, so the long word is at index 1. Of its 300 characters 255 are
    // kept, which with the terminator fill the 256 bytes exactly.
    EXPECT_EQ(KTCDF_GetKeywordToExpand(cd, 1, text), KT_OK);
    EXPECT_EQ(std::strlen(text), 255u);
    EXPECT_EQ(KTCDF_KeywordsToExpandReset(cd), KT_OK);
    KTCDF_KeywordsToExpandCount(cd, &count);
    EXPECT_EQ(count, 0u);
    // Object order: the setter empties the list first.
    EXPECT_EQ(KTCDF_SetScoreObjectOrder(cd, "L,P"), KT_OK);
    // A setter that appended would give 3 here: L, P and S.
    EXPECT_EQ(KTCDF_SetScoreObjectOrder(cd, "S"), KT_OK);
    KTCDF_ScoreObjectOrderCount(cd, &count);
    EXPECT_EQ(count, 1u);
    // An empty text is valid and simply leaves the list empty.
    EXPECT_EQ(KTCDF_SetScoreObjectOrder(cd, ""), KT_OK);
    KTCDF_ScoreObjectOrderCount(cd, &count);
    EXPECT_EQ(count, 0u);
    // Private aliases.
    EXPECT_EQ(KTCDF_AddScorePrivateAlias(cd, "S11:4", 1), KT_OK);
    EXPECT_EQ(KTCDF_AddScorePrivateAlias(cd, "L11", 0), KT_OK);
    int32_t flags = 77;
    const OLT street{3, 0, 0};
    const OLT place{6, 0, 0};
    // The place is only in list 0, so asking list 1 returns KT_OK and leaves 77 in place. The
    // status does not tell whether an entry was found; only a preset value does.
    EXPECT_EQ(KTCDF_ScorePrivateAliasFlags(cd, 1, &place, &flags), KT_OK);
    EXPECT_EQ(flags, 77);
    EXPECT_EQ(KTCDF_ScorePrivateAliasFlags(cd, 1, &street, &flags), KT_OK);
    EXPECT_EQ(flags, 4);
    // Here the place is found, and its 0 replaces the 4 left by the street.
    EXPECT_EQ(KTCDF_ScorePrivateAliasFlags(cd, 0, &place, &flags), KT_OK);
    EXPECT_EQ(flags, 0);
    // Resetting list 1 must leave the place in list 0, hence the two counts below.
    EXPECT_EQ(KTCDF_ResetScorePrivAlias(cd, 1), KT_OK);
    KTCDF_ScorePrivateAliasCount(cd, 1, &count);
    EXPECT_EQ(count, 0u);
    KTCDF_ScorePrivateAliasCount(cd, 0, &count);
    EXPECT_EQ(count, 1u);
}

TEST_F(CdfScoringAccess, EquivalenceRules) {
    CountryData *cd = Loaded(
        "EquivalenceRuleCount=3\nEquivalenceRule1=OLT\n+S11,1\nEquivalenceRule2=OLT\n+L11,2\n+L21,3\n"
        "EquivalenceRule3=OLT_EXCLUSIVE\n+P11,4\n"
        "[Client]\nEquivRule2=OLT\n+O11,-5\n");
    ASSERT_NE(cd, nullptr);
    uint64_t count = 0;
    KTCDF_GetEquivRuleCount(cd, &count);
    EXPECT_EQ(count, 3u);
    KTCDFEquivEntry entry{};
    // Rules and entries count from 0 here but the keys count from 1: rule 1 is EquivalenceRule2,
    // and its entry 1 is the second continuation line, L21,3. The first line of a key gives the
    // kind, not an entry.
    EXPECT_EQ(KTCDF_GetEquivRule(cd, 1, 1, &entry), KT_OK);
    EXPECT_EQ(ScoringElementText(entry.tElement), "L21");
    EXPECT_EQ(entry.iValue, 3);
    // Lowering the count empties the slots above it but keeps the count.
    EXPECT_EQ(KTCDF_SetEquivRuleCount(cd, 1), KT_OK);
    KTCDF_GetEquivRuleCount(cd, &count);
    EXPECT_EQ(count, 3u);
    // These are the slots at and above the new count of 1. Their info call still succeeds, with no
    // entries and kind 0, while reading an entry fails. A caller that loops up to the rule count
    // therefore has to look at the entry count of each rule.
    for (uint32_t rule : {1u, 2u}) {
        uint64_t entries = 9;
        uint32_t kind = 9;
        EXPECT_EQ(KTCDF_GetEquivRuleInfo(cd, rule, &entries, &kind), KT_OK);
        EXPECT_EQ(entries, 0u);
        EXPECT_EQ(kind, 0u);
        EXPECT_EQ(KTCDF_GetEquivRule(cd, rule, 0, &entry), KT_ERR_NO_MEMORY);
        EXPECT_NE(kt::test::ScoringNewestError().find("CDF: Unable to obtain equiv rule"), std::string::npos);
    }
    // A slot behind an emptied one cannot be set; the emptied one can.
    EXPECT_EQ(KTCDF_SetEquivRule(cd, 2, "OLT", Ini(), "Client"), KT_ERR_CDF_SPECIAL_ABBREV);
    char value[16];
    // EquivRule2 is read from the Client section, not from the section the rules were first loaded
    // from. Slot 1, emptied above, then takes its O11,-5 in place of the old L11 and L21 entries.
    ASSERT_EQ(KTCDF_GetCDFStr(cd, Ini(), "Client", "EquivRule2", "", value, sizeof value, 0), 1);
    EXPECT_EQ(KTCDF_SetEquivRule(cd, 1, value, Ini(), "Client"), KT_OK);
    EXPECT_EQ(KTCDF_GetEquivRule(cd, 1, 0, &entry), KT_OK);
    EXPECT_EQ(ScoringElementText(entry.tElement), "O11");
    EXPECT_EQ(entry.iValue, -5);
    // A slot far beyond the count of three is refused with the same code as the slot behind the
    // emptied one.
    EXPECT_EQ(KTCDF_SetEquivRule(cd, 16, "OLT", Ini(), "Client"), KT_ERR_CDF_SPECIAL_ABBREV);
}

TEST_F(CdfScoringAccess, ValuesAndArrays) {
    CountryData *cd = Loaded(
        "NameToleranceLevels=R,2\n+S,3\n+E,4\nSieveScoreGeneric=Y\nPostcodeScanAllTokensExact=Y\n"
        "ScoreStrictSubitemAlias=S11,L11\nScoreSortReverse=S11,L21\nScoreRestrictPos=S11,L21,Left,Yes,No,-3\n"
        "UnusedTextInsertion=S11,L21,P11,1,2\nRetainUnused=L,S11,1,2,L21,-9000000000\nScanStopwords=S11,3,DE\n"
        "ScoreStrictSingleEquivs=P11,5\nConflictOverrides=H:S11,L21\n");
    ASSERT_NE(cd, nullptr);
    struct {
        const char *text;
        int32_t value;
    } tolerance[] = {{"E", 4}, {"Standard", 3}, {"R", 2}, {"e", 0}, {"12", 12}};
    // Standard matches S by its first letter, the lower-case e matches nothing and gives 0, and 12
    // is taken as the number itself. The preset -1 shows that the 0 was really written.
    for (const auto &t : tolerance) {
        int32_t value = -1;
        EXPECT_EQ(KTCDF_GetNameTolerance(cd, t.text, &value), KT_OK);
        EXPECT_EQ(value, t.value) << t.text;
    }
    EXPECT_EQ(KTCDF_GetSieveGenericScore(cd), 1u);
    KTCDF_SetSieveGenericScore(cd, 0);
    EXPECT_EQ(KTCDF_GetSieveGenericScore(cd), 0u);
    uint32_t scanAll = 0;
    EXPECT_EQ(KTCDF_GetPostcodeScanAllTokens(cd, &scanAll), KT_OK);
    EXPECT_EQ(scanAll, 1u);
    KTCDF_SetScoreCombinedBitmap(cd, 0x48);
    uint64_t bits = 0;
    EXPECT_EQ(KTCDF_GetScoreCombinedBitmap(cd, &bits), KT_OK);
    EXPECT_EQ(bits, 0x48u);

    // Element array setters.
    EXPECT_EQ(KTCDF_StrictSubAliasCount(cd), 2u);
    EXPECT_EQ(KTCDF_SetStrictSubAlias(cd, ""), KT_OK);
    EXPECT_EQ(KTCDF_StrictSubAliasCount(cd), 0u);
    // Q11 ends the list silently: the call returns KT_OK with only P11 stored, and S11 after it is
    // lost. KTCDF_AddScoreAbbrev reports an error for the same kind of text, so here the count is
    // the way to notice it.
    EXPECT_EQ(KTCDF_SetDontMaskList(cd, "P11,Q11,S11"), KT_OK);
    EXPECT_EQ(KTCDF_DontMaskCount(cd), 1u);
    OLT a{}, b{}, c{};
    KTCDF_GetDontMask(cd, 0, &a);
    EXPECT_EQ(ScoringElementText(a), "P11");

    // Rule arrays.
    ASSERT_EQ(KTCDF_ScoreSortReverseCount(cd), 1u);
    KTCDF_ScoreSortReverse(cd, 0, &a, &b);
    EXPECT_EQ(ScoringElementText(a) + ScoringElementText(b), "S11L21");
    uint32_t side = 9, first = 9, second = 9;
    int32_t number = 0;
    ASSERT_EQ(KTCDF_ScoreRestrictCount(cd), 1u);
    KTCDF_GetScoreRestrict(cd, 0, &a, &b, &side, &first, &second, &number);
    // Three outputs in one number: Left gives 1, Yes 1 and No 0, so 1 * 100 + 1 * 10 + 0 = 110. An
    // output left at its preset 9 would change the sum.
    EXPECT_EQ(side * 100 + first * 10 + second, 110u);
    EXPECT_EQ(number, -3);
    // The second switch and the number may be left out of a rule.
    EXPECT_EQ(KTCDF_AddScoreRestrict(cd, "S11,L21,Right,No"), KT_OK);
    EXPECT_EQ(KTCDF_ScoreRestrictCount(cd), 2u);
    KTCDF_ResetScoreRestrict(cd);
    EXPECT_EQ(KTCDF_ScoreRestrictCount(cd), 0u);
    EXPECT_EQ(KTCDF_AddScoreRestrictOrder(cd, "L11,S11"), KT_OK);
    uint32_t code = 0;
    // Only the object code is kept for this order: S11 at index 1 reads back as 3.
    KTCDF_GetScoreRestrictOrder(cd, 1, &code);
    EXPECT_EQ(code, 3u);
    EXPECT_EQ(KTCDF_AddScoreRestrictOrder(cd, "L11,X"), KT_OK);  // X alone is the country object
    // The failed add also empties the list, so nothing remains of the elements stored by the
    // earlier calls. The next add gives the reset something to remove.
    EXPECT_EQ(KTCDF_AddScoreRestrictOrder(cd, "L11,Q"), KT_ERR_NO_MEMORY);
    EXPECT_EQ(KTCDF_ScoreRestrictOrderCount(cd), 0u);
    EXPECT_EQ(KTCDF_AddScoreRestrictOrder(cd, "L11"), KT_OK);
    KTCDF_ResetScoreRestrictOrder(cd);
    EXPECT_EQ(KTCDF_ScoreRestrictOrderCount(cd), 0u);
    int32_t n1 = 0, n2 = 0;
    ASSERT_EQ(KTCDF_UnusedTextInsertCount(cd), 1u);
    KTCDF_GetUnusedTextInsert(cd, 0, &a, &b, &c, &n1, &n2);
    EXPECT_EQ(ScoringElementText(c) + std::to_string(n1) + std::to_string(n2), "P1112");
    int32_t rside = 0;
    int64_t third = 0;
    ASSERT_EQ(KTCDF_UnusedRetainCount(cd), 1u);
    KTCDF_GetUnusedRetainRule(cd, 0, &rside, &a, &b, &n1, &n2, &c, &third);
    // The leading L of the rule is returned as side -1.
    EXPECT_EQ(rside, -1);
    EXPECT_EQ(ScoringElementText(b) + ScoringElementText(c), "S11L21");
    // The number lies below the 32-bit range, so a narrower type anywhere on its way would change
    // it.
    EXPECT_EQ(third, -9000000000LL);
    // Three bytes are just enough for DE and its terminator.
    char word[3];
    ASSERT_EQ(KTCDF_ScanStopwordsCount(cd), 1u);
    KTCDF_GetScanStopword(cd, 0, &a, &n1, word, sizeof word);
    EXPECT_STREQ(word, "DE");
    EXPECT_EQ(n1, 3);
    uint32_t flag = 0;
    ASSERT_EQ(KTCDF_ConflictOverrideCount(cd), 1u);
    KTCDF_GetConflictOverride(cd, 0, &flag, &a, &b);
    // The H before the colon sets the flag to 1.
    EXPECT_EQ(flag, 1u);
    ASSERT_EQ(KTCDF_ScoreSingleEquivsCount(cd), 1u);
    EXPECT_EQ(KTCDF_AddScoreSingleEquivs(cd, "L21"), KT_OK);
    EXPECT_EQ(KTCDF_AddScoreSingleEquivs(cd, ",1"), KT_ERR_CDF_SPECIAL_ABBREV);
    KTCDF_GetScoreSingleEquivs(cd, 1, &a, &n1);
    // L21 was added without a number and stores 0, so the text is L21 followed by 0. It is still
    // at index 1, behind P11 from the data, so the refused ,1 added nothing in front of it.
    EXPECT_EQ(ScoringElementText(a) + std::to_string(n1), "L210");
    KTCDF_ResetScoreSingleEquivs(cd);
    EXPECT_EQ(KTCDF_ScoreSingleEquivsCount(cd), 0u);
}

TEST_F(CdfScoringAccess, AfnorCommunes) {
    CountryData *cd = Handle("Afnor32Communes=SAINT REMY EN BOUZEMONT,ST REMY EN BOUZEMONT\n+A,B\n");
    ASSERT_NE(cd, nullptr);
    // This list is not among the steps of Loaded, so the test takes a plain handle and runs its
    // loader itself.
    ASSERT_EQ(kt::cdf::Afnor32CommuneCreateList(cd, Ini(), ""), KT_OK);
    ASSERT_EQ(KTCDF_GetAfnor32CommuneCount(cd), 2u);
    const char *full = nullptr;
    const char *shortForm = nullptr;
    KTCDF_GetAfnor32Commune(cd, 0, &full, &shortForm);
    EXPECT_STREQ(full, "SAINT REMY EN BOUZEMONT");
    EXPECT_STREQ(shortForm, "ST REMY EN BOUZEMONT");
    EXPECT_EQ(full, cd->tWords.ptCommunes[0].sName);  // the address, not a copy
}

// A layout of the given elements; bExplicit marks those named explicitly.
struct LayoutFixture {
    // Room for six elements; the constructor does not check the length, so a longer list in a test
    // case needs a larger array.
    FormatElement elements[6]{};
    FormatSpec spec{};
    LayoutFixture(std::initializer_list<std::pair<OLT, bool>> list) {
        for (const auto &[olt, explicitly] : list) {
            // The element count doubles as the next free index, so it is right as soon as the last
            // element is written.
            FormatElement &e = elements[spec.dwElementCount++];
            e.dwObject = olt.wObjectCode;
            e.dwLevel = olt.wLevel;
            e.dwItem = olt.wTag;
            e.dwSubItem = KT_CDF_NONE;
            e.qwFlags = explicitly ? KT_FMT_ELEM_EXPLICIT : 0;
        }
        // The layout points into its own object. A copied fixture would still refer to the
        // elements of the first one, so the tests build one in place for each case.
        spec.ptElements = elements;
    }
    std::string Text() const {
        std::string out;
        // Reads up to the current count, so after an exclusion the text holds just the elements
        // that remain, in their new positions.
        for (uint32_t i = 0; i < spec.dwElementCount; ++i) {
            out += (i ? " " : "") + ScoringElementText(OLT{elements[i].dwObject, elements[i].dwLevel, elements[i].dwItem});
        }
        return out;
    }
};

// Object code, level and item, the last two counted from 0: L21 is object 6, level 1, item 0. The
// same object codes are the bit numbers in the masks below, so 1u << 3 selects S, 1u << 6 selects
// L and 1u selects P.
constexpr OLT kS11{3, 0, 0};
constexpr OLT kL21{6, 1, 0};
constexpr OLT kP11{0, 0, 0};

TEST_F(CdfScoringAccess, BatchExclusions) {
    CountryData *cd = Loaded("BGXExcludeItem=S,S11\n+ALL,L21\n+P,P11\n");
    ASSERT_NE(cd, nullptr);
    struct {
        uint64_t mask;
        std::initializer_list<std::pair<OLT, bool>> layout;
        const char *after;
    } cases[] = {
        // Placed twice, neither named explicitly: both go.
        {1u << 3, {{kS11, false}, {kP11, false}, {kS11, false}}, "P11"},
        // Named explicitly: the layout is unchanged.
        {1u << 3, {{kS11, true}, {kP11, false}}, "S11 P11"},
        // "ALL" is selected by every mask, 0 too.
        {0, {{kL21, false}, {kS11, false}, {kL21, false}, {kP11, false}}, "S11 P11"},
        {(1u << 3) | 1u, {{kS11, false}, {kP11, false}, {kL21, false}}, ""},
    };
    for (const auto &c : cases) {
        LayoutFixture layout(c.layout);
        EXPECT_EQ(KTCDF_ApplyBatchExclusions(cd, &layout.spec, c.mask), KT_OK);
        EXPECT_EQ(layout.Text(), c.after) << c.mask;
    }
}

TEST_F(CdfScoringAccess, BatchExclusionString) {
    CountryData *cd = Loaded("BGXExcludeItem=S,S11\n+L,L21\n+ALL,P11\n");
    ASSERT_NE(cd, nullptr);
    struct {
        uint64_t mask;
        size_t size;
        const char *text;
    } cases[] = {
        {(1u << 3) | (1u << 6), 64, "S11 L21 P11 "},
        {1u << 6, 64, "L21 P11 "},
        {0, 64, "P11 "},
        {(1u << 3) | (1u << 6), 1, ""},
        {(1u << 3) | (1u << 6), 4, ""},
        {(1u << 3) | (1u << 6), 5, "S11 "},
        {(1u << 3) | (1u << 6), 12, "S11 L21 "},
        {(1u << 3) | (1u << 6), 13, "S11 L21 P11 "},
    };
    for (const auto &c : cases) {
        char buffer[80];
        // The fill makes a write past the given size visible. The buffer is longer than the
        // largest size, 64, so the byte checked at that index is still inside it.
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(KTCDF_GetBatchExclusionString(cd, c.mask, buffer, c.size), KT_OK);
        EXPECT_STREQ(buffer, c.text) << c.size;
        EXPECT_EQ(buffer[c.size], '#') << "written past the size " << c.size;
    }
    // With size 0 there is no room even for the terminator, so nothing may be written.
    char untouched = '#';
    EXPECT_EQ(KTCDF_GetBatchExclusionString(cd, 0, &untouched, 0), KT_OK);
    EXPECT_EQ(untouched, '#');
}

// Counts the tags on all levels of all street objects, so a removal shows no matter which of the
// two streets it took the tag from.
uint32_t StreetTags(const LLD *lld) {
    uint32_t tags = 0;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        if (lld->pptObj[o]->wObjectCode != 3) continue;
        for (uint32_t l = 0; l < lld->pptObj[o]->wLevelCount; ++l) tags += lld->pptObj[o]->pptLevel[l]->wTagCount;
    }
    return tags;
}

TEST_F(CdfScoringAccess, ExclusionsOnAnAddress) {
    CountryData *cd = Loaded("BGXExcludeItem=S,S11\n");
    ASSERT_NE(cd, nullptr);
    struct {
        uint64_t mask;
        std::initializer_list<std::pair<OLT, bool>> layout;
        uint32_t left;
    } cases[] = {
        {1u << 3, {{kS11, false}}, 1},                  // one layout element: one removal
        {1u << 3, {{kS11, false}, {kS11, false}}, 0},   // once per layout element
        {1u << 3, {{kS11, true}, {kP11, false}}, 2},    // named explicitly: kept
        {1u << 6, {{kS11, false}}, 2},                  // not selected
    };
    for (const auto &c : cases) {
        kt::test::LLDBuilder builder("GBR");
        builder.Object(3).Level(0, 500).Tag(0, "HIGH");
        builder.NewObject(3).Level(0, 600).Tag(0, "LOW");  // one removal takes one object's tags
        // The call removes tags from the address itself, so each case builds a new one and first
        // checks that both tags are there.
        kt::test::LLDPtr address = builder.Build();
        ASSERT_EQ(StreetTags(address.get()), 2u);
        LayoutFixture layout(c.layout);
        EXPECT_EQ(KTCDF_ApplyExclusions(cd, &layout.spec, address.get(), c.mask), KT_OK);
        EXPECT_EQ(StreetTags(address.get()), c.left) << c.mask;
        // Only the address changes: the layout keeps its elements, unlike with
        // KTCDF_ApplyBatchExclusions.
        EXPECT_EQ(layout.spec.dwElementCount, c.layout.size());
    }
}

}  // namespace cdf_scoring_access_test

namespace cdf_scoring_access_test {

// The settings loader of the handle runs every scoring step in its order
// when the handle asks for the verification settings.
TEST_F(CdfScoringAccess, LoadedByTheSettingsLoader) {
    // The data is held here and passed on directly. Ini() cannot be used in this test, as it
    // returns the last text given to Handle and there is none.
    kt::test::IniText cdf(
        "[TST]\nCountryName=Testland\nComment=Standard\nDefaultItemOrder=P11 S11 L11\nAddressLineCount=1\n"
        "PremiseLevels=1,1\n+Number\nStreetLevels=1,1\n+Name\nPlaceLevels=1,1\n+Town\nDontScore=S11\n"
        "ScanTextualElements=L21\nPostcodeFormats=1\nPostcodeFormat1=PAT:A9\n"
        "ScoreObjectOrder=S\nEquivalenceRuleCount=1\nEquivalenceRule1=OLT\n+S11,1\nBGXExcludeItem=ALL,P11\n");
    // KT_CDF_CREATE_VERIFY asks for the verification settings, so the counts below are reached
    // without calling the scoring loaders by hand as Loaded does.
    CountryData *cd = Create(cdf, "TST", nullptr, KT_CDF_CREATE_VERIFY);
    ASSERT_NE(cd, nullptr);
    // The batch settings are loaded by a call of their own.
    ASSERT_EQ(kt::cdf::LoadBatchSpecials(cd, cdf.get(), ""), KT_OK);
    uint64_t count = 0;
    KTCDF_DontScoreCount(cd, &count);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(KTCDF_TextualElementCount(cd), 1u);
    KTCDF_GetPostcodeFormatCount(cd, &count);
    EXPECT_EQ(count, 1u);
    KTCDF_GetEquivRuleCount(cd, &count);
    EXPECT_EQ(count, 1u);
    char text[16];
    // Mask 0 selects no object, so P11 can only come from the ALL rule.
    KTCDF_GetBatchExclusionString(cd, 0, text, sizeof text);
    EXPECT_STREQ(text, "P11 ");
}

}  // namespace cdf_scoring_access_test
