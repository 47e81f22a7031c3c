// The letter case of US address texts: the English and plain case tables,
// the capitalisation lists as the US country data gives them, words of any
// length, and output written into the input buffer or a buffer of its own.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "countrydata/cdf_create.h"
#include "countrydata/words/cdf_us.h"
#include "kt_cdf_us.h"
#include "support/cdf_fixture.h"

namespace cdf_us_case_test {

using kt::test::IniText;

struct UsCaseElement {
    uint32_t object, level, item;
};
constexpr UsCaseElement kAnyElement{KT_CDF_NONE, KT_CDF_NONE, KT_CDF_NONE};
constexpr UsCaseElement kStreetName{3, 0, 0};   // S11
constexpr UsCaseElement kTown{6, 0, 0};         // L11

class CdfUsCase : public kt::test::CountryDataTest {
protected:
    void TearDown() override {
        for (CountryData *cd : handles_) KTCDF_Delete(cd);
        handles_.clear();
        texts_.clear();   // while the library still runs
        CountryDataTest::TearDown();
    }

    // A USA handle with the US lists of the keys loaded.
    CountryData *Load(const std::string &keys) {
        texts_.push_back(std::make_unique<IniText>("[USA]\n" + keys));
        CountryData *cd = nullptr;
        EXPECT_EQ(kt::cdf::CreateCountryHandle(&cd, texts_.back()->get(), "USA", nullptr, 0, nullptr), KT_OK);
        if (cd == nullptr) return nullptr;
        handles_.push_back(cd);
        EXPECT_EQ(kt::cdf::CreateUSResources(cd, texts_.back()->get(), ""), KT_OK);
        return cd;
    }

    // The text capitalised into a buffer of its own and in place; the test
    // fails when the two differ or the input changed.
    static std::string Case(CountryData *cd, const std::string &input, UsCaseElement element = kAnyElement,
                            const char *language = "044") {
        std::vector<char> in(input.begin(), input.end());
        in.push_back('\0');
        std::vector<char> out(in.size(), '#');
        EXPECT_EQ(KTCDF_USCaseSet(cd, language, in.data(), out.data(), element.object, element.level, element.item),
                  KT_OK);
        EXPECT_EQ(std::string(in.data()), input);
        EXPECT_EQ(KTCDF_USCaseSet(cd, language, in.data(), in.data(), element.object, element.level, element.item),
                  KT_OK);
        EXPECT_EQ(std::string(in.data()), std::string(out.data())) << "in place";
        return out.data();
    }

private:
    std::vector<std::unique_ptr<IniText>> texts_;
    std::vector<CountryData *> handles_;
};

TEST_F(CdfUsCase, EnglishTableWithAndWithoutLists) {
    const struct {
        const char *keys;
        const char *input;
        UsCaseElement element;
        const char *output;
    } cases[] = {
        // No capitalisation lists.
        {"", "MAIN STREET", kAnyElement, "Main Street"},
        {"", "123 MAIN ST", kAnyElement, "123 Main ST"},
        {"", "NY 10001", kAnyElement, "NY 10001"},
        {"", "APT 4B", kAnyElement, "Apt 4B"},
        {"", "B12", kAnyElement, "B12"},
        {"", "ABC12", kAnyElement, "Abc12"},
        {"", "21ST", kAnyElement, "21ST"},
        {"", "CO-OP", kAnyElement, "Co-op"},
        {"", "12 AND 14 HIGH STREET", kAnyElement, "12 and 14 High Street"},
        {"", "MAIN STREET,", kAnyElement, "Main Street"},
        {"", "O'BRIEN", kAnyElement, "O'Brien"},
        {"", "A STREET", kAnyElement, "A Street"},
        // With lists: the pattern as stored, then the list's case.
        {"USFirstAfter=Mc*\n", "MCDONALD", kAnyElement, "McDonald"},
        {"USLowerAfter=Mc*\n", "MCDONALD", kAnyElement, "Mcdonald"},
        {"USUpperAfter=Mc*\n", "MCDONALD", kAnyElement, "McDONALD"},
        {"USFirstAfter=MC*\n", "MCDONALD", kAnyElement, "MCDonald"},
        {"USLowerInMiddle=OF\n", "CITY OF BOSTON", kAnyElement, "City of Boston"},
        {"USLowerInMiddle=OF\n", "OF BOSTON", kAnyElement, "OF Boston"},   // first word
        {"USLowerInMiddle=OF\n", "CITY OF", kAnyElement, "City OF"},       // last word
        {"USLowerAfterDigits=ST\n", "21ST", kAnyElement, "21st"},
        {"USLowerAfterDigits=ST\n", "3RD", kAnyElement, "3RD"},
        {"USDependantCap=S11,Ne\n", "NE", kStreetName, "Ne"},
        {"USDependantCap=S11,Ne\n", "NE", kTown, "NE"},
    };
    for (const auto &c : cases) {
        CountryData *cd = Load(c.keys);
        ASSERT_NE(cd, nullptr);
        EXPECT_EQ(Case(cd, c.input, c.element), c.output) << c.keys << c.input;
    }
}

TEST_F(CdfUsCase, EnglishCharacterMapAndSubItemSeparator) {
    CountryData *cd = Load("");
    ASSERT_NE(cd, nullptr);
    const struct {
        const char *input, *output;
    } cases[] = {
        {"O\"BRIEN", "O'Brien"},             // double quote and grave accent become apostrophes
        {"O`BRIEN", "O'Brien"},
        {"MAIN|ST", "Main ST"},              // a vertical bar becomes a blank
        {"MAIN\x11ST", "Main\x11ST"},        // byte 0x11 counts as a blank, and is kept
        {"MAIN ST,,,", "Main St"},           // every trailing comma goes
        {"MAIN ST, APT 4", "Main St, Apt 4"},
        {"", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(Case(cd, c.input), c.output) << c.input;
}

TEST_F(CdfUsCase, OtherLanguagesUseThePlainTable) {
    CountryData *cd = Load("");
    ASSERT_NE(cd, nullptr);
    for (const char *language : {"001", "", static_cast<const char *>(nullptr)}) {
        EXPECT_EQ(Case(cd, "NY 10001", kAnyElement, language), "Ny 10001");
        EXPECT_EQ(Case(cd, "CO-OP", kAnyElement, language), "Co-Op");
        EXPECT_EQ(Case(cd, "12 AND 14", kAnyElement, language), "12 And 14");
        EXPECT_EQ(Case(cd, "MAIN STREET,", kAnyElement, language), "Main Street,");
        EXPECT_EQ(Case(cd, "O\"BRIEN", kAnyElement, language), "O\"Brien");
    }
}

// A word is the whole run of word characters, however long.
TEST_F(CdfUsCase, LongWordsAreOneWord) {
    CountryData *cd = Load("USFirstAfter=Mc*\n");
    ASSERT_NE(cd, nullptr);
    EXPECT_EQ(Case(cd, std::string(100, 'A') + " STREET"), "A" + std::string(99, 'a') + " Street");
    EXPECT_EQ(Case(cd, "MC" + std::string(90, 'D')), "McD" + std::string(89, 'd'));
    EXPECT_EQ(Case(cd, std::string(80, '7') + "TH"), std::string(80, '7') + "TH");
}

// A handle without US lists (any country but the US) capitalises by the
// fixed rules alone.
TEST_F(CdfUsCase, HandleWithoutListsUsesTheFixedRules) {
    IniText cdf("[GBR]\n");
    CountryData *cd = Create(cdf, "GBR");
    ASSERT_NE(cd, nullptr);
    EXPECT_EQ(Case(cd, "CITY OF MCDONALD"), "City OF Mcdonald");
}

}  // namespace cdf_us_case_test
