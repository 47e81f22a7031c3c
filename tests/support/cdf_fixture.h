// Fixtures of the country data tests: an ini environment over a text held
// in memory (the form in which housekeeping delivers the country data), and
// CountryData handles made by the creation core, deleted at the end of the
// test while the library still runs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "countrydata/cdf_create.h"
#include "countrydata/cdf_record.h"
#include "kernel/ini/kt_ini_internal.h"
#include "kt_countrydata.h"
#include "kt_general.h"
#include "kt_ini.h"
#include "support/ini_text.h"
#include "support/kernel_fixture.h"

namespace kt::test {

// The newest entries (at most count) of the calling thread's error
// history, newest first, each followed by a newline.
inline std::string NewestErrorTexts(uint32_t count = 8) {
    std::string all;
    for (uint32_t n = 0; n < count; ++n) {
        const char *text = LowErrorLogGet(KT_ERRQUERY_ALL, n);
        if (text != nullptr) all += std::string(text) + "\n";
    }
    return all;
}

class CountryDataTest : public KernelTest {
protected:
    void TearDown() override {
        for (CountryData *cd : handles_) KTCDF_Delete(cd);
        handles_.clear();
        KernelTest::TearDown();
    }

    // A handle made over the text's environment with its identity only (no
    // loader has run: tests run the loader they test on it); the test fails
    // when the creation does.
    CountryData *Create(IniText &cdf, const char *dataId, const char *language = nullptr, uint64_t flags = 0) {
        CountryData *cd = nullptr;
        EXPECT_EQ(kt::cdf::CreateCountryHandle(&cd, cdf.get(), dataId, language, flags, nullptr), KT_OK);
        if (cd != nullptr) handles_.push_back(cd);
        return cd;
    }

    // A handle made over the text's environment as a host makes it: the
    // loading sequence has run. The test fails when the creation does.
    CountryData *CreateLoaded(IniText &cdf, const char *dataId, const char *language = nullptr, uint64_t flags = 0) {
        CountryData *cd = nullptr;
        EXPECT_EQ(kt::cdf::CreateCountryData(&cd, cdf.get(), dataId, language, flags, nullptr), KT_OK);
        if (cd != nullptr) handles_.push_back(cd);
        return cd;
    }

private:
    std::vector<CountryData *> handles_;
};

}  // namespace kt::test
