// The postcode and PO box recognition settings and their accessors:
// spacing, substitution lists, postcode formats, partial postcode searches
// and PO box formats.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/countrydata/scoring/cdf_scoring_fixture.h"
#include "kt_status_countrydata.h"
#include "kt_status_kernel.h"

namespace cdf_scoring_recognition_test {

using kt::test::CdfScoringTest;
using kt::test::ScoringElementText;

// The three helpers below turn the loaded lists into text, so that one table row can check
// postcode formats, partial searches and PO box formats after a single load.
class CdfScoringRecognition : public CdfScoringTest {};

// Prints pattern, length, the SUB, MIS and LOC numbers, element and output, then the three
// switches as digits without commas. The first full row thus reads "A9 9AA,F,2,3,1,C11,{1}
// {2},110": both certification switches on, merge off.
std::string PostcodeFormats(CountryData *cd) {
    uint64_t count = 0;
    KTCDF_GetPostcodeFormatCount(cd, &count);
    std::string out;
    for (uint64_t i = 0; i < count; ++i) {
        char pattern[256], length[64], element[256], output[64];
        // No row expects a 9 in these places, so an output that the getter fails to write stands
        // out in the dump.
        uint32_t sub = 9, mis = 9, loc = 9, cert = 9, noncert = 9, merge = 9;
        EXPECT_EQ(KTCDF_GetPostcodeFormat(cd, i, pattern, sizeof pattern, length, sizeof length, &sub, &mis, &loc,
                                          element, sizeof element, output, sizeof output, &cert, &noncert, &merge),
                  KT_OK);
        out += (i ? "|" : "") + std::string(pattern) + "," + length + "," + std::to_string(sub) + "," +
               std::to_string(mis) + "," + std::to_string(loc) + "," + element + "," + output + "," +
               std::to_string(cert) + std::to_string(noncert) + std::to_string(merge);
    }
    return out;
}

// Prints the DES, PAT and OLT texts, then the ALL, CTS and OPT switches as three digits. "|,,,100"
// is an entry with no texts and ALL at its default of 1.
std::string POBoxFormats(CountryData *cd) {
    uint64_t count = 0;
    KTCDF_GetPOBoxFormatCount(cd, &count);
    std::string out;
    for (uint64_t i = 0; i < count; ++i) {
        char des[1024], pat[256], olt[256];
        // 9 marks an output that was not written, since the switches read back as 0 or 1.
        uint32_t all = 9, cts = 9, opt = 9;
        EXPECT_EQ(KTCDF_GetPOBoxFormat(cd, i, des, sizeof des, pat, sizeof pat, olt, sizeof olt, &all, &cts, &opt),
                  KT_OK);
        out += (i ? "|" : "") + std::string(des) + "," + pat + "," + olt + "," + std::to_string(all) +
               std::to_string(cts) + std::to_string(opt);
    }
    return out;
}

// Each search is written as element:start:end. The getter's status is not checked here; its
// behaviour past the end has a test of its own below.
std::string PartialSearches(CountryData *cd) {
    uint64_t count = 0;
    KTCDF_SearchPartialPcodeCount(cd, &count);
    std::string out;
    for (uint64_t i = 0; i < count; ++i) {
        OLT e{};
        int32_t start = 0, end = 0;
        KTCDF_GetSearchPartialPostcode(cd, i, &e, &start, &end);
        out += (i ? "|" : "") + ScoringElementText(e) + ":" + std::to_string(start) + ":" + std::to_string(end);
    }
    return out;
}

// One load is compared with three dumps, so a row also shows that the settings it does not name
// stay empty.
struct RecognitionCase {
    const char *text;
    StatusCode status;
    const char *error;
    const char *postcodes;
    const char *partial;
    // Compared after a successful load and not after a failed one, so an empty string in a failing
    // row says nothing about the PO box list.
    const char *poboxes;
};

// The number of entries comes from the count key: "PostcodeFormats=2" with one numbered key still
// gives two entries. When a sub-keyword is repeated the last one counts, so PAT:1 then PAT:2 gives
// "2", and CER:NONCERTONLY then CER:CERTONLY gives "100". MIS:0x3 shows that hexadecimal is read.
TEST_F(CdfScoringRecognition, LoaderCases) {
    const RecognitionCase cases[] = {
        {"", KT_OK, "", "", "", ""},
        // A present format takes the switch defaults 1, 1, 0; an absent one is all zero.
        {"PostcodeFormats=2\nPostcodeFormat1=PAT:A9 9AA\n+LEN:F\n+SUB:2\n+MIS:0x3\n+LOC:1\n+OLT:C11\n+OUT:{1} {2}\n",
         KT_OK, "", "A9 9AA,F,2,3,1,C11,{1} {2},110|,,0,0,0,,,000", "", ""},
        {"PostcodeFormats=1\nPostcodeFormat1=CER:NONCERTONLY\n+CER:CERTONLY\n", KT_OK, "", ",,0,0,0,,,100", "", ""},
        {"PostcodeFormats=1\nPostcodeFormat1=CER:maybe\n+MRG:yEs\n", KT_OK, "", ",,0,0,0,,,111", "", ""},
        {"PostcodeFormats=1\nPostcodeFormat1=MRG:no\n+pat:X\n+PAT:1\n+PAT:2\n", KT_OK, "", "2,,0,0,0,,,110", "", ""},
        {"PostcodeFormats=1\nPostcodeFormat1=\n", KT_OK, "", ",,0,0,0,,,000", "", ""},
        {"PostcodeFormats=1\nPostcodeFormat1=PAT\n", KT_ERR_CDF_SPECIAL_ABBREV, "CDF: Postcode format setting invalid",
         "", "", ""},
        // A line without a colon that names no sub-keyword is ignored.
        {"PostcodeFormats=1\nPostcodeFormat1=PATTERN\n", KT_OK, "", ",,0,0,0,,,110", "", ""},
        // A count above 999 is refused before any numbered key is read.
        {"PostcodeFormats=1000\nPostcodeFormat1=PAT:9\n", KT_ERR_CDF_SPECIAL_ABBREV, "PostcodeFormats is above 999",
         "", "", ""},
        // Partial searches: fields cut to three characters, unique.
        {"SearchPartialPostcodes=C11:1:3\n+C11:1:3\n+C21:2:2\n", KT_OK, "", "", "C11:1:3|C21:2:2", ""},
        {"SearchPartialPostcodes=C11:3:1\n", KT_ERR_CDF_SPECIAL_ABBREV, "(end before start)", "", "", ""},
        {"SearchPartialPostcodes=C11:1\n", KT_ERR_CDF_SPECIAL_ABBREV, "(no end position specified)", "", "", ""},
        {"SearchPartialPostcodes=C11\n", KT_ERR_CDF_SPECIAL_ABBREV, "(no start position specified)", "", "", ""},
        {"SearchPartialPostcodes=Q11:1:3\n", KT_ERR_CDF_SPECIAL_ABBREV, "(bad OLT)", "", "", ""},
        // PO box formats: ALL defaults to 1 even for an absent key.
        {"POBoxFormats=3\nPOBoxFormat1=DES:PO BOX\n+PAT:9\n+OLT:O11\n+CTS:Yes\n+OPT:YES\n"
         "POBoxFormat2=ALL:NO\n",
         KT_OK, "", "", "", "PO BOX,9,O11,111|,,,000|,,,100"},
        {"POBoxFormats=0\nPOBoxFormat1=DES:X\n", KT_OK, "", "", "", ""},
        {"POBoxFormats=1\nPOBoxFormat1=OPT\n", KT_ERR_CDF_SPECIAL_ABBREV, "CDF: POBox format setting invalid", "", "",
         ""},
        {"POBoxFormats=1000\nPOBoxFormat1=DES:X\n", KT_ERR_CDF_SPECIAL_ABBREV, "POBoxFormats is above 999", "", "",
         ""},
    };
    // Each row is loaded into a handle made from its own text, and the loop goes on after a failed
    // EXPECT, so one run reports all rows that differ.
    for (const RecognitionCase &c : cases) {
        CountryData *cd = Handle(c.text);
        ASSERT_NE(cd, nullptr);
        EXPECT_EQ(kt::cdf::LoadRecognitionSettings(cd, Ini(), ""), c.status) << c.text;
        if (c.error[0] != '\0') {
            EXPECT_NE(kt::test::ScoringNewestError().find(c.error), std::string::npos) << c.text;
        }
        // These two dumps are checked after failures as well. A format or search that is refused
        // must leave its list empty.
        EXPECT_EQ(PostcodeFormats(cd), c.postcodes) << c.text;
        EXPECT_EQ(PartialSearches(cd), c.partial) << c.text;
        if (c.status == KT_OK) {
            EXPECT_EQ(POBoxFormats(cd), c.poboxes) << c.text;
        }
    }
}

// Covers the plain text settings: the limit on the spacers, a short caller buffer, and indexes at
// and past the end of the substitution lists.
TEST_F(CdfScoringRecognition, SpacingAndSubstitutions) {
    // The spacing value is 37 characters long, three signs and 34 digits, so that it exceeds what
    // is kept.
    CountryData *cd = Handle(
        "PostcodeSpacing=-./0123456789012345678901234567890123\n"
        "PostcodeAlphaSubs=O0\n+I1\nPostcodeNumericSubs=0O\n");
    ASSERT_EQ(kt::cdf::LoadRecognitionSettings(cd, Ini(), ""), KT_OK);
    char text[64];
    ASSERT_EQ(KTCDF_GetPostcodeSpacers(cd, text, sizeof text), KT_OK);
    EXPECT_EQ(std::strlen(text), 31u);  // kept to 31 characters
    // A size of 4 leaves room for three characters and the terminator. The cut text still comes
    // with KT_OK, so a caller cannot tell from the status that it was shortened.
    ASSERT_EQ(KTCDF_GetPostcodeSpacers(cd, text, 4), KT_OK);
    EXPECT_STREQ(text, "-./");
    uint64_t count = 0;
    KTCDF_GetPostcodeAlphaSubCount(cd, &count);
    EXPECT_EQ(count, 2u);
    // Indexes start at 0, so 1 is the entry from the continuation line.
    ASSERT_EQ(KTCDF_GetPostcodeAlphaSub(cd, 1, text, sizeof text), KT_OK);
    EXPECT_STREQ(text, "I1");
    KTCDF_GetPostcodeNumSubCount(cd, &count);
    EXPECT_EQ(count, 1u);
    std::strcpy(text, "keep");
    // With one entry, index 1 is the first past the end. These getters report that as
    // KT_ERR_NO_MEMORY, unlike the partial search getter, which returns KT_ERR_INDEX_PAST_END.
    EXPECT_EQ(KTCDF_GetPostcodeNumSub(cd, 1, text, sizeof text), KT_ERR_NO_MEMORY);
    EXPECT_NE(kt::test::ScoringNewestError().find("CDF: Unable to lock postcode numeric sub list"), std::string::npos);
    EXPECT_EQ(KTCDF_GetPostcodeAlphaSub(cd, 2, text, sizeof text), KT_ERR_NO_MEMORY);
}

// Each list holds one entry and is asked for index 1. All outputs are filled beforehand, so the
// checks can tell an output that was cleared from one that was left alone.
TEST_F(CdfScoringRecognition, FormatGetsPastTheEnd) {
    CountryData *cd = Handle("PostcodeFormats=1\nPostcodeFormat1=PAT:9\nPOBoxFormats=1\nPOBoxFormat1=DES:X\n");
    ASSERT_EQ(kt::cdf::LoadRecognitionSettings(cd, Ini(), ""), KT_OK);
    // The postcode get clears its outputs first.
    char pattern[8] = "old", length[8] = "old", element[8] = "old", output[8] = "old";
    // In call order: SUB, MIS, LOC, the two certification switches and merge. Index 3 is therefore
    // the first switch.
    uint32_t v[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(KTCDF_GetPostcodeFormat(cd, 1, pattern, sizeof pattern, length, sizeof length, &v[0], &v[1], &v[2],
                                      element, sizeof element, output, sizeof output, &v[3], &v[4], &v[5]),
              KT_ERR_NO_MEMORY);
    EXPECT_NE(kt::test::ScoringNewestError().find("CDF: Unable to lock postcode format"), std::string::npos);
    EXPECT_STREQ(pattern, "");
    // A present format would have 1 here by default, so the 0 comes from clearing the outputs.
    EXPECT_EQ(v[3], 0u);
    // The PO box get leaves them as they were.
    char des[8] = "old", pat[8] = "old", olt[8] = "old";
    uint32_t all = 9, cts = 9, opt = 9;
    EXPECT_EQ(KTCDF_GetPOBoxFormat(cd, 1, des, sizeof des, pat, sizeof pat, olt, sizeof olt, &all, &cts, &opt),
              KT_ERR_NO_MEMORY);
    EXPECT_NE(kt::test::ScoringNewestError().find("CDF: Unable to lock POBox format"), std::string::npos);
    EXPECT_STREQ(des, "old");
    EXPECT_EQ(all, 9u);
}

// Entries added by call go behind those loaded from the settings and are held to the same order of
// positions. The later steps rely on there being exactly two entries.
TEST_F(CdfScoringRecognition, PartialSearchSetters) {
    CountryData *cd = Handle("SearchPartialPostcodes=C11:1:3\n");
    ASSERT_EQ(kt::cdf::LoadRecognitionSettings(cd, Ini(), ""), KT_OK);
    EXPECT_EQ(KTCDF_AddSearchPartialPostcode(cd, "C21:0:1"), KT_OK);
    // The end lies before the start, so the call is refused and the list keeps its two entries, as
    // the next check shows.
    EXPECT_EQ(KTCDF_AddSearchPartialPostcode(cd, "C21:2:1"), KT_ERR_CDF_SPECIAL_ABBREV);
    EXPECT_EQ(PartialSearches(cd), "C11:1:3|C21:0:1");
    // Filled with 7 so that the checks after the failed get can see that nothing was written.
    OLT e{7, 7, 7};
    int32_t start = 7, end = 7;
    EXPECT_EQ(KTCDF_GetSearchPartialPostcode(cd, 2, &e, &start, &end), KT_ERR_INDEX_PAST_END);
    EXPECT_EQ(e.wObjectCode, 7u);
    EXPECT_EQ(start, 7);
    // The reset removes the loaded entry along with the added one.
    EXPECT_EQ(KTCDF_ResetSearchPartialPcodes(cd), KT_OK);
    EXPECT_EQ(PartialSearches(cd), "");
}

}  // namespace cdf_scoring_recognition_test
