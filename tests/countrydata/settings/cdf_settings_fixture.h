// Fixture of the verification settings tests: a handle made by the creation
// core over a small country (street, place and postcode levels, so that
// layouts can name elements) with the creation flags of the test, and the
// settings loader run on it over the same country with the test's keys.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "countrydata/settings/cdf_batch_specials.h"
#include "countrydata/cdf_record.h"
#include "countrydata/settings/cdf_settings.h"
#include "kt_cdf_settings.h"
#include "kt_countrydata.h"
#include "kt_general.h"
#include "support/cdf_fixture.h"
#include "support/list_contents.h"

namespace kt::test {

// The country of the tests, section [TST]; countryCode (when given) becomes
// its CountryCode key.
inline std::string SettingsCountry(const std::string &keys, const std::string &countryCode = "") {
    std::string text = "[TST]\nCountryName=Testland\nComment=Standard\nDefaultItemOrder=S11 L11\n"
                       "AddressLineCount=1\nAddressLine1=S11\n"
                       "PremiseLevels=1,1\n+Number\n"
                       "StreetLevels=1,2\n+Name,Type\n"
                       "PlaceLevels=1,1\n+Town\n"
                       "PostcodeLevels=1,1\n+Postcode\n";
    if (!countryCode.empty()) text += "CountryCode=" + countryCode + "\n";
    return text + keys;
}

class CdfSettingsTest : public CountryDataTest {
protected:
    // Creates the handle over the country alone with the flags, then runs
    // the settings loader over the country with the keys; its status. cd_
    // is the handle (null when the creation failed, which fails the test).
    StatusCode Load(const std::string &keys, uint64_t flags = KT_CDF_CREATE_VERIFY,
                    const std::string &countryCode = "") {
        texts_.push_back(std::make_unique<IniText>(SettingsCountry("", countryCode)));
        cd_ = CreateLoaded(*texts_.back(), "TST", nullptr, flags);
        texts_.push_back(std::make_unique<IniText>(SettingsCountry(keys, countryCode)));
        if (cd_ == nullptr) return KT_ERR_NO_MEMORY;
        return kt::cdf::LoadBatchSpecials(cd_, texts_.back()->get(), "");
    }

    // Loads the keys; the test fails unless the load succeeds.
    CountryData *Loaded(const std::string &keys, uint64_t flags = KT_CDF_CREATE_VERIFY,
                        const std::string &countryCode = "") {
        const StatusCode status = Load(keys, flags, countryCode);
        EXPECT_EQ(status, KT_OK) << keys;
        return status == KT_OK ? cd_ : nullptr;
    }

    kt::cdf::SettingsBlock &Settings() { return cd_->tSettings; }
    // The country with the keys of the last load.
    HINI ini() { return texts_.back()->get(); }

    // The entries of a string list, in order.
    static std::vector<std::string> Texts(HLIST list) { return kt::test::Strings(list); }

    // The newest entries of the calling thread's error history, joined.
    static std::string Errors() { return NewestErrorTexts(); }

    // The texts go while the allocator still runs; the handles keep no
    // pointer into them.
    void TearDown() override {
        texts_.clear();
        CountryDataTest::TearDown();
    }

    CountryData *cd_ = nullptr;

private:
    std::vector<std::unique_ptr<IniText>> texts_;
};

}  // namespace kt::test
