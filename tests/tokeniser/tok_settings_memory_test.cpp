// A country's postcode and PO box settings built by the first tokenise
// while memory runs out: at every budget above what is in use the tokenise
// either succeeds or answers -1001 with the settings left unmade, and
// closing the instance gives back everything (the failed build kept no
// list). The failures reach the creation of every list the build makes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "countrydata/settings/cdf_batch_specials.h"
#include "countrydata/scoring/cdf_scoring.h"
#include "kt_memory.h"
#include "support/plain_memory_fixture.h"
#include "support/fuzz/postcode_settings_fuzz_driver.h"
#include "tests/tokeniser/tok_core_fixture.h"

namespace tok_settings_memory_test {

using kt::test::IniText;

// Three PO box formats with six descriptors in all.
constexpr const char *kSetMemPOBoxFormats =
    "POBoxFormats=3\n"
    "POBoxFormat1=DES:PO?BOX,P?O?BOX,BOX\n+PAT:+d\n+OLT:B12\n"
    "POBoxFormat2=DES:PRIVATE?BAG,PRIVATE?BOX\n+PAT:+d\n+OLT:B14,S11\n"
    "POBoxFormat3=DES:LOCKED?BAG\n+PAT:+d\n+OLT:B13\n+OPT:YES\n";

struct SetMemCase {
    const char *name;
    uint32_t engineCountry;
    const char *poBoxFormats;
    std::vector<const char *> failureTexts;  // each signalled by one of the failures
    uint64_t formats;                        // postcode formats once built
    uint64_t specifiers;                     // PO box specifiers once built
};

class TokSettingsMemory : public kt::test::PlainAllocatorTest<kt::test::TokHostTest> {
protected:
    // The postcode settings tests' country data (formats, substitutions,
    // premise suffixes) with the case's PO box formats in its section.
    void LoadCountry(const SetMemCase &c) {
        setMemCountry_ = std::make_unique<IniText>(std::string(kt::test::PostcodeSettingsCountry()) + c.poBoxFormats);
        ASSERT_TRUE(setMemCountry_->ok());
        cd_ = CreateLoaded(*setMemCountry_, "TST", nullptr, KT_CDF_CREATE_VERIFY);
        ASSERT_NE(cd_, nullptr);
        ASSERT_EQ(kt::cdf::LoadBatchSpecials(cd_, setMemCountry_->get(), ""), KT_OK);
        ASSERT_EQ(kt::cdf::LoadRecognitionSettings(cd_, setMemCountry_->get(), ""), KT_OK);
    }
    void TearDown() override {
        setMemCountry_.reset();
        PlainAllocatorTest::TearDown();
    }
    static uint64_t Entries(HLIST list) {
        uint64_t count = 0;
        EXPECT_EQ(KTListEntries(list, &count), KT_OK);
        return count;
    }

    std::unique_ptr<IniText> setMemCountry_;
};

TEST_F(TokSettingsMemory, EveryBudgetBuildsTheSettingsOrFailsCleanly) {
    const SetMemCase cases[] = {
        {"GbrPostcodeAndPOBox", 9, kSetMemPOBoxFormats,
         {"TOK: Unable to create postcode substitution list", "TOK: Unable to create postcode format list",
          "TOK: Unable to create POBox format list"},
         2, 6},
        {"FrxPremiseSuffixes", 8, "POBoxFormats=1\nPOBoxFormat1=DES:BP\n+PAT:+d\n+OLT:B12\n",
         {"TOK: Unable to create premise suffix list", "TOK: Unable to create POBox format list"}, 2, 1},
    };
    for (const SetMemCase &c : cases) {
        SCOPED_TRACE(c.name);
        LoadCountry(c);
        std::string texts;
        int failures = 0;
        for (uint64_t extra = 0;; extra += 16) {
            ASSERT_LT(extra, 1u << 18) << "the build never succeeded";
            const uint64_t beforeOpen = gdwUsedMemBytes;
            void *handle = OpenOk(c.engineCountry);
            ASSERT_NE(handle, nullptr);
            const PostcodeSetting &setting = static_cast<TokeniserInstance *>(handle)->atSettings[c.engineCountry];
            gdwMaxMemBytes = gdwUsedMemBytes + extra;
            const StatusCode status = Tokenise(handle, "PO BOX 12, 1 HIGH ST");
            gdwMaxMemBytes = 0xFFFFFFFFu;
            if (status == KT_OK) {
                ASSERT_EQ(setting.dwMade, 1u);
                EXPECT_EQ(Entries(setting.hFormats), c.formats);
                EXPECT_EQ(setting.tPOBox.qwSpecifierCount, c.specifiers);
                EXPECT_EQ(Entries(setting.tPOBox.hSpecifiers), c.specifiers);
                Close(handle);
                break;
            }
            ++failures;
            ASSERT_EQ(status, KT_ERR_NO_MEMORY) << extra;
            texts += kt::test::NewestErrorTexts(1);
            EXPECT_EQ(setting.dwMade, 0u) << extra;
            EXPECT_EQ(setting.hFormats, nullptr) << extra;
            EXPECT_EQ(setting.hSubstitutions, nullptr) << extra;
            EXPECT_EQ(setting.tPOBox.hSpecifiers, nullptr) << extra;
            EXPECT_EQ(setting.tPOBox.qwSpecifierCount, 0u) << extra;
            ASSERT_EQ(Close(handle), KT_OK);
            ASSERT_EQ(gdwUsedMemBytes, beforeOpen) << "left behind at budget " << extra;
        }
        // Budgets ran out at the lists, their entries and their growth.
        EXPECT_GT(failures, 8);
        for (const char *text : c.failureTexts) EXPECT_NE(texts.find(text), std::string::npos) << text;
    }
}

}  // namespace tok_settings_memory_test
