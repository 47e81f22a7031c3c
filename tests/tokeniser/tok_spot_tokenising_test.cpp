// SpotCountry in tokenising mode, as a tokeniser instance runs it after
// the full parse: the country name is taken out of play and carries the
// country element (split off when it ends a longer token), LUXEMBOURG stays
// a generic place, and a euro rule counts only for its country or a
// variant of it (FRX takes the rules of FRA).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/tokeniser/tok_spot_fixture.h"
#include "tokeniser/tok_internal.h"

namespace tok_spot_tokenising_test {

using kt::test::SpotTest;

std::string TsOlts(const OLT *elements, uint32_t count) {
    std::string text;
    for (uint32_t i = 0; i < count; ++i) {
        text += (i == 0 ? "" : " ") + std::to_string(elements[i].wObjectCode) + "." +
                std::to_string(elements[i].wLevel) + "." + std::to_string(elements[i].wTag);
    }
    return text;
}

class SpotTokenisingTest : public SpotTest {
protected:
    void SetUp() override {
        SpotTest::SetUp();
        WriteCountryFile();
        ASSERT_EQ(TOKAcquireCountryList(&list_), KT_OK);
        address_ = std::make_unique<TokenisedAddress>();
        std::memset(address_.get(), 0, sizeof *address_);
    }
    void TearDown() override {
        TOKReleaseCountryList(list_);
        SpotTest::TearDown();
    }

    // Parses the text fully and spots it for the instance's country.
    StatusCode Tokenise(const char *text, uint32_t country) {
        TOKFullParse(address_.get(), nullptr, text, 0);
        address_->dwCountry = country;
        address_->sSpottedCode[0] = '\0';
        return SpotCountry(address_.get(), &settings_, country, nullptr, list_, nullptr, nullptr, "- ", 1, 1);
    }
    const Token &At(uint32_t i) const { return address_->atTokens[i]; }

    CountryList *list_ = nullptr;
    PostcodeSetting settings_{};
    std::unique_ptr<TokenisedAddress> address_;
};

// A last token that is exactly a descriptor: spotted, taken out of play,
// the country element its only engine element.
TEST_F(SpotTokenisingTest, DescriptorTokenConsumed) {
    ASSERT_EQ(Tokenise("1 HIGH ST, LONDON, FRANCE", 1), KT_OK);
    EXPECT_EQ(address_->dwCountry, 6u);
    EXPECT_STREQ(address_->sSpottedCode, "FRA");
    ASSERT_EQ(address_->dwTokenCount, 3u);
    EXPECT_EQ(At(2).iConsumed, 1);
    EXPECT_EQ(TsOlts(At(2).atEngineElements, At(2).dwEngineCount), "7.0.0");
    EXPECT_EQ(At(1).iConsumed, 0);
}

// A descriptor at the end of a longer token is split off; the new token is
// out of play with the country element, the first half keeps its text.
TEST_F(SpotTokenisingTest, DescriptorSplitOff) {
    ASSERT_EQ(Tokenise("1 HIGH ST, LONDON, LE FRANCE", 1), KT_OK);
    EXPECT_EQ(address_->dwCountry, 6u);
    ASSERT_EQ(address_->dwTokenCount, 4u);
    EXPECT_STREQ(At(2).sNormalised, "LE");
    EXPECT_STREQ(At(2).sText, "LE");
    EXPECT_EQ(At(2).iConsumed, 0);
    EXPECT_STREQ(At(3).sNormalised, "FRANCE");
    EXPECT_EQ(At(3).iConsumed, 1);
    EXPECT_EQ(TsOlts(At(3).atEngineElements, At(3).dwEngineCount), "7.0.0");
}

// LUXEMBOURG spotted as LUX stays in play as a generic place.
TEST_F(SpotTokenisingTest, LuxembourgStaysAPlace) {
    ASSERT_EQ(Tokenise("12 RUE DE LA GARE, LUXEMBOURG", 10), KT_OK);
    EXPECT_EQ(address_->dwCountry, 10u);
    EXPECT_STREQ(address_->sSpottedCode, "LUX");
    EXPECT_EQ(At(1).iConsumed, 0);
    EXPECT_EQ(TsOlts(At(1).atEngineElements, At(1).dwEngineCount), "6.65535.65535");
}

// Only the instance's country is recognised: FRANCE means nothing to DEU.
TEST_F(SpotTokenisingTest, OtherCountriesNotRecognised) {
    ASSERT_EQ(Tokenise("1 HAUPTSTR, BERLIN, FRANCE", 3), KT_OK);
    EXPECT_EQ(address_->dwCountry, 3u);
    EXPECT_EQ(At(2).iConsumed, 0);
}

// A rule listed under FRA does not count for DEU; it counts for FRX and
// gives FRX, the prefix cut from the token.
TEST_F(SpotTokenisingTest, EuroRuleOfTheBaseCountry) {
    struct {
        uint32_t country;
        uint32_t spotted;
        const char *code;
        const char *normalised;
        const char *text;   // as typed, with the blank after the comma
        const char *prefix;
    } const cases[] = {
        {3, 3, "", "F-75001", " F-75001", ""},
        {8, 8, "FRX", "75001", " 75001", "F"},
        {6, 6, "FRA", "75001", " 75001", "F"},
        {1, 6, "FRA", "75001", " 75001", "F"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.country);
        ASSERT_EQ(Tokenise("1 RUE DE LA PAIX, F-75001, PARIS", c.country), KT_OK);
        EXPECT_EQ(address_->dwCountry, c.spotted);
        EXPECT_STREQ(address_->sSpottedCode, c.code);
        EXPECT_STREQ(At(1).sNormalised, c.normalised);
        EXPECT_STREQ(At(1).sText, c.text);
        EXPECT_STREQ(address_->sEuroPrefix, c.prefix);
    }
}

}  // namespace tok_spot_tokenising_test
