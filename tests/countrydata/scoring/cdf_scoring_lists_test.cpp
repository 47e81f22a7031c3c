// The scoring element lists, word lists and cache options: the scan and
// "don't score" settings, the French word lists, the score lists and
// values, private aliases and orders, and their accessors.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "tests/countrydata/scoring/cdf_scoring_fixture.h"
#include "kt_status_countrydata.h"
#include "kt_status_kernel.h"

namespace cdf_scoring_lists_test {

using kt::test::CdfScoringTest;
using kt::test::ScoringElementText;

// It adds nothing to the base fixture and serves to group these tests. Tests that load settings
// call Handle(text) first and then pass Ini() to a loader, so keep that order when adding one.
class CdfScoringLists : public CdfScoringTest {};

using CountFn = StatusCode (*)(CountryData *, uint64_t *);
using GetFn = StatusCode (*)(CountryData *, uint64_t, OLT *);

// Works for any list whose count and get functions share these two signatures. The elements come
// out in index order with one space between them and none at the end, so S11 and L21 give "S11
// L21" and an empty list gives an empty text.
std::string ElementList(CountryData *cd, CountFn count, GetFn get) {
    // The status of the count call is not looked at. Starting from 0 means that a count left
    // unwritten ends the loop at once and shows up as an empty text.
    uint64_t n = 0;
    count(cd, &n);
    std::string out;
    for (uint64_t i = 0; i < n; ++i) {
        // A fresh zeroed element on each pass keeps a failed get from repeating the element before
        // it.
        OLT e{};
        // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and
        // so cannot be used in a function that returns a string.
        EXPECT_EQ(get(cd, i, &e), KT_OK);
        out += (i ? " " : "") + ScoringElementText(e);
    }
    return out;
}

// The getter type is spelled out because it writes characters instead of an element. Entries are
// joined with "|" since a word entry may itself contain spaces, as "de la" does.
std::string WordList(CountryData *cd, CountFn count, StatusCode (*get)(CountryData *, uint64_t, char *)) {
    uint64_t n = 0;
    count(cd, &n);
    std::string out;
    for (uint64_t i = 0; i < n; ++i) {
        // The getter is told no size, so an entry read through this helper has to fit in 256
        // characters with its terminator.
        char text[256];
        EXPECT_EQ(get(cd, i, text), KT_OK);
        // The conversion to std::string is needed: two plain character pointers cannot be joined
        // with +.
        out += (i ? "|" : "") + std::string(text);
    }
    return out;
}

// Dumps one of the two alias lists, chosen by certified (1 or 0). The element is fetched by index,
// then its flags are looked up by that element, so both accessors have to agree for "S11=3 L21=0"
// to come out.
std::string Aliases(CountryData *cd, int certified) {
    uint64_t n = 0;
    KTCDF_ScorePrivateAliasCount(cd, certified, &n);
    std::string out;
    for (uint64_t i = 0; i < n; ++i) {
        OLT e{};
        KTCDF_ScorePrivateAliasElement(cd, certified, i, &e);
        // No row expects -99, so a flags lookup that writes nothing shows as "=-99" and fails the
        // comparison.
        int32_t flags = -99;
        KTCDF_ScorePrivateAliasFlags(cd, certified, &e, &flags);
        out += (i ? " " : "") + ScoringElementText(e) + "=" + std::to_string(flags);
    }
    return out;
}

// One row is one load: text is the settings, loader the function under test, and probe turns what
// was stored into a text to compare with expected. The probe runs after a failed load too, so
// expected then states what must be left from before the failure.
struct ListCase {
    const char *text;
    StatusCode (*loader)(CountryData *, HINI, const char *);
    StatusCode status;
    // Part of the newest error text, not the whole of it. An empty string means that the error is
    // not checked.
    const char *error;
    // A std::function, so a row can name one of the shared lambdas or write its own in place.
    std::function<std::string(CountryData *)> probe;
    const char *expected;
};

// First come the probes that several rows share, then the table, then one loop that runs it. To
// cover another setting, add a row, and a probe if the existing ones cannot read its list.
TEST_F(CdfScoringLists, LoaderCases) {
    auto dontScore = [](CountryData *cd) { return ElementList(cd, KTCDF_DontScoreCount, KTCDF_GetDontScore); };
    // ElementList cannot be used here, because this count is returned by value instead of through
    // a pointer and the status.
    auto textual = [](CountryData *cd) {
        std::string out;
        for (uint32_t i = 0; i < KTCDF_TextualElementCount(cd); ++i) {
            OLT e{};
            KTCDF_GetTextualElement(cd, i, &e);
            out += (i ? " " : "") + ScoringElementText(e);
        }
        return out;
    };
    // The order is fixed as premise, street, place, whatever order the settings use: the row that
    // names street first still expects "P11/S11/L21". Three empty lists give "//".
    auto partial = [](CountryData *cd) {
        return ElementList(cd, KTCDF_DontScorePartPremCount, KTCDF_DontScorePartPrem) + "/" +
               ElementList(cd, KTCDF_DontScorePartStreetCount, KTCDF_DontScorePartStreet) + "/" +
               ElementList(cd, KTCDF_DontScorePartPlaceCount, KTCDF_DontScorePartPlace);
    };
    // Each entry is element, number, text. The text may hold commas of its own, since it is the
    // rest of the line: "S11,2,DE LA,X" has the text "DE LA,X". A number left empty reads back as
    // 0.
    auto stopwords = [](CountryData *cd) {
        std::string out;
        for (uint32_t i = 0; i < KTCDF_ScanStopwordsCount(cd); ++i) {
            OLT e{};
            int32_t number = 0;
            // Just large enough for the longest text in the table: "DE LA,X" is seven characters
            // plus the terminator. A row with a longer stop word needs a larger buffer.
            char text[8];
            KTCDF_GetScanStopword(cd, i, &e, &number, text, sizeof text);
            out += (i ? "|" : "") + ScoringElementText(e) + "," + std::to_string(number) + "," + text;
        }
        return out;
    };
    // Reads the levels in the fixed order R, S, E. With R,2 then E,1 then S without a value the
    // result is "2 0 1 ", the trailing space included.
    auto tolerance = [](CountryData *cd) {
        std::string out;
        for (const char *letter : {"R", "S", "E"}) {
            // A level that was not set reads as 0, so starting at -1 tells an unwritten output
            // from a real zero.
            int32_t value = -1;
            KTCDF_GetNameTolerance(cd, letter, &value);
            out += std::to_string(value) + " ";
        }
        return out;
    };
    // Prints numeric object codes, each followed by a space. In "S,L,S" the S gives 3 and the L
    // gives 6, and the second S is dropped, which leaves "3 6 ".
    auto objectOrder = [](CountryData *cd) {
        uint64_t n = 0;
        KTCDF_ScoreObjectOrderCount(cd, &n);
        std::string out;
        for (uint64_t i = 0; i < n; ++i) {
            uint32_t code = 0;
            KTCDF_ScoreObjectOrder(cd, i, &code);
            out += std::to_string(code) + " ";
        }
        return out;
    };
    // Each entry is element, weight, number of items and the items, closed by "|" because the
    // items contain commas. "S11:5(1,2,3)" has weight 5 and three items, so it becomes
    // "S11:5:3:1,2,3|".
    auto weights = [](CountryData *cd) {
        uint64_t n = 0;
        KTCDF_ScoreWeightCount(cd, &n);
        std::string out;
        for (uint64_t i = 0; i < n; ++i) {
            char element[256], items[256];
            uint32_t count = 0;
            int32_t weight = 0;
            KTCDF_GetScoreWeight(cd, i, element, sizeof element, items, sizeof items, &count, &weight);
            out += std::string(element) + ":" + std::to_string(weight) + ":" + std::to_string(count) + ":" + items + "|";
        }
        return out;
    };
    // Prints a target, a colon, then each source followed by a comma. "S11:S12,,S13" gives
    // "S11:S12,S13,": the empty field between the commas makes no source.
    auto tags = [](CountryData *cd) {
        uint64_t n = 0;
        KTCDF_ScoreCombTagsCount(cd, &n);
        std::string out;
        for (uint64_t i = 0; i < n; ++i) {
            char text[256];
            uint64_t sources = 0;
            KTCDF_GetScoreCombTagsTarget(cd, i, text, sizeof text, &sources);
            // The target has to be copied to the output here, because the loop below reuses the
            // same buffer for the sources.
            out += std::string(text) + ":";
            for (uint64_t s = 0; s < sources; ++s) {
                KTCDF_GetScoreCombTagsSource(cd, i, s, text, sizeof text);
                out += std::string(text) + ",";
            }
        }
        return out;
    };
    // The bitmap has one bit per object code. With S at 3, L at 6 and P at 0 the sum is 8 + 64 + 1
    // = 73. "Street" sets the S bit again, and Q adds nothing and is not refused.
    auto combined = [](CountryData *cd) {
        uint64_t bits = 0;
        KTCDF_GetScoreCombinedBitmap(cd, &bits);
        return std::to_string(bits);
    };
    // Writes each pair as left>right and a space. The row with S112,L21 and S11,L21 yields one
    // "S11>L21 ", because both lines are the same pair once cut to three characters.
    auto preferred = [](CountryData *cd) {
        uint64_t n = 0;
        KTCDF_PreferredScoreOrderCount(cd, &n);
        std::string out;
        for (uint64_t i = 0; i < n; ++i) {
            OLT a{}, b{};
            KTCDF_PreferredScoreOrder(cd, i, &a, &b);
            out += ScoringElementText(a) + ">" + ScoringElementText(b) + " ";
        }
        return out;
    };
    // The certified list stands before the slash and the non-certified one after it, so "S11=3/"
    // means that the second list is empty.
    auto aliases = [](CountryData *cd) { return Aliases(cd, 1) + "/" + Aliases(cd, 0); };
    // Preposition forms, a slash, then the other words. "de la" and "DE" get no entry of their own
    // because they match the stored "de". The forms are not in settings order: "du" is expected
    // ahead of "de", though "de" is set first.
    auto french = [](CountryData *cd) {
        return WordList(cd, KTCDF_FrenchPrepositionFormsCount, KTCDF_GetFrenchPrepositionForms) + "/" +
               WordList(cd, KTCDF_NonDeptWordCount, KTCDF_GetNonDeptWord);
    };
    using namespace kt::cdf;
    const ListCase cases[] = {
        // One-line element lists: a sub-item digit is cut off; continuation lines are not read.
        {"DontScore=S11,L211,Q11\n", LoadDontScoreSettings, KT_ERR_CDF_SPECIAL_ABBREV, "CDF: Dont score list invalid",
         dontScore, "S11 L21"},
        {"DontScore=S11,S11,L21\n+P11\n", LoadDontScoreSettings, KT_OK, "", dontScore, "S11 L21"},
        {"DontScore=\n", LoadDontScoreSettings, KT_OK, "", dontScore, ""},
        {"DontScoreStreet=S1\n", LoadDontScoreSettings, KT_OK, "", [](CountryData *cd) {
             // "S1" has no item digit and is accepted; it reads back with item 0 as S10.
             return ElementList(cd, KTCDF_DontScoreStreetCount, KTCDF_GetDontScoreStreet);
         }, "S10"},
        {"GenericMismatchDontCount=X11,Z11\n", LoadDontScoreSettings, KT_ERR_CDF_SPECIAL_ABBREV,
         "CDF: Dont mismatch generic list invalid", [](CountryData *cd) {
             // Z11 is refused and ends the load with an error, but X11 was stored before it and
             // stays in the list.
             return ElementList(cd, KTCDF_GenMismatchDontCountCount, KTCDF_GenMismatchDontCount);
         }, "X11"},
        // Element arrays stop at the first field that is no element.
        {"ScanTextualElements=S11,Q99,L21\n", LoadScanSettings, KT_OK, "", textual, "S11"},
        {"ScanTextualElements=S11,L21,P11,P21,P31,P41,P51,P61,P71,P81,P91,O11\n", LoadScanSettings, KT_OK, "", textual,
         "S11 L21 P11 P21 P31 P41 P51 P61 P71 P81 P91 O11"},
        {"DontScorePartial=street,S11\n+Prem,P11\n+PLACE,L21\n", LoadDontScoreSettings, KT_OK, "", partial,
         "P11/S11/L21"},
        {"DontScorePartial=Road,S11\n", LoadDontScoreSettings, KT_ERR_CDF_SPECIAL_ABBREV,
         "CDF: Dont score partial type invalid", partial, "//"},
        {"DontScorePartial=Prem,Q11\n", LoadDontScoreSettings, KT_ERR_CDF_SPECIAL_ABBREV,
         "CDF: Dont score partial list invalid", partial, "//"},
        {"DontScorePartial=Prem\n", LoadDontScoreSettings, KT_ERR_CDF_SPECIAL_ABBREV, "partial list invalid", partial,
         "//"},
        // Stop words: element, number, the rest of the line.
        {"ScanStopwords=S11,2,DE LA,X\n+P11,,NR\n", LoadScanSettings, KT_OK, "", stopwords, "S11,2,DE LA,X|P11,0,NR"},
        {"ScanStopwords=S11,2\n", LoadScanSettings, KT_ERR_CDF_SPECIAL_ABBREV, "CDF: Scan stopwords setting invalid",
         stopwords, ""},
        // Name tolerance levels: R, S, E, case-sensitive.
        {"NameToleranceLevels=R,2\n+E,1\n+S\n", LoadScoreListSettings, KT_OK, "", tolerance, "2 0 1 "},
        {"NameToleranceLevels=r,2\n", LoadScoreListSettings, KT_ERR_CDF_SPECIAL_ABBREV,
         "CDF: Name tolerance level invalid", tolerance, "0 0 0 "},
        // Score object order: first letters, each code once.
        {"ScoreObjectOrder=S,L,S\n", LoadScoreListSettings, KT_OK, "", objectOrder, "3 6 "},
        {"ScoreObjectOrder=Street,Q\n", LoadScoreListSettings, KT_ERR_CDF_SPECIAL_ABBREV,
         "CDF: Invalid object score order", objectOrder, "3 "},
        // Score weighting: lines without a colon, "(" or values are passed over.
        {"ScoreWeighting=S11:5(1,2,3)\n+S11:5\n+L21:2()\n+P11\n+P11:-1(4\n", LoadScoreListSettings, KT_OK, "", weights,
         "S11:5:3:1,2,3|P11:-1:1:4|"},
        {"ScoreWeighting=Q11:5(1)\n", LoadScoreListSettings, KT_ERR_NO_MEMORY, "Invalid score weighting", weights, ""},
        // Combined tags: the value line only; an invalid member refuses the line.
        {"ScoreCombinedTags=S11:S12,,S13\n+L11:L12\n", LoadScoreListSettings, KT_OK, "", tags, "S11:S12,S13,"},
        {"ScoreCombinedTags=S11:S12,Q13\n", LoadScoreListSettings, KT_ERR_CDF_SPECIAL_ABBREV,
         "Invalid score combined tag entry", tags, ""},
        {"ScoreCombined=  S,L,Street,Q,P \n", LoadScoreListSettings, KT_OK, "", combined, "73"},
        {"ScoreAbbreviations=S11,Q11\n", LoadScoreListSettings, KT_ERR_CDF_SPECIAL_ABBREV,
         "CDF: Abbreviated score list invalid", [](CountryData *cd) {
             // S11 is stored before Q11 is refused, so the failed load leaves one element.
             return ElementList(cd, KTCDF_ScoreAbbrevCount, KTCDF_GetScoreAbbrev);
         }, "S11"},
        {"ScoreSkipWords=L21,Z\n", LoadScoreListSettings, KT_ERR_CDF_SPECIAL_ABBREV,
         "CDF: Word skip list item is invalid", [](CountryData *cd) {
             // The same holds for this list: L21 stays although the next field fails the load.
             return ElementList(cd, KTCDF_ScoreSkipWordCount, KTCDF_GetScoreSkipWord);
         }, "L21"},
        {"ScoreExactSmallStrings=P11,P11,P21\n", CreateExactSmallStrings, KT_OK, "", [](CountryData *cd) {
             // The repeated P11 is kept once, so three fields give two elements.
             return ElementList(cd, KTCDF_SmallStringExactCount, KTCDF_SmallStringExact);
         }, "P11 P21"},
        // Private aliases: the non-certified list falls back on the certified key only when absent.
        {"ScorePrivateAliases=S11:3\n+L21\n", CreatePrivateAliasAllowed, KT_OK, "", aliases, "S11=3 L21=0/S11=3 L21=0"},
        {"ScorePrivateAliases=S11:3\nNonCertScorePrivateAliases=\n", CreatePrivateAliasAllowed, KT_OK, "", aliases,
         "S11=3/"},
        {"ScorePrivateAliases=S11:3\nNonCertScorePrivateAliases=P112:1\n", CreatePrivateAliasAllowed, KT_OK, "", aliases,
         "S11=3/P11=1"},
        {"ScorePrivateAliases=Q11:3\n", CreatePrivateAliasAllowed, KT_ERR_CDF_SPECIAL_ABBREV,
         "CDF: Score private alias invalid", aliases, "/"},
        // Preferred order: three characters on either side of the comma.
        {"ScorePreferredOrder=S112,L21\n+S11,L21\n+P11,O11\n", CreatePreferredScrOdr, KT_OK, "", preferred,
         "S11>L21 P11>O11 "},
        {"ScorePreferredOrder=S11\n", CreatePreferredScrOdr, KT_ERR_CDF_SPECIAL_ABBREV,
         "CDF: Score preferred order invalid", preferred, ""},
        {"ScorePreferredOrder=S11,Q11\n", CreatePreferredScrOdr, KT_ERR_CDF_SPECIAL_ABBREV,
         "CDF: Score preferred order invalid", preferred, ""},
        // French word lists: the preposition forms compare whole words.
        {"FrenchPrepositionForms=de\n+de la\n+du\n+DE\nNonDepartementWords=B\n+A\n+B\n", LoadFrenchWordLists, KT_OK, "",
         french, "du|de/B|A"},
    };
    // Each row gets a handle made from its own text, so the expected values describe that row
    // alone. The row's text is streamed into the checks because a failed EXPECT does not end the
    // loop.
    for (const ListCase &c : cases) {
        CountryData *cd = Handle(c.text);
        ASSERT_NE(cd, nullptr);
        EXPECT_EQ(c.loader(cd, Ini(), ""), c.status) << c.text;
        // Skipped for an empty error text, since searching for an empty string succeeds on any
        // message. The newest error is read before the probe runs, as getters can record errors
        // too.
        if (c.error[0] != '\0') {
            EXPECT_NE(kt::test::ScoringNewestError().find(c.error), std::string::npos) << c.text;
        }
        // Failed loads differ in what they leave behind. "ScoreObjectOrder=Street,Q" keeps its
        // first code and gives "3 ", while "ScoreCombinedTags=S11:S12,Q13" keeps nothing of the
        // line.
        EXPECT_EQ(c.probe(cd), c.expected) << c.text;
    }
}

struct CacheCase {
    const char *text;
    StatusCode status;
    // The letter used for reading, which need not be the one in the text: the options under N are
    // read back through X, and either case of D gives the same block.
    char mode;
    const char *expected;  // whole store, levels, tpx, whole index, dictionaries (levels), data area
};

// Puts all values of one block on one line. In "1,0,0,0,2(3 65535 ),72" the whole store is on, the
// next three are 0, two dictionaries have levels 3 and 65535, and the data area is 72.
std::string CacheBlock(CountryData *cd, char mode) {
    std::string out = std::to_string(KTCDF_CacheDatastore(cd, mode)) + "," +
                      std::to_string(KTCDF_CacheDatastoreLevels(cd, mode)) + "," +
                      std::to_string(KTCDF_CacheSieveIndex(cd, mode)) + "," +
                      std::to_string(KTCDF_CacheMorvaneIndex(cd, mode)) + ",";
    // Read once, as it is both printed in front of the parenthesis and used as the loop limit.
    const uint32_t dictionaries = KTCDF_MorvaneDictionaryCount(cd, mode);
    out += std::to_string(dictionaries) + "(";
    for (uint32_t i = 0; i < dictionaries; ++i) out += std::to_string(KTCDF_CacheMorvaneDictionary(cd, i, mode)) + " ";
    return out + ")," + std::to_string(KTCDF_CacheMorvaneDataArea(cd, mode));
}

// In the rows that load, the number after the block letter equals the count of continuation lines
// belonging to it, the empty one included: "r,4" is followed by DTS, an empty line, TPX and mvx.
// Keywords are accepted in either case.
TEST_F(CdfScoringLists, CacheOptionsCases) {
    // In "mvx 0,2,3,A,S,L" the 2 announces two levels, 3 and A, and A reads back as 65535. S and L
    // then set bits 3 and 6 of the data area, 8 + 64 = 72. "mvx 0,3,1,2" fails because it
    // announces three levels and gives two.
    const CacheCase cases[] = {
        {"CacheOptions=D,2\n+dts A\n+mvx 0,2,3,A,S,L\n", KT_OK, 'D', "1,0,0,0,2(3 65535 ),72"},
        {"CacheOptions=D,2\n+dts A\n+mvx 0,2,3,A,S,L\n", KT_OK, 'd', "1,0,0,0,2(3 65535 ),72"},
        {"CacheOptions=Z,1\n+tpx 3\nr,3\n", KT_OK, 'R', "0,0,0,0,0(),0"},
        {"CacheOptions=Z,1\n+tpx 3\n+r,4\n+DTS 4\n+\n+TPX 2\n+mvx 1\n", KT_OK, 'R', "0,4,2,1,0(),0"},
        {"CacheOptions=N,1\n+dts 7\n", KT_OK, 'X', "0,7,0,0,0(),0"},
        {"CacheOptions=A,2\n+\n+xyz 1\n", KT_OK, 'A', "0,0,0,0,0(),0"},
        {"CacheOptions=D,1\n+tpx 3\n", KT_ERR_CDF_SPECIAL_ABBREV, 'D', "0,0,0,0,0(),0"},
        {"CacheOptions=D,1\n+dts x\n", KT_ERR_CDF_SPECIAL_ABBREV, 'D', "0,0,0,0,0(),0"},
        {"CacheOptions=D,1\n+mvx 2\n", KT_ERR_CDF_SPECIAL_ABBREV, 'D', "0,0,0,0,0(),0"},
        {"CacheOptions=D,1\n+mvx 0,3,1,2\n", KT_ERR_CDF_SPECIAL_ABBREV, 'D', "0,0,0,0,0(),0"},
        {"CacheOptions=D,1\n+mvx 0,\n", KT_ERR_CDF_SPECIAL_ABBREV, 'D', "0,0,0,0,0(),0"},
        {"CacheOptions=D,1\n+dts\n", KT_ERR_CDF_SPECIAL_ABBREV, 'D', "0,0,0,0,0(),0"},
        {"CacheOptions=D\n", KT_ERR_CDF_SPECIAL_ABBREV, 'D', "0,0,0,0,0(),0"},
        {"CacheOptions=D,1\n+mvx 0,99999999999,1\n", KT_ERR_CDF_SPECIAL_ABBREV, 'D', "0,0,0,0,0(),0"},
    };
    for (const CacheCase &c : cases) {
        CountryData *cd = Handle(c.text);
        ASSERT_NE(cd, nullptr);
        EXPECT_EQ(kt::cdf::LoadScanSettings(cd, Ini(), ""), c.status) << c.text;
        // Every refused row expects this same message, so the table needs no error column.
        if (c.status != KT_OK) {
            EXPECT_NE(kt::test::ScoringNewestError().find("CDF : CacheOptions syntax incorrect"), std::string::npos)
                << c.text;
        }
        // Checked for refused rows too: their block has to read as all zeros.
        EXPECT_EQ(CacheBlock(cd, c.mode), c.expected) << c.text;
    }
}

// The steps build on each other. The first load gives D three levels, the section without the key
// must not disturb them, and the last one must. With the two section calls swapped, the check for
// 3 would fail.
TEST_F(CdfScoringLists, LoadCacheOptionsFromASection) {
    CountryData *cd = Handle(
        "CacheOptions=D,1\n+dts 3\n"
        "[Mine]\nCacheOptions=R,1\n+tpx 1\n"
        "[Empty]\nOther=1\n");
    // ASSERT, since the checks below mean nothing unless D has been filled first.
    ASSERT_EQ(kt::cdf::LoadScanSettings(cd, Ini(), ""), KT_OK);
    // A section without the key leaves the blocks as they were.
    EXPECT_EQ(KTCDF_LoadCacheOptions(cd, Ini(), "Empty"), KT_OK);
    EXPECT_EQ(KTCDF_CacheDatastoreLevels(cd, 'D'), 3u);
    // A section with the key replaces all four.
    EXPECT_EQ(KTCDF_LoadCacheOptions(cd, Ini(), "Mine"), KT_OK);
    // The section names R alone, yet D drops from 3 to 0: a block the section does not mention is
    // cleared, not kept.
    EXPECT_EQ(KTCDF_CacheDatastoreLevels(cd, 'D'), 0u);
    EXPECT_EQ(KTCDF_CacheSieveIndex(cd, 'r'), 1u);
}

// The key matches when its first word equals the entry, without regard to case. A space or tab
// ends that word, so "DE LA" and "de\tla" match "de", while "des" runs on and "d" is too short.
TEST_F(CdfScoringLists, WordCmpMatchesWholeWords) {
    struct {
        const char *key;
        const char *entry;
        bool equal;
    } cases[] = {
        {"de", "de", true}, {"DE LA", "de", true}, {"de\tla", "de", true}, {"des", "de", false},
        {"d", "de", false}, {"", "", true},         {"x", "", false},
    };
    // The table settles equality and nothing about the sign; the sign has its own check after the
    // loop.
    for (const auto &c : cases) {
        EXPECT_EQ(kt::cdf::WordCmp(c.key, c.entry, nullptr) == 0, c.equal) << c.key << " / " << c.entry;
    }
    // The key ends where the entry still has an "e", so the difference is "e" minus zero and
    // positive. That is the reverse of strcmp, and code that sorts by this result has to allow for
    // it.
    EXPECT_GT(kt::cdf::WordCmp("d", "de", nullptr), 0);  // the entry character minus the key's
}

}  // namespace cdf_scoring_lists_test
