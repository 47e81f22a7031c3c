// The descriptions of the generic search prompt lines come from text 13 of
// the module "CDFText" of the language file: a file whose text 13 is empty
// fails the load, one with fewer than four descriptions leaves the rest
// empty.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "countrydata/cdf_create.h"
#include "countrydata/model/cdf_model.h"
#include "countrydata/prompts/cdf_prompts.h"
#include "countrydata/cdf_record.h"
#include "kt_countrydata.h"
#include "kt_general.h"
#include "kt_status_countrydata.h"
#include "support/cdf_fixture.h"
#include "support/resource_fixture.h"
#include "tests/countrydata/words/cdf_words_fixture.h"

namespace {

class CdfPromptsTexts : public kt::test::ResourceTest {
protected:
    // Starts the library over a language file whose "CDFText" module holds
    // the given text 13, and loads the prompt sets of a small country.
    StatusCode LoadWithDescriptions(const std::string &descriptions) {
        kt::test::ResourceWriter writer = kt::test::SampleResourceFile();
        std::vector<std::string> texts(13, "text");
        texts.push_back(descriptions);
        writer.AddNumbered("CDFText", "ktcdild 4.50", texts);
        Install(writer);
        EXPECT_EQ(Begin(), KT_OK);
        kt::test::IniText cdf(kt::test::WordsCountry(""));
        CountryData *cd = nullptr;
        EXPECT_EQ(kt::cdf::CreateCountryHandle(&cd, cdf.get(), kt::test::kWordsDataId, nullptr, 0, nullptr), KT_OK);
        if (cd == nullptr) return KT_ERR_NO_MEMORY;
        StatusCode status = kt::cdf::LoadLevelData(cd, cdf.get(), "");
        if (status == KT_OK) status = kt::cdf::LoadSearchPromptData(cd, cdf.get(), "", "");
        for (uint32_t n = 0; n < KTCDF_SearchPromptLines(cd, 0); ++n) {
            const char *description = nullptr;
            uint32_t length = 0;
            const char *codes = nullptr;
            const char *example = nullptr;
            KTCDF_SearchPromptGet(cd, 0, n, &description, &length, &codes, &example);
            descriptions_.emplace_back(description != nullptr ? description : "(null)");
        }
        const char *error = LowErrorLogGet(KT_ERRQUERY_ALL, 0);
        lastError_ = error != nullptr ? error : "";
        kt::cdf::DeletePromptBlock(cd);
        KTCDF_Delete(cd);
        return status;
    }

    std::vector<std::string> descriptions_;
    std::string lastError_;
};

TEST_F(CdfPromptsTexts, EmptyDescriptionsFailTheLoad) {
    EXPECT_EQ(LoadWithDescriptions(""), KT_ERR_CDF_SETTING_LINES);
    EXPECT_NE(lastError_.find("LoadSearchPromptData"), std::string::npos) << lastError_;
}

TEST_F(CdfPromptsTexts, FewerDescriptionsLeaveTheLastLinesEmpty) {
    EXPECT_EQ(LoadWithDescriptions("None,Road"), KT_OK);
    EXPECT_EQ(descriptions_, (std::vector<std::string>{"None", "Road", "", ""}));
}

}  // namespace
