// The filter blocks: filter lines split into records, position letters,
// element masks, the update list of certified filters, the order of a
// block, growth past its first allocation, and the faults that fail the
// load.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "countrydata/cdf_record.h"
#include "countrydata/words/cdf_words.h"
#include "kt_status_countrydata.h"
#include "kt_status_kernel.h"
#include "tests/countrydata/words/cdf_words_fixture.h"

namespace {

using kt::cdf::FilterBlock;
using kt::cdf::FilterRecord;

class CdfWordsFilters : public kt::test::CdfWordsTest {
protected:
    // Lists the words in the order of the block, so one comparison with a literal list checks the
    // sorting, the number of records and their content together.
    static std::vector<std::string> Words(const FilterBlock &block) {
        std::vector<std::string> words;
        for (uint64_t n = 0; n < block.qwCount; ++n) words.emplace_back(block.ptRecords[n].sWord);
        return words;
    }
    static const FilterBlock &Block(CountryData *cd, uint32_t kind) { return cd->tWords.atFilters[kind]; }
};

// The replacement is itself a word of the line, so ROAD, RD and RDE give three records that all
// write ROAD. RDE comes before RD, although the line has them the other way round, because the
// block is ordered by length.
TEST_F(CdfWordsFilters, ALineGivesTheReplacementAndEachWordWithSharedSettings) {
    CountryData *cd = Country("Filters=S,SM,ROAD,RD,RDE\n");
    ASSERT_NE(cd, nullptr);
    ASSERT_EQ(LoadWords(cd), KT_OK) << Errors();
    const FilterBlock &block = Block(cd, kt::cdf::kFiltersCertified);
    ASSERT_EQ(block.qwCount, 3u);
    EXPECT_EQ(Words(block), (std::vector<std::string>{"ROAD", "RDE", "RD"}));
    for (uint64_t n = 0; n < block.qwCount; ++n) {
        const FilterRecord &record = block.ptRecords[n];
        EXPECT_STREQ(record.sReplacement, "ROAD");
        EXPECT_EQ(record.dwObject, 3u);
        EXPECT_EQ(record.dwLevelMask, 0xFFu);
        EXPECT_EQ(record.dwItemMask, 0xFFu);
        // The position letters add up as bits: S is 0x01 and M is 0x20.
        EXPECT_EQ(record.qwFlags, 0x21u);
    }
    EXPECT_EQ(Block(cd, kt::cdf::kFiltersNonCertified).qwCount, 0u);
    EXPECT_EQ(Block(cd, kt::cdf::kFiltersSearch).qwCount, 0u);
}

// The number after the object letter is read as hexadecimal and split into two masks, and a part
// that is zero becomes 0xFF. S102 gives level mask 1 and item mask 2; S300 gives 3 and, for its
// zero low byte, 0xFF; P05 has no level part and gets 0xFF there. A bare letter therefore admits
// every level and item bit.
TEST_F(CdfWordsFilters, PositionLettersAndElementMasks) {
    const struct {
        const char *line;
        uint64_t flags;
        uint32_t object, levels, items;
    } cases[] = {
        {"S,MS,A,B", 0x01, 3, 0xFF, 0xFF},     // M before S is ignored
        {"S,SM,A,B", 0x21, 3, 0xFF, 0xFF},
        {"S,pet,A,B", 0x0E, 3, 0xFF, 0xFF},    // letters in either case
        {"B,D,A,B", 0x10, 5, 0xFF, 0xFF},
        {"L,,A,B", 0x00, 6, 0xFF, 0xFF},
        {"S102,S,A,B", 0x01, 3, 0x01, 0x02},   // level mask v / 256, item mask v & 0xFF
        {"S300,S,A,B", 0x01, 3, 0x03, 0xFF},
        {"P05,S,A,B", 0x01, 0, 0xFF, 0x05},
        {"h1ff,S,A,B", 0x01, 11, 0x01, 0xFF},
        {"S,SMTE,A,B", 0x29, 3, 0xFF, 0xFF},   // at most three letters are read
    };
    for (const auto &c : cases) {
        CountryData *cd = Country(std::string("NonCertFilters=") + c.line + "\n");
        ASSERT_NE(cd, nullptr);
        ASSERT_EQ(LoadWords(cd), KT_OK) << c.line << "\n" << Errors();
        const FilterBlock &block = Block(cd, kt::cdf::kFiltersNonCertified);
        // A and B each give a record with the same settings, so looking at the first one is
        // enough.
        ASSERT_EQ(block.qwCount, 2u) << c.line;
        EXPECT_EQ(block.ptRecords[0].qwFlags, c.flags) << c.line;
        EXPECT_EQ(block.ptRecords[0].dwObject, c.object) << c.line;
        EXPECT_EQ(block.ptRecords[0].dwLevelMask, c.levels) << c.line;
        EXPECT_EQ(block.ptRecords[0].dwItemMask, c.items) << c.line;
    }
}

// A line needs an object letter that is known, a position field, a replacement and at least one
// further word. An unknown position letter fails the load even after a valid one, as in SQ, unlike
// an M that comes too early, which is skipped. The fifth case shows that a good first line does
// not save a bad continuation line.
TEST_F(CdfWordsFilters, FaultyLinesFailTheLoad) {
    const struct {
        const char *keys;
        StatusCode status;
        const char *detail;
    } cases[] = {
        {"Filters=S,S,ROAD\n", KT_ERR_CDF_INVALID_OBJECT, "Invalid filter list element"},
        {"Filters=S,S\n", KT_ERR_CDF_INVALID_OBJECT, "Invalid filter list element"},
        {"Filters=\n", KT_ERR_CDF_INVALID_OBJECT, "Invalid filter list element"},
        {"SearchFilters=Q,S,ROAD,RD\n", KT_ERR_CDF_INVALID_OBJECT, "Invalid filter list element"},
        {"NonCertFilters=S,S,A,B\n+R,S,A,B\n", KT_ERR_CDF_INVALID_OBJECT, "Invalid filter list element"},
        {"Filters=S,SQ,ROAD,RD\n", KT_ERR_CDF_SYNTAX, "Invalid abbreviation syntax"},
        {"SearchFilters=S,1,ROAD,RD\n", KT_ERR_CDF_SYNTAX, "Invalid abbreviation syntax"},
    };
    for (const auto &c : cases) {
        CountryData *cd = Country(c.keys);
        ASSERT_NE(cd, nullptr);
        EXPECT_EQ(LoadWords(cd), c.status) << c.keys;
        EXPECT_NE(Errors().find(c.detail), std::string::npos) << c.keys << Errors();
    }
}

TEST_F(CdfWordsFilters, LongestWordFirstAndEqualLengthsKeepFileOrder) {
    CountryData *cd = Country("SearchFilters=S,S,AB,CD,EFG\n+L,T,HI,JK,LMNOPQ\n");
    ASSERT_NE(cd, nullptr);
    ASSERT_EQ(LoadWords(cd), KT_OK) << Errors();
    EXPECT_EQ(Words(Block(cd, kt::cdf::kFiltersSearch)),
              (std::vector<std::string>{"LMNOPQ", "EFG", "AB", "CD", "HI", "JK"}));
    // The longest word comes from the second line, and its object 6 is that of L: sorting moves
    // whole records, not just their words.
    EXPECT_EQ(Block(cd, kt::cdf::kFiltersSearch).ptRecords[0].dwObject, 6u);
}

// The text before the colon is looked up without regard to case and replaced by the text after it,
// before the line is split. S,S,ROAD,RD is thus loaded as S,T,AVENUE,RD, which changes the
// position flag and the replacement but keeps RD. The second update matches no line and has no
// effect.
TEST_F(CdfWordsFilters, UpdateFiltersChangeOnlyCertifiedLines) {
    CountryData *cd = Country("UpdateFilters=s,s,road:S,T,AVENUE\n+X,Z:Y\n"
                              "Filters=S,S,ROAD,RD\n+L,S,TOWN,TN\n"
                              "NonCertFilters=S,S,ROAD,RD\n");
    ASSERT_NE(cd, nullptr);
    ASSERT_EQ(LoadWords(cd), KT_OK) << Errors();
    const FilterBlock &certified = Block(cd, kt::cdf::kFiltersCertified);
    ASSERT_EQ(certified.qwCount, 4u);
    EXPECT_EQ(Words(certified), (std::vector<std::string>{"AVENUE", "TOWN", "RD", "TN"}));
    EXPECT_STREQ(certified.ptRecords[0].sReplacement, "AVENUE");
    EXPECT_EQ(certified.ptRecords[0].qwFlags, 0x08u);
    EXPECT_STREQ(certified.ptRecords[2].sReplacement, "AVENUE");
    const FilterBlock &plain = Block(cd, kt::cdf::kFiltersNonCertified);
    // The same line under NonCertFilters keeps its word ROAD and its flag for S.
    EXPECT_EQ(Words(plain), (std::vector<std::string>{"ROAD", "RD"}));
    EXPECT_EQ(plain.ptRecords[0].qwFlags, 0x01u);
}

TEST_F(CdfWordsFilters, ABlockGrowsForLinesOfManyWords) {
    // Four lines of 81 records each: one line adds more records than the
    // free room at which the block grows.
    std::string keys = "Filters=";
    for (int line = 0; line < 4; ++line) {
        // Lines after the first begin with a plus sign, which continues the value of the same key.
        keys += line == 0 ? "S,S,ROADS" : "+S,S,ROADS";
        // The 80 words repeat ten different ones eight times, and the expected count holds only if
        // duplicates keep their own records. The casts are needed because adding to a character
        // gives an int, which cannot be appended to a string.
        for (int n = 0; n < 80; ++n) keys += std::string(",") + char('a' + line) + char('0' + n % 10);
        keys += "\n";
    }
    CountryData *cd = Country(keys);
    ASSERT_NE(cd, nullptr);
    ASSERT_EQ(LoadWords(cd), KT_OK) << Errors();
    const FilterBlock &block = Block(cd, kt::cdf::kFiltersCertified);
    // Stops the test on a wrong count, since the checks below read fixed positions up to 323.
    ASSERT_EQ(block.qwCount, 324u);
    EXPECT_GE(block.qwCapacity, block.qwCount);
    // The four ROADS are longer than the two-character words and fill positions 0 to 3. The others
    // follow in file order, from a0 at 4 to d9 at 323.
    EXPECT_STREQ(block.ptRecords[3].sWord, "ROADS");
    EXPECT_STREQ(block.ptRecords[4].sWord, "a0");
    EXPECT_STREQ(block.ptRecords[323].sWord, "d9");
}

// The two keys are not merged: with V5Filters present, neither OLD nor O from the plain key
// reaches the block.
TEST_F(CdfWordsFilters, VersionTaggedKeyIsPreferred) {
    CountryData *cd = Country("Filters=S,S,OLD,O\nV5Filters=S,S,NEW,N\n");
    ASSERT_NE(cd, nullptr);
    ASSERT_EQ(LoadWords(cd), KT_OK) << Errors();
    EXPECT_EQ(Words(Block(cd, kt::cdf::kFiltersCertified)), (std::vector<std::string>{"NEW", "N"}));
}

}  // namespace
