// The overrides of the country data when memory runs out at each allocation
// in turn: every failure ends CreateSettings with -1001, and DestroySettings
// with the deletion of the country data gives back everything.
#include <gtest/gtest.h>

#include <memory>

#include "countrydata/settings/cdf_batch_specials.h"
#include "countrydata/cdf_create.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "support/cdf_fixture.h"
#include "support/memory_fixture.h"
#include "verify/client/vrc_instance.h"
#include "verify/client/settings/vrc_settings.h"

namespace vrc_overrides_memory_test {

// Repeats one settings creation with more free memory each round until it succeeds, so the point
// of failure moves through the allocations. Each round builds a fresh country, fills the rest of
// the memory, applies the overrides, then tears down and compares the usage count with the one at
// the start.
constexpr const char kOverrideMemoryCountry[] =
    "[GBR]\nCountryName=Test\nComment=Standard\nDefaultItemOrder=S11 S12 L11\nAddressLineCount=1\n"
    "StreetLevels=1,2\n+Name,Type\nPlaceLevels=1,1\n+Town\nRangeItems=-\n"
    "StreetDesc=ROAD,RD\nTitle=MR,M\nCareOf=CO\nScoreAbbreviations=S11\n";
// The & and / in the word entries bring in the punctuation substitutes as well.
constexpr const char kOverrideMemorySettings[] =
    "[Layout1]\nGBREssential=E1\nGBRStreetFail=S1\nGBRReplaceScoreAbbreviations=S12\n+L11\n"
    "GBRScoreStrictSingleEquivs=S11,3\nGBRAddEquivalences=A,B\nGBRAddStreetDesc=LANE,L&N\n+WAY,W/Y\n"
    "GBRAddTitle=DR\nGBRAddCareOf=ATTN\nGBRReplaceRangeItems=/.\n";

class VrcOverridesMemory : public kt::test::LimitedMemoryTest<4000000> {};

TEST_F(VrcOverridesMemory, EveryFailedAllocationIsNoMemoryAndReleases) {
    kt::test::IniText settings(kOverrideMemorySettings);
    ASSERT_TRUE(settings.ok());
    // Taken once the settings text is loaded, because that text outlives the rounds.
    const uint64_t baseline = kt::test::Usage().qwDataCount;
    bool failed = false;
    bool succeeded = false;
    // Room goes 0, 16, 32 and so on, to 65520 at most.
    for (uint64_t room = 0; room < 65536 && !succeeded; room += 16) {
        SCOPED_TRACE(room);
        CountryData *country = nullptr;
        {
            // Scoped so that this text is gone before the memory is filled and counted.
            kt::test::IniText cdf(kOverrideMemoryCountry);
            ASSERT_TRUE(cdf.ok());
            ASSERT_EQ(kt::cdf::CreateCountryData(&country, cdf.get(), "GBR", "ENG", KT_CDF_CREATE_VERIFY, nullptr),
                      KT_OK);
            ASSERT_EQ(kt::cdf::LoadBatchSpecials(country, cdf.get(), ""), KT_OK);
        }
        auto instance = std::make_unique<VRCInstance>();
        instance->ptCountryData = country;
        instance->hIni = settings.get();
        instance->psSection = "Layout1";
        instance->psCountryCode = "GBR";
        KTStrCpyMax(instance->sDataId, "GBR", sizeof instance->sDataId);
        void *filler = FillAllBut(room);
        const StatusCode status = filler != nullptr ? kt::vrc::CreateSettings(instance.get()) : KT_ERR_NO_MEMORY;
        // The filler must go before the count below, or it would show up as a leak.
        KTFreeFixed(filler);
        kt::vrc::DestroySettings(&instance->tSettings);
        KTCDF_Delete(country);
        ASSERT_EQ(kt::test::Usage().qwDataCount, baseline);
        // A round without a filler never ran CreateSettings, so it must not count as a failed
        // allocation.
        if (filler == nullptr) continue;
        if (status == KT_OK) {
            succeeded = true;
        } else {
            failed = true;
            ASSERT_EQ(status, KT_ERR_NO_MEMORY);
        }
    }
    // Without both outcomes the rounds did not span the whole range from too little room to
    // enough.
    EXPECT_TRUE(failed);
    EXPECT_TRUE(succeeded);
}

}  // namespace vrc_overrides_memory_test
