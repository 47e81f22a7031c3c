// Fixture of the address model tests: handles made through the creation
// core over a country data text, with a minimal valid country around the
// keys a test adds, and the error texts a failing creation left.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "countrydata/cdf_create.h"
#include "countrydata/cdf_record.h"
#include "kt_countrydata.h"
#include "kt_general.h"
#include "support/cdf_fixture.h"

namespace kt::test {

// Object codes the model tests name.
namespace cdf_objects {
constexpr uint32_t kPremise = 0, kOrganisation = 2, kStreet = 3, kPostcode = 4, kPoBox = 5, kPlace = 6,
                   kCountry = 7, kPerson = 11, kOverlay = 13;
}  // namespace cdf_objects

// The keys every country needs: a name, variation 0's Comment, its default
// order and, unless the keys give their own, a line count for the
// variations' single-line templates.
inline std::string CdfModelCountry(const std::string &keys, const std::string &order = "S11 L11") {
    const bool ownLines = keys.find("AddressLineCount=") != std::string::npos;
    return "[GBR]\nCountryName=Britain\nComment=Standard\nDefaultItemOrder=" + order + "\n" +
           (ownLines ? "" : "AddressLineCount=1\n") + keys;
}

class CdfModelTest : public CountryDataTest {
protected:
    // The status of creating a handle over the text; the handle (null on
    // failure) is deleted at the end of the test.
    StatusCode Try(const std::string &text, CountryData **out, uint64_t flags = 0, const char *dataId = "GBR") {
        texts_.push_back(std::make_unique<IniText>(text));
        *out = nullptr;
        const StatusCode status =
            kt::cdf::CreateCountryData(out, texts_.back()->get(), dataId, nullptr, flags, nullptr);
        if (*out != nullptr) owned_.push_back(*out);
        return status;
    }
    CountryData *Make(const std::string &text, uint64_t flags = 0) {
        CountryData *cd = nullptr;
        EXPECT_EQ(Try(text, &cd, flags), KT_OK) << ErrorTexts();
        return cd;
    }
    void TearDown() override {
        for (CountryData *cd : owned_) KTCDF_Delete(cd);
        owned_.clear();
        texts_.clear();
        CountryDataTest::TearDown();
    }

    // The newest entries of the calling thread's error history, joined.
    static std::string ErrorTexts() {
        std::string all;
        for (uint32_t n = 0; n < 8; ++n) {
            const char *text = LowErrorLogGet(KT_ERRQUERY_ALL, n);
            if (text != nullptr) all += std::string(text) + "\n";
        }
        return all;
    }

    static std::string ItemName(CountryData *cd, uint32_t object, uint32_t level, uint32_t item,
                                uint64_t *attributes = nullptr) {
        char name[128];
        if (KTCDF_GetItemName(cd, object, level, item, name, sizeof name, attributes) != KT_OK) return "<error>";
        return name;
    }

private:
    std::vector<std::unique_ptr<IniText>> texts_;
    std::vector<CountryData *> owned_;
};

}  // namespace kt::test
