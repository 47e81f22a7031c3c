// The scoring settings tests: handles made by the creation core over a
// country data text held for the test's length, on which the tests run the
// scoring loaders themselves, and readable forms of the stored elements.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "countrydata/cdf_record.h"
#include "countrydata/scoring/cdf_scoring.h"
#include "countrydata/model/cdf_specifier.h"
#include "kt_cdf_scoring.h"
#include "kt_general.h"
#include "support/cdf_fixture.h"

namespace kt::test {

class CdfScoringTest : public CountryDataTest {
protected:
    // The texts are closed while the library still runs.
    void TearDown() override {
        texts_.clear();
        CountryDataTest::TearDown();
    }

    // A handle over "[GBR]" (or the given data id) followed by the text.
    CountryData *Handle(const std::string &text, const char *dataId = "GBR") {
        texts_.push_back(std::make_unique<IniText>("[" + std::string(dataId) + "]\n" + text));
        IniText &cdf = *texts_.back();
        EXPECT_TRUE(cdf.ok());
        return Create(cdf, dataId);
    }
    HINI Ini() { return texts_.back()->get(); }

private:
    std::vector<std::unique_ptr<IniText>> texts_;
};

// "S11"-style form of an element: none parts as "0", no object as "-".
inline std::string ScoringElementText(const OLT &e) {
    if (e.wObjectCode == kt::cdf::kNone) return "-";
    auto digit = [](uint32_t v) -> char {
        if (v == kt::cdf::kNone) return '0';
        return v < 9 ? static_cast<char>('1' + v) : static_cast<char>('A' + (v - 9));
    };
    std::string out(1, kt::cdf::GetObjectCode(e.wObjectCode));
    out += digit(e.wLevel);
    out += digit(e.wTag);
    return out;
}

// The detail text of the newest reported error.
inline std::string ScoringNewestError() {
    const char *text = LowErrorLogGet(KT_ERRQUERY_ALL, 0);
    return text != nullptr ? text : "";
}

}  // namespace kt::test
