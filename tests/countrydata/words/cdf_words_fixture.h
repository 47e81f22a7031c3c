// Fixture of the word-rule and prompt tests: handles made by the creation
// core over a small country (premise, street, PO box, place and postcode
// levels) plus the keys a test adds, with the levels loaded, and the
// word-rule and prompt loaders run on such a handle over the same text, on
// an emptied block, in the order of the loading sequence.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "countrydata/cdf_create.h"
#include "countrydata/model/cdf_model.h"
#include "countrydata/prompts/cdf_prompts.h"
#include "countrydata/cdf_record.h"
#include "countrydata/words/cdf_words.h"
#include "kt_countrydata.h"
#include "kt_general.h"
#include "support/cdf_fixture.h"

namespace kt::test {

// The data id of the tests: one without built-in patches.
inline constexpr const char *kWordsDataId = "TST";

// A country with premise P11 P12 P21, street S11 S12 S21, PO box B11,
// place L11 L12 and postcode C11, followed by the keys of the test.
inline std::string WordsCountry(const std::string &keys) {
    return "[TST]\nCountryName=Testland\nComment=Standard\nDefaultItemOrder=S11 L11\nAddressLineCount=1\n"
           "PremiseLevels=2,2,1\n+Number,Name\n+Flat\n"
           "StreetLevels=2,2,1\n+Name,Type\n+Dependent\n"
           "POBoxLevels=1,1\n+Box\n"
           "PlaceLevels=1,2\n+Town,County\n"
           "PostcodeLevels=1,1\n+Postcode\n" +
           keys;
}

class CdfWordsTest : public CountryDataTest {
protected:
    // A handle over the country; the text with the keys stays for the
    // loaders. Fails the test when the creation fails.
    // The handle is made over the country alone, so that keys a test
    // breaks on purpose fail in the loader it runs, not in the creation.
    CountryData *Country(const std::string &keys) {
        texts_.push_back(std::make_unique<IniText>(WordsCountry("")));
        CountryData *cd = CreateLoaded(*texts_.back(), kWordsDataId);
        texts_.push_back(std::make_unique<IniText>(WordsCountry(keys)));
        if (cd != nullptr) loaded_.push_back(cd);
        return cd;
    }
    HINI Ini() { return texts_.back()->get(); }

    // The word rules of the last country loaded afresh: abbreviations,
    // special abbreviations and communes, then filters and templates.
    StatusCode LoadWords(CountryData *cd) {
        kt::cdf::DeleteWordBlock(cd);
        StatusCode status = kt::cdf::AbbrevCreateList(cd, &cd->tWords.hAbbreviations, Ini(), "");
        if (status == KT_OK) status = kt::cdf::SpecialAbbrevCreateList(cd, Ini(), "");
        if (status == KT_OK) status = kt::cdf::Afnor32CommuneCreateList(cd, Ini(), "");
        if (status == KT_OK) status = kt::cdf::LoadFilters(cd, Ini(), "");
        if (status == KT_OK) status = kt::cdf::SpotPostcode(cd, Ini(), "");
        return status;
    }

    // The prompt block of the last country loaded afresh, in the order of
    // the loading sequence.
    StatusCode LoadPrompts(CountryData *cd) {
        kt::cdf::DeletePromptBlock(cd);
        StatusCode status = kt::cdf::LoadSortSubPremisesToTop(cd, Ini(), "", "");
        if (status == KT_OK) status = kt::cdf::LoadSearchPromptData(cd, Ini(), "", "");
        if (status == KT_OK) status = kt::cdf::LoadUsaPreProcessorLists(cd, Ini(), "");
        if (status == KT_OK) status = kt::cdf::LoadPicklistInfo(cd, Ini(), "");
        if (status == KT_OK) status = kt::cdf::LoadSortOrder(cd, Ini(), "", "");
        if (status == KT_OK) status = kt::cdf::LoadElementSortOrder(cd, Ini(), "");
        if (status == KT_OK) status = kt::cdf::LoadSV1NoShowLevels(cd, Ini(), "");
        return status;
    }

    // The newest entries of the calling thread's error history, joined.
    static std::string Errors() { return NewestErrorTexts(); }

    // The blocks are emptied before the handles go (emptying twice is
    // harmless); the texts go while the allocator still runs, the handles
    // keep no pointer into them.
    void TearDown() override {
        for (CountryData *cd : loaded_) {
            kt::cdf::DeleteWordBlock(cd);
            kt::cdf::DeletePromptBlock(cd);
        }
        loaded_.clear();
        texts_.clear();
        CountryDataTest::TearDown();
    }

private:
    std::vector<std::unique_ptr<IniText>> texts_;
    std::vector<CountryData *> loaded_;
};

}  // namespace kt::test
