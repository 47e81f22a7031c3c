// The word-form lists of the verification settings built from a small
// country data text: the marks that route a form to its stage's lists, the
// order and uniqueness each list keeps, the parallel titles and genders,
// the counts per family, and the release when memory runs out on the way.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "countrydata/settings/cdf_batch_specials.h"
#include "countrydata/cdf_create.h"
#include "kt_cdf_settings.h"
#include "kt_list.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "support/cdf_fixture.h"
#include "support/memory_fixture.h"
#include "verify/client/settings/vrc_resources.h"
#include "verify/client/settings/vrc_settings.h"

namespace vrc_resources_test {

using kt::test::IniText;

// A small model with word lists; every family has at least one entry.
constexpr const char kWordsCountry[] =
    "[GBR]\nCountryName=Test\nComment=Standard\nDefaultItemOrder=S11 S12 L11\nAddressLineCount=1\n"
    "StreetLevels=1,2\n+Name,Type\nPlaceLevels=1,1\n+Town\n"
    "StreetDesc=SP,ROAD\n+M,RD,2\n+M,RD\n+X,LANE\n+S,  \n+M,RD,2\n+M,AVE,1\n+M,AVE,3\n+S,road\n+PM, CLOSE ,7\n"
    "Premise=S,FLAT\n+P,UNIT\n+M,APT\n+M,APT,1\n"
    "PremiseSuffix=S,BIS\n+M,TER\n"
    "LieuDitDesc=M,LIEU\n"
    "IndustrialArea=M,ZI,5\n"
    "NonPAFDesc=M,SITE\n"
    "Line2SubPremKeywords=M,ETAGE\n+M,BAT\n+M,ETAGE\n+M,ESC,4\n+S,HALL\n"
    "Line3SubPremKeywords=M,PORTE\n"
    "CareOf=C/O\n+ ATTN \n+c/o\n"
    "StreetPrep=DE\n+DU\n"
    "Title=MR,M\n+MRS,F\n+DR\n"
    "Postfix=JR\n"
    "SurnamePrefix=VAN\n+DE\n";

// The texts of a string list in list order.
std::vector<std::string> ResourceTexts(HLIST list) {
    std::vector<std::string> texts;
    uint64_t count = 0;
    EXPECT_EQ(KTListEntries(list, &count), KT_OK);
    for (uint64_t i = 0; i < count; ++i) {
        const auto *text = static_cast<const char *>(KTListLock(list, i));
        texts.emplace_back(text != nullptr ? text : "<null>");
        KTListUnLock(list, i);
    }
    return texts;
}

// The entries of a fuzzy list as "form:number".
std::vector<std::string> FuzzyTexts(HLIST list) {
    std::vector<std::string> texts;
    uint64_t count = 0;
    EXPECT_EQ(KTListEntries(list, &count), KT_OK);
    for (uint64_t i = 0; i < count; ++i) {
        FuzzyForm form{};
        EXPECT_EQ(KTListGet(list, i, &form), KT_OK);
        texts.push_back(std::string(form.sForm) + ":" + std::to_string(form.dwNumber));
    }
    return texts;
}

using Texts = std::vector<std::string>;

class VrcResources : public kt::test::CountryDataTest {
protected:
    void TearDown() override {
        kt::vrc::DestroySettings(&settings_);
        texts_.clear();
        CountryDataTest::TearDown();
    }
    // A country data handle over the text, loaded as for a verification
    // session.
    CountryData *Loaded(const char *text) {
        texts_.push_back(std::make_unique<IniText>(text));
        CountryData *cd = CreateLoaded(*texts_.back(), "GBR", "ENG", KT_CDF_CREATE_VERIFY);
        if (cd != nullptr) {
            EXPECT_EQ(kt::cdf::LoadBatchSpecials(cd, texts_.back()->get(), ""), KT_OK);
        }
        return cd;
    }

    VerifySettings settings_{};
    std::vector<std::unique_ptr<IniText>> texts_;
};

TEST_F(VrcResources, MarksRouteEachFormToItsStageLists) {
    CountryData *cd = Loaded(kWordsCountry);
    ASSERT_NE(cd, nullptr);
    ASSERT_EQ(kt::vrc::StoreResources(&settings_, cd), KT_OK);
    const ResourceLists &r = *settings_.ptResourceLists;
    const struct {
        const char *list;
        Texts actual, expected;
    } cases[] = {
        // SP lands in both; "road" equals ROAD ignoring case; X, an empty
        // form and M without a number go elsewhere.
        {"PreStreetDesc", ResourceTexts(r.hPreStreetDesc), {"CLOSE", "ROAD"}},
        {"SearchStreetDesc", ResourceTexts(r.hSearchStreetDesc), {"ROAD"}},
        {"PostStreetDesc", ResourceTexts(r.hPostStreetDesc), {"RD"}},
        // By form, then the larger number first; RD 2 twice appears once.
        {"FuzzyStreetDesc", FuzzyTexts(r.hFuzzyStreetDesc), {"AVE:3", "AVE:1", "CLOSE:7", "RD:2"}},
        // Premise forms have no pre-processing list.
        {"SearchPremise", ResourceTexts(r.hSearchPremise), {"FLAT"}},
        {"PostPremise", ResourceTexts(r.hPostPremise), {"APT"}},
        {"FuzzyPremise", FuzzyTexts(r.hFuzzyPremise), {"APT:1"}},
        // Premise suffixes have no search list.
        {"PostPremiseSuffix", ResourceTexts(r.hPostPremiseSuffix), {"TER"}},
        {"PostLieuDit", ResourceTexts(r.hPostLieuDit), {"LIEU"}},
        {"FuzzyIndustrialArea", FuzzyTexts(r.hFuzzyIndustrialArea), {"ZI:5"}},
        {"PostNonPAF", ResourceTexts(r.hPostNonPAF), {"SITE"}},
        // Line-2 keywords keep the country data's order and duplicates.
        {"Line2SubPremKeywords", ResourceTexts(r.hLine2SubPremKeywords), {"ETAGE", "BAT", "ETAGE"}},
        {"FuzzyLine2SubPremKeywords", FuzzyTexts(r.hFuzzyLine2SubPremKeywords), {"ESC:4"}},
        {"Line3SubPremKeywords", ResourceTexts(r.hLine3SubPremKeywords), {"PORTE"}},
        // Plain families: trimmed, sorted, unique ignoring case.
        {"CareOfPrefixes", ResourceTexts(r.hCareOfPrefixes), {"ATTN", "C/O"}},
        {"StreetPrepositions", ResourceTexts(r.hStreetPrepositions), {"DE", "DU"}},
        {"NamePostfixes", ResourceTexts(r.hNamePostfixes), {"JR"}},
        {"SurnamePrefixes", ResourceTexts(r.hSurnamePrefixes), {"DE", "VAN"}},
        {"Titles", ResourceTexts(r.hTitles), {"MR", "MRS", "DR"}},
        {"Genders", ResourceTexts(r.hGenders), {"M", "F", "A"}},
    };
    for (const auto &c : cases) EXPECT_EQ(c.actual, c.expected) << c.list;
}

TEST_F(VrcResources, CountsAreStoredPerFamily) {
    CountryData *cd = Loaded(kWordsCountry);
    ASSERT_NE(cd, nullptr);
    ASSERT_EQ(kt::vrc::StoreResources(&settings_, cd), KT_OK);
    const ResourceLists &r = *settings_.ptResourceLists;
    const struct {
        const char *list;
        HLIST handle;
        uint64_t count;
    } cases[] = {
        {"PreStreetDesc", r.hPreStreetDesc, r.qwPreStreetDescCount},
        {"FuzzyStreetDesc", r.hFuzzyStreetDesc, r.qwFuzzyStreetDescCount},
        {"SearchPremise", r.hSearchPremise, r.qwSearchPremiseCount},
        {"FuzzyPremiseSuffix", r.hFuzzyPremiseSuffix, r.qwFuzzyPremiseSuffixCount},
        {"Line2SubPremKeywords", r.hLine2SubPremKeywords, r.qwLine2SubPremKeywordsCount},
        {"FuzzyLine3SubPremKeywords", r.hFuzzyLine3SubPremKeywords, r.qwFuzzyLine3SubPremKeywordsCount},
        {"CareOfPrefixes", r.hCareOfPrefixes, r.qwCareOfPrefixesCount},
        {"Titles", r.hTitles, r.qwTitlesCount},
        {"SurnamePrefixes", r.hSurnamePrefixes, r.qwSurnamePrefixesCount},
    };
    for (const auto &c : cases) {
        uint64_t entries = 99;
        EXPECT_EQ(KTListEntries(c.handle, &entries), KT_OK) << c.list;
        EXPECT_EQ(c.count, entries) << c.list;
    }
    EXPECT_EQ(r.qwFuzzyStreetDescCount, 4u);
    EXPECT_EQ(r.qwLine2SubPremKeywordsCount, 3u);
    EXPECT_EQ(r.qwFuzzyPremiseSuffixCount, 0u);
}

TEST_F(VrcResources, TitlesAndGendersStayParallelAroundAnEmptyTitle) {
    CountryData *cd = Loaded(kWordsCountry);
    ASSERT_NE(cd, nullptr);
    // An empty title between two others (the list appends).
    ASSERT_EQ(KTCDF_AddTitle(cd, " ,F"), KT_OK);
    ASSERT_EQ(KTCDF_AddTitle(cd, "MS,F"), KT_OK);
    ASSERT_EQ(kt::vrc::StoreResources(&settings_, cd), KT_OK);
    const ResourceLists &r = *settings_.ptResourceLists;
    EXPECT_EQ(ResourceTexts(r.hTitles), (Texts{"MR", "MRS", "DR", "MS"}));
    EXPECT_EQ(ResourceTexts(r.hGenders), (Texts{"M", "F", "A", "F"}));
    EXPECT_EQ(r.qwTitlesCount, 4u);
}

TEST_F(VrcResources, CountryWithoutWordListsGivesEmptyLists) {
    CountryData *cd = Loaded(
        "[GBR]\nCountryName=Test\nComment=Standard\nDefaultItemOrder=S11 L11\nAddressLineCount=1\n"
        "StreetLevels=1,1\n+Name\nPlaceLevels=1,1\n+Town\n");
    ASSERT_NE(cd, nullptr);
    ASSERT_EQ(kt::vrc::StoreResources(&settings_, cd), KT_OK);
    const ResourceLists &r = *settings_.ptResourceLists;
    EXPECT_TRUE(ResourceTexts(r.hSearchStreetDesc).empty());
    EXPECT_TRUE(ResourceTexts(r.hTitles).empty());
    EXPECT_EQ(r.qwTitlesCount, 0u);
    kt::vrc::DestroySettings(&settings_);
    EXPECT_EQ(settings_.ptResourceLists, nullptr);
}

// Every allocation failure on the way is -1001 and what was built is
// given back by DestroySettings.
class VrcResourcesMemory : public kt::test::LimitedMemoryTest<4000000> {};

TEST_F(VrcResourcesMemory, EveryFailedAllocationIsNoMemoryAndReleases) {
    IniText text(kWordsCountry);
    ASSERT_TRUE(text.ok());
    CountryData *cd = nullptr;
    ASSERT_EQ(kt::cdf::CreateCountryData(&cd, text.get(), "GBR", "ENG", KT_CDF_CREATE_VERIFY, nullptr), KT_OK);
    ASSERT_EQ(kt::cdf::LoadBatchSpecials(cd, text.get(), ""), KT_OK);
    bool failed = false, succeeded = false;
    for (uint64_t room = 0; room < 65536 && !succeeded; room += 16) {
        SCOPED_TRACE(room);
        const uint64_t blocks = kt::test::Usage().qwDataCount;
        void *filler = FillAllBut(room);
        if (filler == nullptr) continue;
        VerifySettings settings{};
        const StatusCode status = kt::vrc::StoreResources(&settings, cd);
        KTFreeFixed(filler);
        succeeded = status == KT_OK;
        if (!succeeded) {
            failed = true;
            EXPECT_EQ(status, KT_ERR_NO_MEMORY);
        }
        kt::vrc::DestroySettings(&settings);
        EXPECT_EQ(settings.ptResourceLists, nullptr);
        ASSERT_EQ(kt::test::Usage().qwDataCount, blocks);
    }
    EXPECT_TRUE(failed);
    EXPECT_TRUE(succeeded);
    KTCDF_Delete(cd);
}

}  // namespace vrc_resources_test
