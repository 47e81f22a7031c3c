// Country spotting through KTCSPAccess as the batch API calls it: the
// spotting cases as one table (descriptors, suffixes and their refusal,
// NEW SOUTH WALES, codes on country lines, euro postcodes, conflicts,
// foreign cities, no clue), the spotter's life (open, close, refusals),
// and spotting without an instance through KTTOKAccess code 49.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "kt_general.h"
#include "tests/tokeniser/tok_spot_fixture.h"

namespace tok_spot_access_test {

using kt::test::CountryFileWriter;
using kt::test::SpotSampleCountryFile;
using kt::test::SpotTest;

struct SpotCase {
    const char *name;
    const char *text;
    const char *home;
    uint32_t spotCity;
    const char *settings;   // of the spotter, section "Spot"
    const char *lineSpec;   // of the spotter, section "Spot"
    const char *expected;   // "dataId code EngineCountry"
};

constexpr const char *kCountryLines = "InputLineCount=3\nInputLine2=X11\nInputLine3=X11\n";
constexpr const char *kNoRestrict = "EuroPostcodeRestrict=No\n";
// Lines reserved for the postcode only, or for the country only: the
// tokens on them carry that bit but no fixed element.
constexpr const char *kPostcodeLine = "InputLineCount=2\nInputLine1=S11\nInputLine2=C11\n";
constexpr const char *kCountryLineOnly = "InputLineCount=2\nInputLine1=S11\nInputLine2=X11\n";

const SpotCase kSpotCases[] = {
    {"last token a descriptor", "1 HIGH ST, LONDON, FRANCE", "GBR", 0, "", "", "6 FRA 6"},
    {"descriptor in other spelling", "1 HIGH ST, LONDON, Fran.ce!", "GBR", 0, "", "", "6 FRA 6"},
    {"street text before a descriptor longer than half of it", "1 HIGH ST, LONDON, CHEMIN FRANCE", "GBR", 0, "",
     "", "0  0"},
    {"shorter text before a descriptor", "1 HIGH ST, LONDON, LE FRANCE", "GBR", 0, "", "", "6 FRA 6"},
    {"home NUL takes a descriptor behind any text", "1 HIGH ST, LONDON, CHEMIN FRANCE", "NUL", 0, "", "",
     "6 FRA 6"},
    {"NEW SOUTH WALES is AUS, not GBR", "1 GEORGE ST, SYDNEY, NEW SOUTH WALES", "GBR", 0, "", "", "2 AUS 2"},
    {"New-South Wales spelt otherwise", "1 GEORGE ST, SYDNEY, New-South wales", "GBR", 0, "", "", "2 AUS 2"},
    {"WALES alone is GBR", "1 HIGH ST, CARDIFF, WALES", "DEU", 0, "", "", "9 GBR 9"},
    {"two descriptors: the one nearer the start", "1 HIGH ST, FRANCE, GERMANY", "GBR", 0, "", "", "6 FRA 6"},
    {"the first token is not searched", "FRANCE, GERMANY", "GBR", 0, "", "", "3 DEU 3"},
    {"no clue: row 0, empty code", "1 HIGH ST, LONDON", "GBR", 0, "", "", "0  0"},
    {"whole token: words before a digit", "1 HIGH ST, LONDON, UNITED KINGDOM 12", "DEU", 0, "", "", "9 GBR 9"},
    {"whole token: a last word dropped", "1 HIGH ST, LONDON, UNITED STATES OF AMERICA", "GBR", 0, "", "",
     "0  0"},
    {"code on a country line ends the first pass", "1 HIGH ST, LE GERMANY, fra", "GBR", 0, "", kCountryLines,
     "6 FRA 6"},
    {"without a code the country line's descriptor", "1 HIGH ST, GERMANY, FRAN", "GBR", 0, "", kCountryLines,
     "3 DEU 3"},
    {"a descriptor on a postcode line, no country line", "1 HIGH ST,FRANCE", "GBR", 0, "", kPostcodeLine,
     "6 FRA 6"},
    {"a euro postcode on a country line, no postcode line", "1 HIGH ST,F-75001", "GBR", 0, "", kCountryLineOnly,
     "6 FRA 6"},
    {"a code off the country lines is no code", "1 HIGH ST, LONDON, FRA", "GBR", 0, "", "", "0  0"},
    {"euro postcode", "1 RUE DE LA PAIX, F-75001, PARIS", "GBR", 0, "", "", "6 FRA 6"},
    {"euro postcode in lower case", "1 RUE DE LA PAIX, f 75001, PARIS", "GBR", 0, "", "", "6 FRA 6"},
    {"euro prefix without a separator", "1 RUE DE LA PAIX, F+75001, PARIS", "GBR", 0, "", "", "0  0"},
    {"euro postcode must end the token", "1 RUE DE LA PAIX, F-75001 PARIS", "GBR", 0, "", "", "0  0"},
    {"unrestricted: followed by a word", "1 RUE DE LA PAIX, F-75001 PARIS", "GBR", 0, kNoRestrict, "", "6 FRA 6"},
    {"unrestricted: after a word", "1 RUE DE LA PAIX, PARIS D-10115", "GBR", 0, kNoRestrict, "", "3 DEU 3"},
    {"separators from the settings", "1 RUE DE LA PAIX, F-75001, PARIS", "GBR", 0, "EuroPostcodeSeperators=/\n",
     "", "0  0"},
    {"conflict word of the home country", "1 HIGH ST, HOLLAND", "GBR", 0, "", "", "9 GBR 9"},
    {"same word for another home", "1 HIGH ST, HOLLAND", "DEU", 0, "", "", "13 NLD 11"},
    {"foreign city with the spot-city flag", "10 RUE DE RIVOLI, PARIS", "GBR", 1, "", "", "6 FRA 6"},
    {"foreign city without the flag", "10 RUE DE RIVOLI, PARIS", "GBR", 0, "", "", "0  0"},
    {"cities of another home country", "10 RUE DE RIVOLI, PARIS", "DEU", 1, "", "", "0  0"},
    {"a country named wins over a city", "PARIS, GERMANY", "GBR", 1, "", "", "3 DEU 3"},
};

TEST_F(SpotTest, SpottingTable) {
    WriteCountryFile();
    for (const SpotCase &c : kSpotCases) {
        SCOPED_TRACE(c.name);
        CountrySpotter *spotter = OpenOk(c.settings, c.lineSpec);
        ASSERT_NE(spotter, nullptr);
        EXPECT_EQ(SpotOk(spotter, c.text, c.home, c.spotCity), c.expected) << c.text;
        EXPECT_EQ(CloseNow(spotter), KT_OK);
    }
}

// Without "AUS" in the file, NEW SOUTH WALES names no country at all.
TEST_F(SpotTest, NewSouthWalesWithoutAus) {
    WriteCountryFile(CountryFileWriter().Country("GBR", {"WALES"}).Country("AUS", {"AUSTRALIA"}));
    CountrySpotter *spotter = OpenOk();
    EXPECT_EQ(SpotOk(spotter, "1 GEORGE ST, SYDNEY, NEW SOUTH WALES"), "0  0");
    EXPECT_EQ(SpotOk(spotter, "1 HIGH ST, CARDIFF, WALES", "DEU"), "9 GBR 9");
}

// A spotter keeps the foreign-city list of its home country from its first
// spot on; a later spot must not use a list that an earlier spot freed.
// With no tokeniser open, every spot is the list's only user.
TEST_F(SpotTest, RepeatedCitySpotsWithoutATokeniser) {
    WriteCountryFile();
    CountrySpotter *spotter = OpenOk();
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(SpotOk(spotter, "10 RUE DE RIVOLI, PARIS", "GBR", 1), "6 FRA 6") << round;
        EXPECT_EQ(SpotOk(spotter, "1 HIGH ST, HOLLAND", "GBR", 1), "9 GBR 9") << round;
    }
}

// The spotter acquires the country list on its first spot that can: a
// spot without a country file fails with -12003; once the file is there
// the next spot succeeds.
TEST_F(SpotTest, FirstGoodSpotAcquiresTheList) {
    CountrySpotter *spotter = OpenOk();
    ASSERT_NE(spotter, nullptr);
    TokCountry row{};
    EXPECT_EQ(Spot(spotter, "1 HIGH ST, FRANCE", "GBR", 0, &row), KT_ERR_TOK_COUNTRY_LIST);
    WriteCountryFile();
    EXPECT_EQ(SpotOk(spotter, "1 HIGH ST, FRANCE"), "6 FRA 6");
}

// A failed open frees what it made and leaves the slot NULL; closing NULL
// gives 0.
TEST_F(SpotTest, FailedOpenLeavesNoSpotter) {
    WriteCountryFile();
    CountrySpotter *spotter = reinterpret_cast<CountrySpotter *>(this);
    EXPECT_EQ(Open(&spotter, "", "InputLineCount=101\n"), KT_ERR_TOK_INPUT_SPEC);
    EXPECT_EQ(spotter, nullptr);
    EXPECT_EQ(Close(nullptr), KT_OK);
}

TEST_F(SpotTest, UnassignedCodesAndNoSpotter) {
    for (uint32_t code : {0u, 4u, 49u}) {
        TokRequest request;
        std::memset(&request, 0, sizeof request);
        request.dwFunction = code;
        KTCSPAccess(&request);
        EXPECT_EQ(request.iStatus, KT_ERR_CSP_BAD_FUNCTION) << code;
    }
    TokCountry row{};
    EXPECT_EQ(Spot(nullptr, "FRANCE", "GBR", 0, &row), KT_ERR_CSP_BAD_FUNCTION);
}

TEST(SpotNotStarted, EveryCodeGives12201) {
    ASSERT_EQ(gwLibCount, 0);
    for (uint32_t code : {1u, 2u, 3u, 7u}) {
        TokRequest request;
        std::memset(&request, 0, sizeof request);
        request.dwFunction = code;
        KTCSPAccess(&request);
        EXPECT_EQ(request.iStatus, KT_ERR_CSP_NOT_STARTED) << code;
        EXPECT_EQ(request.pvInstance, nullptr);
    }
}

// Both status codes of the component have their texts.
TEST_F(SpotTest, StatusTexts) {
    CountrySpotter *spotter = OpenOk();
    ASSERT_NE(spotter, nullptr);
    const std::pair<int, const char *> texts[] = {
        {KT_ERR_CSP_BAD_FUNCTION, "Unknown function code of country spotting"},
        {KT_ERR_CSP_NOT_STARTED, "Country spotting used before the library was started"},
    };
    for (const auto &[code, expected] : texts) {
        const char *text = KTErrMsg(code);
        ASSERT_NE(text, nullptr) << code;
        EXPECT_NE(std::string(text).find(expected), std::string::npos) << text;
    }
}

// Code 49 of KTTOKAccess with the caller's own address and handles: twice
// with the city flag, the handles looked up again on each call and not
// left pointing into a list the call released.
TEST_F(SpotTest, SpotWithoutInstanceTwice) {
    WriteCountryFile();
    auto address = std::make_unique<TokenisedAddress>();
    std::memset(address.get(), 0, sizeof *address);
    InputLineSpec spec{};
    PostcodeSetting settings{};
    uint32_t loaded = 0;
    HLIST cities = nullptr;
    HLIST conflicts = nullptr;
    for (int round = 0; round < 2; ++round) {
        address->dwBaseCountry = 9;
        TokSpotRequest request;
        std::memset(&request, 0, sizeof request);
        request.tHeader.dwFunction = KT_TOK_SPOT_COUNTRY;
        request.psAddress = "10 RUE DE RIVOLI, PARIS";
        request.ptAddress = address.get();
        request.psEuroSeparators = "- ";
        request.dwEuroRestrict = 1;
        request.ptLineSpec = &spec;
        request.ptSettings = &settings;
        request.pdwForeignListsLoaded = &loaded;
        request.phForeignCities = &cities;
        request.phConflicts = &conflicts;
        request.dwSpotCity = 1;
        KTTOKAccess(&request.tHeader);
        EXPECT_EQ(request.tHeader.iStatus, KT_OK) << round;
        EXPECT_EQ(address->dwCountry, 6u) << round;
        EXPECT_STREQ(address->sSpottedCode, "FRA") << round;
        EXPECT_EQ(cities, nullptr);
        EXPECT_EQ(conflicts, nullptr);
    }
}

}  // namespace tok_spot_access_test
