// Running out of memory while the word rules and prompt settings load: at
// every point the load stops with -1001 and the blocks free cleanly (the
// sanitizer's leak check sees the rest).
#include <gtest/gtest.h>

#include <string>

#include "countrydata/prompts/cdf_prompts.h"
#include "countrydata/cdf_record.h"
#include "countrydata/words/cdf_words.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "support/plain_memory_fixture.h"
#include "tests/countrydata/words/cdf_words_fixture.h"

namespace {

constexpr const char *kWordsRichCountry =
    "Abbreviations=S11,E,ROAD,RD\n+L11,S,SAINT,ST\n"
    "SpecialAbbrevs=SAINT,ST\n+MOUNT,MT\nSpecialAbbrevs2=X,Y\n"
    "SpecialAbbreviationRules=1\nSpecialAbbreviationRule1=(S11+L11).!P11,000001,SAINT,X\n"
    "Afnor32Communes=A LONG NAME,SHORT\n+B,C\n"
    "UpdateFilters=S,S:S,T\nFilters=S,S,ROAD,RD,RDS\nNonCertFilters=L,E,TOWN,TN\nSearchFilters=B,S,BOX,BX\n"
    "SpotPostcode=AN NAA\n"
    "AlternativeSearchPromptSets=1\nSearchPromptSet1Lines=2\n+10,S,L1\n+20,$\n"
    "SearchPromptSet1Line1=Street\nSearchPromptSet1Line2Example=Box 1\n"
    "JXTPreProStreetDesc=ST\nJXTPreProSubPremDesc=APT\n"
    "SortOrder=S,L\nElementSortOrder=1,S1,Lower\n+2,L,StringsInc{a}\nNoShowSV1Levels=1 2\n";

// The plain allocator takes every block from the heap, so that the limit
// meets each allocation.
class CdfWordsMemory : public kt::test::PlainAllocatorTest<kt::test::CdfWordsTest> {};

TEST_F(CdfWordsMemory, EveryShortageStopsTheLoadWithItsStatus) {
    CountryData *cd = Country(kWordsRichCountry);
    ASSERT_NE(cd, nullptr);
    int failures = 0;
    bool succeeded = false;
    for (uint64_t room = 0; room < (1u << 20) && !succeeded; room += 64) {
        kt::cdf::DeleteWordBlock(cd);
        kt::cdf::DeletePromptBlock(cd);
        gdwMaxMemBytes = gdwUsedMemBytes + room;
        StatusCode status = LoadWords(cd);
        if (status == KT_OK) status = LoadPrompts(cd);
        gdwMaxMemBytes = 0xFFFFFFFFu;
        ASSERT_TRUE(status == KT_OK || status == KT_ERR_NO_MEMORY) << status << " with room " << room;
        if (status == KT_OK) succeeded = true;
        else ++failures;
    }
    EXPECT_TRUE(succeeded);
    EXPECT_GT(failures, 10);
    EXPECT_EQ(KTCDF_SearchPromptSets(cd), 2u);
    EXPECT_EQ(cd->tWords.atFilters[kt::cdf::kFiltersCertified].qwCount, 3u);
}

}  // namespace
