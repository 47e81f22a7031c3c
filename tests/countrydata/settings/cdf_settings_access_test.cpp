// The exported accessors of the verification settings: the text lists
// with copy (past the end, cut to the caller's size, adds held to 255
// characters), equivalences, titles, restrictions, single-line elements,
// punctuation substitutes, postcode patterns, values with their setters,
// and the result-rule slots.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kt_cdf_settings.h"
#include "kt_status_kernel.h"
#include "tests/countrydata/settings/cdf_settings_fixture.h"

namespace cdf_settings_access_test {

using Strings = std::vector<std::string>;

// Loaded builds cd_ from the keys a test passes. The tests then go through the exported functions,
// and look into Settings() where they check the stored value directly.
class CdfSettingsAccess : public kt::test::CdfSettingsTest {};

// The four accessors of one text list.
struct TextListAccessors {
    // Used both as the settings key and as the text of the first entry, so an accessor tied to
    // another list's storage returns a visibly wrong word.
    const char *key;
    StatusCode (*count)(CountryData *, uint64_t *);
    StatusCode (*reset)(CountryData *);
    StatusCode (*get)(CountryData *, uint64_t, char *, size_t);
    StatusCode (*add)(CountryData *, const char *);
};

// The four function types differ, so swapping two accessors within a row does not compile. Mixing
// accessors of two lists does compile, and only the checks at run time catch it.
const TextListAccessors kTextLists[] = {
    {"StreetDesc", KTCDF_StreetDescCount, KTCDF_StreetDescReset, KTCDF_GetStreetDesc, KTCDF_AddStreetDesc},
    {"StreetPrep", KTCDF_StreetPrepCount, KTCDF_StreetPrepReset, KTCDF_GetStreetPrep, KTCDF_AddStreetPrep},
    {"CleanStreetResource", KTCDF_CleanStreetResCount, KTCDF_CleanStreetResReset, KTCDF_GetCleanStreetRes,
     KTCDF_AddCleanStreetRes},
    {"Premise", KTCDF_PremiseCount, KTCDF_PremiseReset, KTCDF_GetPremise, KTCDF_AddPremise},
    {"PremiseSuffix", KTCDF_PremiseSuffixCount, KTCDF_PremiseSuffixReset, KTCDF_GetPremiseSuffix,
     KTCDF_AddPremiseSuffix},
    {"SurnamePrefix", KTCDF_SurnamePrefixCount, KTCDF_SurnamePrefixReset, KTCDF_GetSurnamePrefix,
     KTCDF_AddSurnamePrefix},
    {"Postfix", KTCDF_NamePostfixesCount, KTCDF_NamePostfixesReset, KTCDF_GetNamePostfix, KTCDF_AddNamePostfix},
    {"CareOf", KTCDF_CareOfCount, KTCDF_CareOfReset, KTCDF_GetCareOf, KTCDF_AddCareOf},
    {"LieuDitDesc", KTCDF_LieuDitDescCount, KTCDF_LieuDitDescReset, KTCDF_GetLieuDitDesc, KTCDF_AddLieuDitDesc},
    {"IndustrialArea", KTCDF_IndustrialAreaCount, KTCDF_IndustrialAreaReset, KTCDF_GetIndustrialArea,
     KTCDF_AddIndustrialArea},
    {"NonPAFDesc", KTCDF_NonPAFDescCount, KTCDF_NonPAFDescReset, KTCDF_GetNonPAFDesc, KTCDF_AddNonPAFDesc},
    {"Line2SubPremKeywords", KTCDF_Line2SubPremKeywordCount, KTCDF_Line2SubPremKeywordReset,
     KTCDF_GetLine2SubPremKeyword, KTCDF_AddLine2SubPremKeyword},
    {"Line3SubPremKeywords", KTCDF_Line3SubPremKeywordCount, KTCDF_Line3SubPremKeywordReset,
     KTCDF_GetLine3SubPremKeyword, KTCDF_AddLine3SubPremKeyword},
};

TEST_F(CdfSettingsAccess, TextListsEachServeTheirOwnKey) {
    std::string keys;
    // A line starting with + adds an entry to the key above it, so Premise=Premise followed by
    // +STREET6 makes a list of two. All lists are loaded into one country, which lets a mix-up
    // between them show.
    for (const auto &list : kTextLists) keys += std::string(list.key) + "=" + list.key + "\n+STREET6\n";
    ASSERT_NE(Loaded(keys), nullptr);
    const std::string tooLong(300, 'w');
    for (const auto &list : kTextLists) {
        SCOPED_TRACE(list.key);
        // Starts at a value no list has, so a count function that returns KT_OK without writing
        // fails the check for 2.
        uint64_t count = 99;
        ASSERT_EQ(list.count(cd_, &count), KT_OK);
        ASSERT_EQ(count, 2u);
        // Far larger than 255 characters plus the terminator, so the cut seen for the long entry
        // further down comes from the add and not from the get.
        char text[512] = "kept";
        EXPECT_EQ(list.get(cd_, 0, text, sizeof text), KT_OK);
        EXPECT_STREQ(text, list.key);
        // Cut to the caller's size less one.
        EXPECT_EQ(list.get(cd_, 1, text, 4), KT_OK);
        EXPECT_STREQ(text, "STR");
        // Past the end the caller's text stays.
        EXPECT_EQ(list.get(cd_, 2, text, sizeof text), KT_ERR_INDEX_PAST_END);
        EXPECT_STREQ(text, "STR");
        // Adds keep 255 characters, so every entry fits the get's buffer.
        EXPECT_EQ(list.add(cd_, tooLong.c_str()), KT_OK);
        // Index 2 was past the end a moment ago; the added text is appended there, behind the two
        // loaded entries.
        EXPECT_EQ(list.get(cd_, 2, text, sizeof text), KT_OK);
        EXPECT_EQ(std::string(text), std::string(255, 'w'));
        // The reset happens inside the loop, so the count of 2 expected for each later row also
        // shows that emptying the earlier lists left it alone.
        EXPECT_EQ(list.reset(cd_), KT_OK);
        EXPECT_EQ(list.count(cd_, &count), KT_OK);
        EXPECT_EQ(count, 0u);
    }
}

TEST_F(CdfSettingsAccess, ListsThatWereNeverLoaded) {
    // Flags 0x200 alone: the word lists do not exist.
    ASSERT_NE(Loaded("StreetDesc=RD\n", KT_CDF_CREATE_VERIFY_ALT), nullptr);
    // A list that does not exist counts as empty: the 7 must be overwritten with 0, and both the
    // count and the reset report KT_OK.
    uint64_t count = 7;
    EXPECT_EQ(KTCDF_StreetDescCount(cd_, &count), KT_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(KTCDF_StreetDescReset(cd_), KT_OK);
    char text[16] = "kept";
    EXPECT_EQ(KTCDF_GetStreetDesc(cd_, 0, text, sizeof text), KT_ERR_INDEX_PAST_END);
    EXPECT_STREQ(text, "kept");
    // Adding does not create the list. The missing list is reported as KT_ERR_NO_MEMORY, so this
    // status need not mean that memory ran out.
    EXPECT_EQ(KTCDF_AddStreetDesc(cd_, "RD"), KT_ERR_NO_MEMORY);
    // Without a restriction list the answer is KT_OK and an empty text. Once a list is loaded, an
    // unknown head gives KT_ERR_INDEX_PAST_END instead, as RestrictionsByHeadName checks.
    EXPECT_EQ(KTCDF_GetInputRestriction(cd_, "S11", 0, text), KT_OK);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(KTCDF_IsSingleInputLineElement(cd_, "S11"), 0);
}

TEST_F(CdfSettingsAccess, ReadOnlyListsAndEquivalences) {
    ASSERT_NE(Loaded("SecondaryInfo=FLOOR\nGroupInCount=1\nGroupIn1=S11\nSingleInCount=1\nSingleIn1=L11\n"
                     "InputElementRestriction=P11:P11,S11\nEquivalences=ST=SAINT\nNonCertEquivalences=RD=ROAD\n+A=B\n",
                     KT_CDF_CREATE_VERIFY | KT_CDF_CREATE_VERIFY_ALT),
              nullptr);
    // The last row has no key of its own: its P11 is the head of the InputElementRestriction row.
    // P11:P11,S11 is one row, so the count is 1 although two elements follow the colon.
    const struct {
        StatusCode (*count)(CountryData *, uint64_t *);
        StatusCode (*get)(CountryData *, uint64_t, char *, size_t);
        const char *first;
    } lists[] = {
        {KTCDF_SecondaryInfoCount, KTCDF_GetSecondaryInfo, "FLOOR"},
        {KTCDF_GroupInputCount, KTCDF_GetGroupInput, "S11"},
        {KTCDF_SingleInputCount, KTCDF_GetSingleInput, "L11"},
        {KTCDF_SingleSelectElementCount, KTCDF_GetSingleSelectElement, "P11"},
    };
    for (const auto &list : lists) {
        SCOPED_TRACE(list.first);
        uint64_t count = 0;
        EXPECT_EQ(list.count(cd_, &count), KT_OK);
        EXPECT_EQ(count, 1u);
        char text[16] = "";
        EXPECT_EQ(list.get(cd_, 0, text, sizeof text), KT_OK);
        EXPECT_STREQ(text, list.first);
        EXPECT_EQ(list.get(cd_, 1, text, sizeof text), KT_ERR_INDEX_PAST_END);
    }

    // The second argument picks the side: 1 reads Equivalences with its one entry, 0 reads
    // NonCertEquivalences with two.
    uint64_t count = 0;
    EXPECT_EQ(KTCDF_EquivalenceCount(cd_, 1, &count), KT_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(KTCDF_EquivalenceCount(cd_, 0, &count), KT_OK);
    EXPECT_EQ(count, 2u);
    char text[16] = "";
    // The side comes before the index, so this asks for the second NonCert entry; both are plain
    // numbers and the compiler would not notice a swap.
    EXPECT_EQ(KTCDF_GetEquivalence(cd_, 0, 1, text, sizeof text), KT_OK);
    EXPECT_STREQ(text, "A=B");
    EXPECT_EQ(KTCDF_AddEquivalence(cd_, 1, "X=Y"), KT_OK);
    EXPECT_EQ(KTCDF_GetEquivalence(cd_, 1, 1, text, sizeof text), KT_OK);
    EXPECT_STREQ(text, "X=Y");
    // Only side 0 is emptied. Side 1 still has two entries afterwards, the loaded ST=SAINT and the
    // added X=Y.
    EXPECT_EQ(KTCDF_EquivalenceReset(cd_, 0), KT_OK);
    EXPECT_EQ(KTCDF_EquivalenceCount(cd_, 0, &count), KT_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(KTCDF_EquivalenceCount(cd_, 1, &count), KT_OK);
    EXPECT_EQ(count, 2u);
}

TEST_F(CdfSettingsAccess, TitlesTakeAnUpperCaseGenderLetter) {
    // No titles are loaded, so the entries added below have the same indexes as the cases table.
    ASSERT_NE(Loaded(""), nullptr);
    // The gender is the first character after the comma if it is accepted, otherwise A. So Male
    // gives M, while a lower-case f and a missing comma both give A. A text with nothing before
    // the comma still makes an entry, with an empty title.
    const struct {
        const char *text;
        const char *title;
        char gender;
    } cases[] = {
        {"Mrs,F", "Mrs", 'F'}, {"Mrs,f", "Mrs", 'A'}, {"Mrs", "Mrs", 'A'},
        {"Mr,Male", "Mr", 'M'}, {",F", "", 'F'},
    };
    // Three of the cases share the title Mrs, and the count below expects all five entries, so
    // duplicates are kept and the order of adding is preserved.
    for (const auto &c : cases) ASSERT_EQ(KTCDF_AddTitle(cd_, c.text), KT_OK);
    uint64_t count = 0;
    ASSERT_EQ(KTCDF_TitleCount(cd_, &count), KT_OK);
    ASSERT_EQ(count, std::size(cases));
    for (uint64_t i = 0; i < count; ++i) {
        SCOPED_TRACE(cases[i].text);
        char title[8] = "x";
        char gender = '?';
        ASSERT_EQ(KTCDF_GetTitle(cd_, i, title, &gender, sizeof title), KT_OK);
        EXPECT_STREQ(title, cases[i].title);
        EXPECT_EQ(gender, cases[i].gender);
    }
    // Past the end neither output is written, which is why both the title and the gender are given
    // recognisable values first.
    char title[8] = "kept";
    char gender = '?';
    EXPECT_EQ(KTCDF_GetTitle(cd_, count, title, &gender, sizeof title), KT_ERR_INDEX_PAST_END);
    EXPECT_STREQ(title, "kept");
    EXPECT_EQ(gender, '?');
    EXPECT_EQ(KTCDF_TitleReset(cd_), KT_OK);
    EXPECT_EQ(KTCDF_TitleCount(cd_, &count), KT_OK);
    EXPECT_EQ(count, 0u);
}

TEST_F(CdfSettingsAccess, RestrictionsByHeadName) {
    ASSERT_NE(Loaded("InputElementRestriction=Line1:Line1,Line2\nSingleInputLineElement=S11,L11\n"), nullptr);
    // The count covers the names after the colon, so Line1:Line1,Line2 gives 2. Names are compared
    // with case: line1 finds no row, which is a count of 0 with KT_OK and not an error.
    uint64_t count = 9;
    EXPECT_EQ(KTCDF_GetInputRestrictionCount(cd_, "Line1", &count), KT_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(KTCDF_GetInputRestrictionCount(cd_, "line1", &count), KT_OK);
    EXPECT_EQ(count, 0u);
    // KTCDF_GetInputRestriction takes no buffer size, so the caller has to bring room for the
    // whole entry.
    char text[256] = "x";
    EXPECT_EQ(KTCDF_GetInputRestriction(cd_, "Line1", 1, text), KT_OK);
    EXPECT_STREQ(text, "Line2");
    EXPECT_EQ(KTCDF_GetInputRestriction(cd_, "Line1", 2, text), KT_ERR_INDEX_PAST_END);
    // Unlike the getters of the text lists, this one empties the caller's text when the index is
    // past the end.
    EXPECT_STREQ(text, "");
    // Filled again, since the previous call left the text empty and the next check would otherwise
    // pass without a write.
    std::strcpy(text, "x");
    EXPECT_EQ(KTCDF_GetInputRestriction(cd_, "Line9", 0, text), KT_ERR_INDEX_PAST_END);
    EXPECT_STREQ(text, "");
    // A name longer than 255 characters is cut before it is compared.
    EXPECT_EQ(KTCDF_GetInputRestrictionCount(cd_, std::string(400, 'L').c_str(), &count), KT_OK);
    EXPECT_EQ(count, 0u);

    // The result is a plain 1 or 0 and not a status code, and the comparison is case-sensitive
    // here too.
    EXPECT_EQ(KTCDF_IsSingleInputLineElement(cd_, "L11"), 1);
    EXPECT_EQ(KTCDF_IsSingleInputLineElement(cd_, "l11"), 0);
    EXPECT_EQ(KTCDF_IsSingleInputLineElement(cd_, "P11"), 0);
}

TEST_F(CdfSettingsAccess, SubstitutesAndPostcodePatterns) {
    ASSERT_NE(Loaded("RetainPunctuation=-\nPostcodeRegex=[0-9]{5}\n+OLT:C11\n"), nullptr);
    // Only the low byte of the character counts: 0x100 + '&' is stored as '&'. The 19-character
    // text is cut to 15, which drops the last AND and the space before it.
    EXPECT_EQ(KTCDF_AddSubstitute(cd_, 0x100 + '&', "AND AND AND AND AND"), KT_OK);
    EXPECT_EQ(KTCDF_AddSubstitute(cd_, '-', "HYPHEN"), KT_OK);  // already present: not added
    HLIST list = Settings().hRetainPunctuation;
    uint64_t count = 0;
    KTListEntries(list, &count);
    ASSERT_EQ(count, 2u);
    kt::cdf::PunctuationSubstitute entry{};
    ASSERT_EQ(KTListGet(list, 0, &entry), KT_OK);
    // The & was added last but stands at index 0, ahead of the loaded hyphen, so a position in
    // this list does not tell the order of adding.
    EXPECT_EQ(entry.byCharacter, '&');
    EXPECT_STREQ(entry.sText, "AND AND AND AND");  // 15 characters
    ASSERT_EQ(KTListGet(list, 1, &entry), KT_OK);
    // The loaded hyphen keeps itself as its text. The later add with HYPHEN returned KT_OK without
    // replacing it.
    EXPECT_STREQ(entry.sText, "-");

    ASSERT_EQ(KTCDF_YGrepRegexCount(cd_, &count), KT_OK);
    ASSERT_EQ(count, 1u);
    // Room for five characters and the terminator, so [0-9]{5} is cut to [0-9]. The pattern and
    // the element have separate sizes.
    char pattern[6] = "";
    char element[8] = "";
    EXPECT_EQ(KTCDF_GetYGrepRegex(cd_, 0, pattern, sizeof pattern, element, sizeof element), KT_OK);
    EXPECT_STREQ(pattern, "[0-9]");
    EXPECT_STREQ(element, "C11");
    // This getter answers an index past the end with KT_ERR_NO_MEMORY and an entry in the error
    // log, where the text lists return KT_ERR_INDEX_PAST_END. The caller's pattern stays as it
    // was.
    EXPECT_EQ(KTCDF_GetYGrepRegex(cd_, 1, pattern, sizeof pattern, element, sizeof element), KT_ERR_NO_MEMORY);
    EXPECT_STREQ(pattern, "[0-9]");
    EXPECT_NE(Errors().find("CDF: Unable to lock YGrep list"), std::string::npos) << Errors();
}

TEST_F(CdfSettingsAccess, ValuesAndTheirSetters) {
    ASSERT_NE(Loaded("NumberAssociation=F\nStreetAssociation=P\nNonCertifiedMode=1\nSuppressCloseMatches=5\n"
                     "MorvanePostcodeAsPlace=1\nAllowInputRangeRetention=1\nPostcodeScanning=1\n"
                     "PostcodeFindMultiples=1\nGenericMismatchLevel=0x100000000\nRemovePunctuation=1\n"
                     "ScoreUnfiltered=1\n"),
              nullptr);
    // The getters return codes, not the letters from the settings: F for the number association
    // and P for the street association both read back as 2.
    EXPECT_EQ(KTCDF_GetNumberAssociation(cd_), 2u);
    EXPECT_EQ(KTCDF_GetStreetAssociation(cd_), 2u);
    EXPECT_EQ(KTCDF_NonCertifiedMode(cd_), 1u);
    EXPECT_EQ(KTCDF_GetMorvanePostcodeAsPlace(cd_), 1u);
    EXPECT_EQ(KTCDF_AllowInputRangeRetention(cd_), 1u);
    EXPECT_EQ(KTCDF_GetRemovePunctuation(cd_), 1u);
    EXPECT_EQ(KTCDF_GetScoreUnfiltered(cd_), 1u);
    // The loaded text has no key for this one, so 3 is the default.
    EXPECT_EQ(KTCDF_SmallStringLength(cd_), 3u);
    uint32_t value = 0;
    EXPECT_EQ(KTCDF_GetPostcodeScanning(cd_, &value), KT_OK);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(KTCDF_GetPostcodeFindMultiples(cd_, &value), KT_OK);
    EXPECT_EQ(value, 1u);
    uint64_t level = 0;
    EXPECT_EQ(KTCDF_GetGenMismatchLevel(cd_, &level), KT_OK);
    // The value is 2 to the power of 32, one more than 32 bits can hold; a level passed through a
    // 32-bit variable would come back as 0.
    EXPECT_EQ(level, 0x100000000u);

    // The close-match forms: each getter reads what its own setter stored.
    const struct {
        int64_t (*get)(CountryData *);
        void (*set)(CountryData *, int64_t);
        int64_t loaded;
    } supp[] = {
        {KTCDF_GetCloseSupp, KTCDF_SetCloseSupp, 5},
        {KTCDF_GetExtCloseSupp, KTCDF_SetExtCloseSupp, 0},
        {KTCDF_GetExt2CloseSupp, KTCDF_SetExt2CloseSupp, 0},
        {KTCDF_GetPremPartCloseSupp, KTCDF_SetPremPartCloseSupp, 5},
        {KTCDF_GetStreetPartCloseSupp, KTCDF_SetStreetPartCloseSupp, 5},
        {KTCDF_GetPlacePartCloseSupp, KTCDF_SetPlacePartCloseSupp, 5},
    };
    for (size_t i = 0; i < std::size(supp); ++i) {
        EXPECT_EQ(supp[i].get(cd_), supp[i].loaded) << i;
        supp[i].set(cd_, 100 + static_cast<int64_t>(i));
    }
    // A separate loop on purpose: all six setters have run with different values, 100 to 105, so
    // one that wrote into another's field shows up. Reading back right after each set would hide
    // that.
    for (size_t i = 0; i < std::size(supp); ++i) EXPECT_EQ(supp[i].get(cd_), 100 + static_cast<int64_t>(i)) << i;

    const struct {
        uint32_t (*get)(CountryData *);
        void (*set)(CountryData *, uint32_t);
    } switches[] = {
        {KTCDF_SmallStringLength, KTCDF_SetSmallStringLength},
        {KTCDF_GetScoreUnfiltered, KTCDF_SetScoreUnfiltered},
        {KTCDF_GetRemovePunctuation, KTCDF_SetRemovePunctuation},
    };
    // The value 42 comes back unchanged, so the setters store the number as given and do not
    // reduce it to 0 or 1.
    for (const auto &s : switches) {
        s.set(cd_, 42);
        EXPECT_EQ(s.get(cd_), 42u);
    }
    // These getters deliver the value through a pointer and return a status; the ones in the next
    // table return nothing at all. The different signatures are why the pairs need separate
    // tables.
    const struct {
        StatusCode (*get)(CountryData *, uint32_t *);
        void (*set)(CountryData *, uint32_t);
    } written[] = {
        {KTCDF_GetAllowNullMatches, KTCDF_SetAllowNullMatches},
        {KTCDF_GetForcePartialEval, KTCDF_SetForcePartialEval},
    };
    for (const auto &s : written) {
        s.set(cd_, 7);
        EXPECT_EQ(s.get(cd_, &value), KT_OK);
        EXPECT_EQ(value, 7u);
    }
    const struct {
        void (*get)(CountryData *, uint32_t *);
        void (*set)(CountryData *, uint32_t);
    } thresholds[] = {
        {KTCDF_GetTownCheckedThreshold, KTCDF_SetTownCheckedThreshold},
        {KTCDF_GetMinStreetScoreClose, KTCDF_SetMinStreetScoreClose},
        {KTCDF_GetMinStreetScoreExact, KTCDF_SetMinStreetScoreExact},
    };
    for (const auto &t : thresholds) {
        // Set to 1 before each read, because the getter returns no status and an unwritten value
        // would otherwise pass as the expected 0.
        value = 1;
        t.get(cd_, &value);
        EXPECT_EQ(value, 0u);  // not an FRX country
        t.set(cd_, 61);
        t.get(cd_, &value);
        EXPECT_EQ(value, 61u);
    }

    // The certified flag picks the side of the Morvane setters.
    KTCDF_SetMorvaneThreshold(cd_, 0, 321);
    // The flag need not be 1: with 5 the value lands on the certified side. The flag comes before
    // the value, so here 5 is the flag and 1 is what gets stored.
    KTCDF_SetMorvaneConsiderAll(cd_, 5, 1);
    KTCDF_SetMorvaneMinProcess(cd_, 0, 9);
    EXPECT_EQ(Settings().aiMorvaneThreshold[kt::cdf::kSideNonCertified], 321);
    // Still the default of 500, since no threshold key was loaded and the setter call with flag 0
    // changed only the other side.
    EXPECT_EQ(Settings().aiMorvaneThreshold[kt::cdf::kSideCertified], 500);
    EXPECT_EQ(Settings().abMorvaneConsiderAll[kt::cdf::kSideCertified], 1u);
    EXPECT_EQ(Settings().adwMorvaneMinProcess[kt::cdf::kSideNonCertified], 9u);
    KTCDF_SetPlaceScan(cd_, 0);
    KTCDF_SetTokenScore(cd_, 0);
    EXPECT_EQ(Settings().dwPlaceScan + Settings().dwTokenScore, 0u);

    char text[16] = "";
    // Eight characters go in and seven come back: the exclamation mark is lost although the buffer
    // has room for it, so the limit lies in the stored text. The call with size 3 then shows the
    // getter's own cut to two characters.
    KTCDF_SetScoreSkipChars(cd_, "-/.,;:'!");
    KTCDF_GetScoreSkipChars(cd_, text, sizeof text);
    EXPECT_STREQ(text, "-/.,;:'");
    KTCDF_GetScoreSkipChars(cd_, text, 3);
    EXPECT_STREQ(text, "-/");
}

TEST_F(CdfSettingsAccess, ResultRuleSlots) {
    ASSERT_NE(Loaded("Essential=S11+L11\n"), nullptr);
    char text[32] = "kept";
    // An unset slot is written out as an empty text, so the caller's earlier content does not
    // survive as it does with the text lists.
    KTCDF_GetPriorityRule(cd_, kt::cdf::kRuleFlagClose, text, sizeof text);
    EXPECT_STREQ(text, "");
    // A size of 5 leaves room for four characters, and S11+L11 is cut to S11+ in the middle of the
    // rule.
    KTCDF_GetPriorityRule(cd_, kt::cdf::kRuleEssential, text, 5);
    EXPECT_STREQ(text, "S11+");
    // The setter takes the text before the slot, the getter the slot before the text. This call
    // fills a slot that was empty until now.
    EXPECT_EQ(KTCDF_SetPriorities(cd_, "C11", kt::cdf::kRuleFlagClose), KT_OK);
    KTCDF_GetPriorityRule(cd_, kt::cdf::kRuleFlagClose, text, sizeof text);
    EXPECT_STREQ(text, "C11");
    // Replacing with a longer text.
    EXPECT_EQ(KTCDF_SetPriorities(cd_, "S11+L11+C11+P11", kt::cdf::kRuleEssential), KT_OK);
    // The stored rule grows from 7 to 15 characters, so the slot must not be limited to the length
    // of the text it was loaded with.
    KTCDF_GetPriorityRule(cd_, kt::cdf::kRuleEssential, text, sizeof text);
    EXPECT_STREQ(text, "S11+L11+C11+P11");
    // A slot past the 21 is refused, and reads as empty.
    EXPECT_EQ(KTCDF_SetPriorities(cd_, "X", kt::cdf::kPriorityRuleSlotCount), KT_ERR_INDEX_PAST_END);
    std::strcpy(text, "kept");
    // The getter returns nothing, so a caller cannot tell a slot out of range from one without a
    // rule; both give an empty text.
    KTCDF_GetPriorityRule(cd_, 1000, text, sizeof text);
    EXPECT_STREQ(text, "");
}

}  // namespace cdf_settings_access_test
