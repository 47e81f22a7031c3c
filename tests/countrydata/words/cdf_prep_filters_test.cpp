// The filter block accessors (count, reset, get, add) and
// KTCDF_PreprocessWords.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>

#include "kt_cdf_words.h"
#include "kt_general.h"
#include "kt_status_countrydata.h"
#include "tests/countrydata/words/cdf_prep_fixture.h"

namespace {

using kt::test::CdfPrepTest;

// The replacement counts as a word of its own line, so Filters gives three records (STREET, ST,
// STR), NonCertFilters two and SearchFilters four. Prepared does not load Extra; it is there for
// the tests that add filters later.
constexpr const char *kPrepFilterBlocks =
    "Filters=S1,SE,STREET,ST,STR\nNonCertFilters=L,T,TOWN,TN\nSearchFilters=B,S,BOX,BX\n+B,S,BAG,BG\n"
    "Extra=P,T,FLAT,FLT\n";

TEST_F(CdfPrepTest, FilterRecordsAreHandedOutByBlock) {
    CountryData *cd = Prepared(kPrepFilterBlocks);
    ASSERT_NE(cd, nullptr);
    uint64_t count = 0;
    // The second argument picks the block: 1 counts the certified filters, 0 the others.
    EXPECT_EQ(KTCDF_FilterCount(cd, 1, &count), KT_OK);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(KTCDF_FilterCount(cd, 0, &count), KT_OK);
    EXPECT_EQ(count, 2u);

    // Four bytes are just enough for STR and its terminator, which matters for the second read
    // below.
    char replacement[64], word[4];
    uint32_t object = 0, levelMask = 0, itemMask = 0;
    uint64_t flags = 0;
    // Longest word first: STREET, STR, ST.
    ASSERT_EQ(KTCDF_GetFilter(cd, 1, 0, 1, replacement, sizeof replacement, word, sizeof word, &object, &levelMask,
                              &itemMask, &flags),
              KT_OK);
    EXPECT_STREQ(replacement, "STREET");
    EXPECT_STREQ(word, "STR");
    EXPECT_EQ(object, 3u);
    EXPECT_EQ(levelMask, 0xFFu);
    EXPECT_EQ(itemMask, 1u);
    EXPECT_EQ(flags, 5u);
    // Buffers are optional and texts cut to their size.
    ASSERT_EQ(KTCDF_GetFilter(cd, 1, 0, 0, nullptr, 0, word, sizeof word, &object, &levelMask, &itemMask, &flags),
              KT_OK);
    // Record 0 is STREET, cut here to three characters; the same text came back uncut from record
    // 1 above.
    EXPECT_STREQ(word, "STR");
    // The search flag picks the search block whatever the certified flag.
    ASSERT_EQ(KTCDF_GetFilter(cd, 1, 1, 3, replacement, sizeof replacement, nullptr, 0, &object, &levelMask,
                              &itemMask, &flags),
              KT_OK);
    // Index 3 exists only in the search block, as the certified one ends at index 2, so this read
    // cannot have come from the block of the certified flag.
    EXPECT_STREQ(replacement, "BAG");
    EXPECT_EQ(object, 5u);
}

TEST_F(CdfPrepTest, AGetPastTheEndAnswers3710WithoutAReportOrOutput) {
    CountryData *cd = Prepared(kPrepFilterBlocks);
    ASSERT_NE(cd, nullptr);
    const char *before = LowErrorLogGet(KT_ERRQUERY_ALL, 0);
    // Copied into a string so that the later comparison does not depend on what the log does with
    // its own text; a null answer counts as empty.
    const std::string newest = before != nullptr ? before : "";
    char replacement[64] = "kept", word[64] = "kept";
    uint32_t object = 7, levelMask = 7, itemMask = 7;
    uint64_t flags = 7;
    // Each index equals the record count of its block (3, 2 and 4), the first position past the
    // end.
    for (const auto &[certified, search, index] : {std::tuple{1, 0, 3}, std::tuple{0, 0, 2}, std::tuple{0, 1, 4}}) {
        EXPECT_EQ(KTCDF_GetFilter(cd, certified, search, static_cast<uint64_t>(index), replacement, sizeof replacement,
                                  word, sizeof word, &object, &levelMask, &itemMask, &flags),
                  KT_ERR_CDF_FILTER);
    }
    EXPECT_STREQ(replacement, "kept");
    EXPECT_STREQ(word, "kept");
    // Four values of 7 make 28, so one sum covers all the numeric outputs.
    EXPECT_EQ(object + levelMask + itemMask + flags, 28u);
    const char *after = LowErrorLogGet(KT_ERRQUERY_ALL, 0);
    EXPECT_EQ(after != nullptr ? std::string(after) : "", newest);
}

// A reset empties the chosen block only; later adds overwrite its records
// and are sorted into it.
TEST_F(CdfPrepTest, AResetEmptiesOneBlockAndAddsRefillIt) {
    CountryData *cd = Prepared(kPrepFilterBlocks);
    ASSERT_NE(cd, nullptr);
    // Starts at a value no block has, so the 0 below must have been written by the call.
    uint64_t count = 9;
    EXPECT_EQ(KTCDF_FilterReset(cd, 1, 0), KT_OK);
    EXPECT_EQ(KTCDF_FilterCount(cd, 1, &count), KT_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(KTCDF_FilterCount(cd, 0, &count), KT_OK);
    EXPECT_EQ(count, 2u);
    // KTCDF_FilterCount has no search flag, so the search block is counted in the handle directly.
    EXPECT_EQ(cd->tWords.atFilters[kt::cdf::kFiltersSearch].qwCount, 4u);

    // With the search flag set the certified flag does not matter: the search block is emptied and
    // the uncertified one keeps its two records.
    EXPECT_EQ(KTCDF_FilterReset(cd, 1, 1), KT_OK);
    EXPECT_EQ(cd->tWords.atFilters[kt::cdf::kFiltersSearch].qwCount, 0u);
    EXPECT_EQ(KTCDF_FilterCount(cd, 0, &count), KT_OK);
    EXPECT_EQ(count, 2u);

    EXPECT_EQ(KTCDF_AddFilters(cd, 1, 0, Ini(), "TST", "Extra"), KT_OK);
    EXPECT_EQ(KTCDF_FilterCount(cd, 1, &count), KT_OK);
    EXPECT_EQ(count, 2u);
    char word[64];
    uint32_t object = 0, levelMask = 0, itemMask = 0;
    uint64_t flags = 0;
    ASSERT_EQ(KTCDF_GetFilter(cd, 1, 0, 0, nullptr, 0, word, sizeof word, &object, &levelMask, &itemMask, &flags),
              KT_OK);
    // Record 0 was STREET before the reset; now it is FLAT, the longer of the two words of Extra.
    EXPECT_STREQ(word, "FLAT");
    // With the search flag the lines go to the search block.
    EXPECT_EQ(KTCDF_AddFilters(cd, 1, 1, Ini(), "", "Extra"), KT_OK);
    EXPECT_EQ(cd->tWords.atFilters[kt::cdf::kFiltersSearch].qwCount, 2u);
    EXPECT_EQ(KTCDF_FilterCount(cd, 1, &count), KT_OK);
    EXPECT_EQ(count, 2u);
    // The reader's failures come back.
    EXPECT_EQ(KTCDF_AddFilters(cd, 0, 0, Ini(), "", "CountryName"), KT_ERR_CDF_INVALID_OBJECT);
}

// The certified filters whose element is among the caller's elements apply;
// the output may be the input.
TEST_F(CdfPrepTest, PreprocessWordsAppliesTheFiltersOfTheGivenElements) {
    CountryData *cd = Prepared("Filters=P,T,FLAT,FLT\n+S,T,STREET,STR\nNonCertFilters=P,T,APARTMENT,FLT\n");
    ASSERT_NE(cd, nullptr);
    // Both elements belong to the object of the P filter; the S filter belongs to another one.
    // APARTMENT, the uncertified replacement for the same FLT, must not appear in any result.
    const OLT premises[] = {{0, 0, 0}, {0, 0, 1}};
    struct Row {
        const char *input;
        uint32_t count;
        const char *output;
    };
    // A count of 0 switches the filters off even though the element array is passed. The last row
    // shows that blanks at both ends are removed as well.
    const Row rows[] = {
        {"FLT 3", 2, "FLAT 3"},
        {"FLT 3", 0, "FLT 3"},
        {"STR 3", 2, "STR 3"},   // a street filter is not among the elements
        {"  FLT 3  ", 2, "FLAT 3"},
    };
    for (const Row &row : rows) {
        char buffer[256];
        KTStrCpyMax(buffer, row.input, sizeof buffer);
        // Input and output are one buffer and the text may grow, FLT 3 to FLAT 3, so the size
        // passed is that of the buffer and not of the text.
        EXPECT_EQ(KTCDF_PreprocessWords(cd, buffer, buffer, sizeof buffer, row.count, premises), KT_OK);
        EXPECT_STREQ(buffer, row.output) << row.input << " with " << row.count << " elements";
    }
    // Five bytes take FLAT and the terminator; the rest of FLAT 3 is dropped and the status is
    // still KT_OK.
    char small[5];
    EXPECT_EQ(KTCDF_PreprocessWords(cd, "FLT 3", small, sizeof small, 2, premises), KT_OK);
    EXPECT_STREQ(small, "FLAT");
}

}  // namespace
