// A fixture for country spotting tests: the library started as a host
// starts it, a program directory with a country file, spotters opened
// through KTCSPAccess from settings and input line texts, and helpers that
// spot an address and give the spotted row.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kt_country_spot.h"
#include "kt_status_tokeniser.h"
#include "kt_tokeniser.h"
#include "support/cdf_fixture.h"
#include "support/country_file_fixture.h"
#include "support/writers/country_file_writer.h"

namespace kt::test {

// The country file most spotting tests use.
inline CountryFileWriter SpotSampleCountryFile() {
    return CountryFileWriter()
        .Country("AUS", {"AUSTRALIA", "AUS"})
        .Country("DEU", {"GERMANY", "DEUTSCHLAND"})
        .Country("FRA", {"FRANCE"})
        .Country("GBR", {"UNITED KINGDOM", "WALES", "ENGLAND"})
        .Country("LUX", {"LUXEMBOURG"})
        .Country("NLD", {"NETHERLANDS", "HOLLAND"})
        .Country("USA", {"UNITED STATES", "USA"})
        .Cities("GBR", {"PARIS,FRA", "AMSTERDAM,NLD"})
        .Conflicts("GBR", {"HOLLAND"})
        .EuroRules("FRA", {"F,NNNNN"})
        .EuroRules("DEU", {"D,NNNNN"});
}

inline std::string SpotRow(const TokCountry &row) {
    return std::to_string(row.dwDataId) + " " + row.sCode + " " + std::to_string(row.dwEngineCountry);
}

class SpotTest : public CountryFileDirTest {
protected:
    void TearDown() override {
        for (CountrySpotter *spotter : spotters_) Close(spotter);
        spotters_.clear();
        inis_.clear();
        CountryFileDirTest::TearDown();
    }

    void WriteCountryFile(const CountryFileWriter &writer = SpotSampleCountryFile()) { dir_->Write(writer); }

    // Opens a spotter over settings and input line texts (section "Spot");
    // gives the status and the spotter (closed by the fixture).
    StatusCode Open(CountrySpotter **spotter, const std::string &settings = "",
                    const std::string &lineSpec = "") {
        inis_.push_back(std::make_unique<IniText>("[Spot]\n" + settings));
        IniText *settingsIni = inis_.back().get();
        inis_.push_back(std::make_unique<IniText>("[Spot]\n" + lineSpec));
        IniText *lineSpecIni = inis_.back().get();
        CspOpenRequest request;
        KTCSPBuildOpen(&request, settingsIni->get(), "Spot", lineSpecIni->get(), "Spot");
        KTCSPAccess(&request.tHeader);
        *spotter = static_cast<CountrySpotter *>(request.tHeader.pvInstance);
        if (*spotter != nullptr) spotters_.push_back(*spotter);
        return static_cast<StatusCode>(request.tHeader.iStatus);
    }
    CountrySpotter *OpenOk(const std::string &settings = "", const std::string &lineSpec = "") {
        CountrySpotter *spotter = nullptr;
        EXPECT_EQ(Open(&spotter, settings, lineSpec), KT_OK);
        return spotter;
    }

    static StatusCode Close(CountrySpotter *spotter) {
        CspCloseRequest request;
        KTCSPBuildClose(&request, spotter);
        KTCSPAccess(&request);
        EXPECT_EQ(request.pvInstance, nullptr);
        return static_cast<StatusCode>(request.iStatus);
    }
    // Closes a spotter the fixture opened before the test ends.
    StatusCode CloseNow(CountrySpotter *spotter) {
        std::erase(spotters_, spotter);
        return Close(spotter);
    }

    // Spots the text for the home code; gives the status and the row.
    static StatusCode Spot(CountrySpotter *spotter, const char *text, const char *home, uint32_t spotCity,
                           TokCountry *row) {
        CspSpotRequest request;
        KTCSPBuildSpot(&request, spotter, text, TOKIsoVal(home), spotCity);
        KTCSPAccess(&request.tHeader);
        *row = request.tCountry;
        return static_cast<StatusCode>(request.tHeader.iStatus);
    }
    // The spotted row as "dataId code EngineCountry"; the test fails when
    // the spot does.
    static std::string SpotOk(CountrySpotter *spotter, const char *text, const char *home = "GBR",
                              uint32_t spotCity = 0) {
        TokCountry row{};
        EXPECT_EQ(Spot(spotter, text, home, spotCity, &row), KT_OK) << text;
        return SpotRow(row);
    }

    std::vector<std::unique_ptr<IniText>> inis_;
    std::vector<CountrySpotter *> spotters_;
};

}  // namespace kt::test
