// The verification settings when memory runs out at each allocation in
// turn: every failure is -1001, and DestroySettings gives back everything
// that was built before it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "countrydata/settings/cdf_batch_specials.h"
#include "countrydata/cdf_create.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "support/cdf_fixture.h"
#include "support/memory_fixture.h"
#include "verify/client/vrc_instance.h"
#include "verify/client/settings/vrc_settings.h"

namespace vrc_settings_memory_test {

// Calls CreateSettings with a little more free memory each time until it succeeds, and checks
// after each failure that the number of allocated blocks is back where it was. The country text
// and the settings text hold keys that make CreateSettings build conversions, retention buffers,
// premise patterns and secondary information, so there are many allocations to fail. SetUp
// prepares the country data and the instance once; the loop then changes only tSettings.
constexpr const char kAusCountry[] =
    "[AUS]\nCountryName=Test\nComment=Standard\nDefaultItemOrder=S11 L11\nAddressLineCount=1\n"
    "StreetLevels=1,2\n+Name,Type\nPlaceLevels=1,1\n+Town\n"
    "PremiseRetentionCount=2\nPremiseRetention1=PAT:<N><A>\n+OUT:x\nPremiseRetention2=PAT:<N>\n+SPL:x\n+CAP:1,2\n"
    "PremisePatterns=N*A\n+NA\nSecondaryInfo=F,N,UNIT,FLAT\n+L,O,LEVEL,LVL\n";
constexpr const char kSettings[] = "[Layout1]\nForceConversion=ROAD,RD,RDE\n+STREET,ST\n";

class VrcSettingsMemory : public kt::test::LimitedMemoryTest<4000000> {
protected:
    void SetUp() override {
        LimitedMemoryTest::SetUp();
        cdf_ = std::make_unique<kt::test::IniText>(kAusCountry);
        settings_ = std::make_unique<kt::test::IniText>(kSettings);
        ASSERT_TRUE(cdf_->ok() && settings_->ok());
        ASSERT_EQ(kt::cdf::CreateCountryData(&country_, cdf_->get(), "AUS", "ENG", KT_CDF_CREATE_VERIFY, nullptr),
                  KT_OK);
        ASSERT_EQ(kt::cdf::LoadBatchSpecials(country_, cdf_->get(), ""), KT_OK);
        instance_ = std::make_unique<VRCInstance>();
        instance_->ptCountryData = country_;
        instance_->hIni = settings_->get();
        instance_->psSection = "Layout1";
        instance_->psCountryCode = "AUS";
        KTStrCpyMax(instance_->sDataId, "AUS", sizeof instance_->sDataId);
    }
    void TearDown() override {
        // The settings go first, while the country data and ini texts that the instance points to
        // still exist.
        kt::vrc::DestroySettings(&instance_->tSettings);
        KTCDF_Delete(country_);
        settings_.reset();
        cdf_.reset();
        MemoryTest::TearDown();
    }

    std::unique_ptr<kt::test::IniText> cdf_, settings_;
    CountryData *country_ = nullptr;
    std::unique_ptr<VRCInstance> instance_;
};

TEST_F(VrcSettingsMemory, EveryFailedAllocationIsNoMemoryAndReleases) {
    bool failed = false;
    bool succeeded = false;
    // Steps of 16 bytes move the failure on from one allocation to a later one; the bound of 65536
    // ends the loop if CreateSettings never succeeds.
    for (uint64_t room = 0; room < 65536 && !succeeded; room += 16) {
        SCOPED_TRACE(room);
        const uint64_t blocks = kt::test::Usage().qwDataCount;
        void *filler = FillAllBut(room);
        if (filler == nullptr) continue;
        const StatusCode status = kt::vrc::CreateSettings(instance_.get());
        // The filler is freed before anything is checked, so it cannot disturb the block count,
        // which was taken before it existed.
        KTFreeFixed(filler);
        if (status == KT_OK) {
            succeeded = true;
            break;
        }
        failed = true;
        ASSERT_EQ(status, KT_ERR_NO_MEMORY);
        kt::vrc::DestroySettings(&instance_->tSettings);
        // The next attempt starts from an empty record, as the first one did.
        instance_->tSettings = VerifySettings{};
        ASSERT_EQ(kt::test::Usage().qwDataCount, blocks);
    }
    EXPECT_TRUE(failed);
    ASSERT_TRUE(succeeded);
    const VerifySettings &s = instance_->tSettings;
    // ROAD has two source words and STREET one, which makes 3 entries.
    EXPECT_EQ(s.dwForceConversionCount, 3u);
    EXPECT_EQ(s.tRetentionState.dwSubTokenCapacity, 4u);
    EXPECT_EQ(s.dwPremisePatternCount, 2u);
    ASSERT_NE(s.ptSecInfoResources, nullptr);
    EXPECT_EQ(s.ptSecInfoResources->qwDefinitionCount, 2u);
}

}  // namespace vrc_settings_memory_test
