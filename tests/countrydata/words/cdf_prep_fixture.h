// Fixture of the input pre-processing tests: a handle with its identity
// only, on which the filter, postcode template and PO box name loaders run
// over a country data text, with the punctuation settings and the locators
// set by the test; and a caller of KTCDF_RemoveWords that gathers all its
// outputs.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "countrydata/model/cdf_model.h"
#include "countrydata/cdf_record.h"
#include "countrydata/settings/cdf_settings.h"
#include "countrydata/words/cdf_words.h"
#include "kt_cdf_words.h"
#include "kt_countrydata.h"
#include "kt_memory.h"
#include "kt_string.h"
#include "support/cdf_fixture.h"

namespace kt::test {

// Everything KTCDF_RemoveWords gives back for one component.
struct PrepRemoved {
    StatusCode status = KT_OK;
    std::string text, search, remainder, inputCopy;
    uint32_t object = 0, levelMask = 0, itemMask = 0, poBoxIndex = 0;
    uint64_t mask = 0;
    std::vector<OLT> candidates;
};

class CdfPrepTest : public CountryDataTest {
protected:
    // A handle of data id TST over "[TST]" and the keys, with Filters,
    // NonCertFilters, SearchFilters, SpotPostcode and POBoxName/POBoxMatch
    // loaded; separator ',' and CapitaliseFilter on as the settings
    // default to.
    CountryData *Prepared(const std::string &keys) {
        texts_.push_back(std::make_unique<IniText>("[TST]\nCountryName=Testland\n" + keys));
        CountryData *cd = Create(*texts_.back(), "TST");
        if (cd == nullptr) return nullptr;
        prepared_.push_back(cd);
        EXPECT_EQ(kt::cdf::LoadFilters(cd, texts_.back()->get(), ""), KT_OK);
        EXPECT_EQ(kt::cdf::SpotPostcode(cd, texts_.back()->get(), ""), KT_OK);
        EXPECT_EQ(kt::cdf::LoadPOBoxData(cd, texts_.back()->get(), ""), KT_OK);
        cd->tSettings.iItemSeparator = ',';
        cd->tSettings.bCapitaliseFilter = 1;
        return cd;
    }
    HINI Ini() { return texts_.back()->get(); }

    static void Retain(CountryData *cd, char character, const char *substitute) {
        HLIST &list = cd->tSettings.hRetainPunctuation;
        if (list == nullptr) list = _ListCreate(KT_LIST_UNSORTED, nullptr, sizeof(kt::cdf::PunctuationSubstitute), nullptr);
        kt::cdf::PunctuationSubstitute entry{};
        entry.byCharacter = static_cast<uint8_t>(character);
        KTStrCpyMax(entry.sText, substitute, sizeof entry.sText);
        ASSERT_EQ(_ListAdd(list, &entry, nullptr), KT_OK);
    }
    // A Locators entry as its loader stores it: each text between blanks.
    static void Locator(CountryData *cd, const std::string &text, const std::string &context) {
        HLIST &list = cd->tSettings.hLocators;
        if (list == nullptr) list = _ListCreate(KT_LIST_UNSORTED, nullptr, sizeof(kt::cdf::LocatorEntry), nullptr);
        kt::cdf::LocatorEntry entry{};
        KTStrCpyMax(entry.sText, (" " + text + " ").c_str(), sizeof entry.sText);
        KTStrCpyMax(entry.sContext, (" " + context + " ").c_str(), sizeof entry.sContext);
        ASSERT_EQ(_ListAdd(list, &entry, nullptr), KT_OK);
    }

    // KTCDF_RemoveWords over a 256-byte text with every output.
    static PrepRemoved Remove(CountryData *cd, const std::string &input, uint64_t kind = 1, uint64_t mask = 0,
                              std::vector<OLT> candidates = {}, int certified = 1,
                              KTCDFSubstitutionList *list = nullptr) {
        PrepRemoved r;
        char text[256], search[256], remainder[256], copy[256];
        KTStrCpyMax(text, input.c_str(), sizeof text);
        r.mask = mask;
        r.candidates = std::move(candidates);
        auto count = static_cast<uint32_t>(r.candidates.size());
        r.status = KTCDF_RemoveWords(cd, certified, text, search, remainder, copy, sizeof text, kind, &r.mask, &count,
                                     r.candidates.data(), &r.object, &r.levelMask, &r.itemMask, &r.poBoxIndex, list);
        r.candidates.resize(count);
        r.text = text;
        r.search = search;
        r.remainder = remainder;
        r.inputCopy = copy;
        return r;
    }

    void TearDown() override {
        for (CountryData *cd : prepared_) {
            cd->tSettings.hRetainPunctuation = KTListDelete(cd->tSettings.hRetainPunctuation);
            cd->tSettings.hLocators = KTListDelete(cd->tSettings.hLocators);
        }
        prepared_.clear();
        texts_.clear();
        CountryDataTest::TearDown();
    }

private:
    std::vector<std::unique_ptr<IniText>> texts_;
    std::vector<CountryData *> prepared_;
};

// The owner's freeing of a substitution list.
struct PrepListOwner {
    KTCDFSubstitutionList list{};
    ~PrepListOwner() { KTFreeFixed(list.ptEntries); }
};

}  // namespace kt::test
