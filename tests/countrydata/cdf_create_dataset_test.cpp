// KTCDF_Create as a host calls it: the country data of an installed data
// set (the tail ini block of gbr.dts) comes from the housekeeping server on
// the caller's connection, the model's Overlay sets from the Overlay glue of
// the same in-process server. A creation gives the handle, its default
// layout and both single-line templates of every variation, and leaves no
// housekeeping client or ini-cache record behind; a country data that lacks
// an entry fails with nothing left allocated.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "countrydata/cdf_house.h"
#include "countrydata/cdf_record.h"
#include "kt_countrydata.h"
#include "kt_format.h"
#include "kt_general.h"
#include "kt_ini_cache.h"
#include "kt_list.h"
#include "kt_lld.h"
#include "kt_resource.h"
#include "kt_status_countrydata.h"
#include "kt_string.h"
#include "support/memory_fixture.h"
#include "support/hosts/overlay_glue_fixture.h"
#include "support/resource_fixture.h"

namespace kt::test {
namespace {

constexpr uint64_t kCaptureFlags = 0x110;  // what the capture framework passes

// The keys of a minimal country data, section GBR; `without` names one key
// to leave out.
std::string MinimalCdf(const std::string &without = "") {
    const std::vector<std::string> keys = {
        "CountryName=Britain\n",  "Comment=Standard\n", "DefaultItemOrder=S11 L11\n",
        "StreetLevels=1,1\n+Street\n", "PlaceLevels=1,1\n+Town\n", "AddressLineCount=2\n",
        "AddressLine1=S11\n",     "AddressLine2=L11\n",
    };
    std::string text;
    for (const std::string &key : keys) {
        if (without.empty() || key.rfind(without + "=", 0) != 0) text += key;
    }
    return text;
}

class CdfCreateDataSet : public OverlayGlueServerTest {
protected:
    void TearDown() override {
        Release();
        OverlayGlueServerTest::TearDown();
    }

    // Writes gbr.dts with the country data keys in its tail block and makes
    // the data set current on the connection (default: the test's client),
    // as the capture framework does. A data set written again needs a Date
    // of its own: the client cache keeps environments by data id and the
    // Date of the block's section "KTDefault".
    void Install(const std::string &keys, const std::string &date = "01/02/2024",
                 CommsConnection *connection = nullptr) {
        DataFileBlock block;
        block.date = date;
        block.keys = keys + "[KTDefault]\nDate=" + date + "\n";
        WriteDataSet(DataDir(), "gbr", block);
        ASSERT_EQ(SelectDataSet(connection), KT_OK);
    }

    // KTCDF_Create on the connection (default: the test's client) with both
    // outputs set to a value the call must replace.
    StatusCode Create(const char *dataId, uint64_t flags = kCaptureFlags, CommsConnection *connection = nullptr,
                      const char *language = "044") {
        Release();
        cd_ = reinterpret_cast<CountryData *>(this);
        layout_ = reinterpret_cast<FormatSpec *>(this);
        return KTCDF_Create(&cd_, &layout_, connection != nullptr ? connection : client_, dataId, language, flags);
    }

    void Release() {
        if (layout_ != reinterpret_cast<FormatSpec *>(this)) KTFormat_DeleteSpec(layout_);
        if (cd_ != reinterpret_cast<CountryData *>(this)) KTCDF_Delete(cd_);
        layout_ = nullptr;
        cd_ = nullptr;
    }

    // The number of environments the client ini cache holds for the data id
    // (0 when it has no group of that name).
    static uint64_t CachedEnvironments(const char *dataId) {
        IniCacheInfo probe;
        ClientHouseInitServerCacheInfo(&probe, KT_INICACHE_DATA_SET);
        KTStrCpyMax(probe.sDataId, dataId, sizeof probe.sDataId);
        EXPECT_EQ(SecureAuxiliaryCacheList(&probe), KT_OK);
        uint64_t entries = 0;
        if (probe.hAuxKeys != nullptr) KTListEntries(probe.hAuxKeys, &entries);
        EXPECT_EQ(ReleaseAuxiliaryCacheList(&probe), KT_OK);
        return entries;
    }

    CountryData *cd_ = nullptr;
    FormatSpec *layout_ = nullptr;
};

TEST_F(CdfCreateDataSet, EmptyDataIdGivesTheGenericModelWithoutHousekeeping) {
    // No connection: any housekeeping request would fail.
    for (const char *dataId : {"", static_cast<const char *>(nullptr)}) {
        Release();
        cd_ = nullptr;
        layout_ = reinterpret_cast<FormatSpec *>(this);
        ASSERT_EQ(KTCDF_Create(&cd_, &layout_, nullptr, dataId, "044", kCaptureFlags), KT_OK);
        ASSERT_NE(cd_, nullptr);
        EXPECT_EQ(layout_, nullptr);
        EXPECT_EQ(cd_->pvHouseClient, nullptr);
        EXPECT_EQ(cd_->tCdfCache.qwState, 0u);  // never opened
        int variations = 0;
        KTCDF_GetVariations(cd_, &variations);
        EXPECT_EQ(variations, 1);
        EXPECT_GT(KTCDF_GetLevels(cd_, KT_OBJ_STREET), 0u);
        // The generic model has no templates to derive layouts from.
        EXPECT_EQ(cd_->atVariations[0].ptPicklistTemplate, nullptr);
        EXPECT_EQ(cd_->atVariations[0].ptPartialTemplate, nullptr);
    }
}

TEST_F(CdfCreateDataSet, MinimalCountryDataGivesHandleLayoutAndTemplates) {
    ASSERT_NO_FATAL_FAILURE(Install(MinimalCdf()));
    ASSERT_EQ(Create("GBR"), KT_OK);
    ASSERT_NE(cd_, nullptr);
    ASSERT_NE(layout_, nullptr);
    char name[64] = "";
    KTCDF_GetDataTitle(cd_, name, sizeof name);
    EXPECT_STREQ(name, "Britain");
    EXPECT_EQ(layout_->ptCountry, cd_);
    EXPECT_EQ(KTFormat_GetLineCount(layout_), 2u);
    const kt::cdf::Variation &standard = cd_->atVariations[0];
    ASSERT_NE(standard.ptPicklistTemplate, nullptr);
    ASSERT_NE(standard.ptPartialTemplate, nullptr);
    EXPECT_EQ(KTFormat_GetLineCount(standard.ptPicklistTemplate), 2u);
    EXPECT_EQ(KTFormat_GetLineCount(standard.ptPartialTemplate), 2u);
    // Housekeeping is gone: no client, the ini-cache record closed, the
    // environment forgotten.
    EXPECT_EQ(cd_->pvHouseClient, nullptr);
    EXPECT_EQ(cd_->tCdfCache.qwState, static_cast<uint64_t>(KT_INICACHE_CLOSED));
    EXPECT_EQ(cd_->hCdf, nullptr);
    EXPECT_EQ(cd_->ptKeyIndex, nullptr);
    // The record was filed under the data id, so the client cache kept the
    // environment in that data id's group.
    EXPECT_STREQ(cd_->tCdfCache.sDataId, "GBR");
    EXPECT_EQ(CachedEnvironments("GBR"), 1u);
}

TEST_F(CdfCreateDataSet, TemplatesTakeTheirPrefixedKeysFirst) {
    ASSERT_NO_FATAL_FAILURE(Install(MinimalCdf() + "PicklistAddressLineCount=1\nPicklistAddressLine1=S11 L11\n"
                                                   "PartialAddressLineCount=3\n"));
    ASSERT_EQ(Create("GBR"), KT_OK);
    ASSERT_NE(cd_, nullptr);
    EXPECT_EQ(KTFormat_GetLineCount(cd_->atVariations[0].ptPicklistTemplate), 1u);
    EXPECT_EQ(KTFormat_GetLineCount(cd_->atVariations[0].ptPartialTemplate), 3u);
    EXPECT_EQ(KTFormat_GetLineCount(layout_), 2u);  // the unprefixed keys
}

TEST_F(CdfCreateDataSet, ASecondCreationIsServedFromTheClientCache) {
    ASSERT_NO_FATAL_FAILURE(Install(MinimalCdf()));
    ASSERT_EQ(Create("GBR"), KT_OK);
    ASSERT_EQ(Create("GBR"), KT_OK);
    ASSERT_NE(cd_, nullptr);
    EXPECT_EQ(KTCDF_GetOrderCount(cd_), 2u);
    EXPECT_EQ(CachedEnvironments("GBR"), 1u);
}

TEST_F(CdfCreateDataSet, AMissingEntryFailsWithNothingLeft) {
    const struct {
        const char *without;
        const char *keys;  // instead of leaving a key out
        StatusCode status;
    } cases[] = {
        {"CountryName", nullptr, KT_ERR_CDF_CONFIG_ENTRY},
        {"Comment", nullptr, KT_ERR_CDF_CONFIG_ENTRY},
        {"DefaultItemOrder", nullptr, KT_ERR_CDF_ORDER},
        {"AddressLineCount", nullptr, KT_ERR_FMT_NO_SPEC},
        {nullptr, "AddressLineCount=0\n", KT_ERR_FMT_NO_SPEC},
        {nullptr, "AddressLineCount=101\n", KT_ERR_FMT_TOO_MANY_LINES},
        // The templates have lines, the default layout has none.
        {nullptr, "PicklistAddressLineCount=1\nPartialAddressLineCount=1\nAddressLineCount=0\n", KT_ERR_FMT_NO_SPEC},
    };
    int day = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.without != nullptr ? c.without : c.keys);
        std::string keys = c.without != nullptr ? MinimalCdf(c.without) : MinimalCdf("AddressLineCount") + c.keys;
        // Each case on a connection of its own, with a Date of its own.
        CommsConnection *connection = Connect();
        ASSERT_NE(connection, nullptr);
        kt::house::DataSetCacheCleanup();
        ++day;
        const std::string date = (day < 10 ? "0" : "") + std::to_string(day) + "/03/2024";
        ASSERT_NO_FATAL_FAILURE(Install(keys, date, connection));
        // The first creation fills the client cache; the second must leave
        // the allocator as it found it.
        EXPECT_EQ(Create("GBR", kCaptureFlags, connection), c.status);
        const uint64_t blocks = Usage().qwDataCount;
        EXPECT_EQ(Create("GBR", kCaptureFlags, connection), c.status);
        EXPECT_EQ(cd_, nullptr);
        EXPECT_EQ(layout_, nullptr);
        EXPECT_EQ(Usage().qwDataCount, blocks);
    }
}

TEST_F(CdfCreateDataSet, GenericSearchPromptTextsMissingFromTheLanguageFile) {
    // A language file whose "CDFText" stops before text 13, read from the
    // program directory when the process switches to it.
    ResourceWriter writer = SampleResourceFile();
    writer.AddNumbered("CDFText", "ktcdild 4.50", std::vector<std::string>(13, "text"));
    ASSERT_TRUE(writer.WriteFile(prog_.Join("kttest.044")));
    ASSERT_EQ(_ResSelect(44), KT_OK);
    ASSERT_NO_FATAL_FAILURE(Install(MinimalCdf()));
    EXPECT_EQ(Create("GBR"), KT_ERR_CDF_SETTING_LINES);
    const uint64_t blocks = Usage().qwDataCount;
    EXPECT_EQ(Create("GBR"), KT_ERR_CDF_SETTING_LINES);
    EXPECT_EQ(cd_, nullptr);
    EXPECT_EQ(layout_, nullptr);
    EXPECT_EQ(Usage().qwDataCount, blocks);
}

TEST_F(CdfCreateDataSet, TenVariationsAtMost) {
    std::string keys = MinimalCdf();
    for (int n = 1; n <= 9; ++n) keys += "[GBR" + std::to_string(n) + "]\nComment=Variation " + std::to_string(n) + "\n";
    // Read, this section would fail the creation.
    keys += "[GBR10]\nComment=Too far\nDefaultItemOrder=Q99\nAddressLineCount=101\n";
    ASSERT_NO_FATAL_FAILURE(Install(keys));
    ASSERT_EQ(Create("GBR"), KT_OK);
    int variations = 0;
    KTCDF_GetVariations(cd_, &variations);
    EXPECT_EQ(variations, 10);
    char name[80] = "";
    ASSERT_EQ(KTCDF_GetVariationName(cd_, 9, name, sizeof name), KT_OK);
    EXPECT_STREQ(name, "Variation 9");
    for (uint32_t n = 0; n < 10; ++n) {
        EXPECT_NE(cd_->atVariations[n].ptPicklistTemplate, nullptr) << n;
        EXPECT_NE(cd_->atVariations[n].ptPartialTemplate, nullptr) << n;
    }
    EXPECT_EQ(cd_->dwCurrentVariation, 0u);
}

TEST_F(CdfCreateDataSet, AFailingVariationLeavesNoTemplates) {
    // Variation 1's templates fail after variation 0's were built.
    ASSERT_NO_FATAL_FAILURE(Install(MinimalCdf() + "[GBR1]\nComment=Second\nAddressLineCount=101\n"));
    EXPECT_EQ(Create("GBR"), KT_ERR_FMT_TOO_MANY_LINES);
    const uint64_t blocks = Usage().qwDataCount;
    EXPECT_EQ(Create("GBR"), KT_ERR_FMT_TOO_MANY_LINES);
    EXPECT_EQ(cd_, nullptr);
    EXPECT_EQ(Usage().qwDataCount, blocks);
}

TEST_F(CdfCreateDataSet, CreationFlagsChooseTheKeysHousekeepingLeavesOut) {
    const struct {
        uint64_t flags;
        uint32_t options;
    } cases[] = {
        {0x0, 0x10 | 0x10000 | 0x20000},
        {0x10, 0x10 | 0x10000},
        {0x110, 0x10},
        {0x210, 0x10},
        {0x301, 0x10 | 0x20000},
    };
    for (const auto &c : cases) EXPECT_EQ(kt::cdf::CdfRequestOptions(c.flags), c.options) << std::hex << c.flags;
}

TEST_F(CdfCreateDataSet, WithoutSearchPromptFlagTheAlternativeSetsStayAtTheServer) {
    const std::string prompts = "AlternativeSearchPromptSets=1\nSearchPromptSet1Lines=1\n+40,S11\n";
    ASSERT_NO_FATAL_FAILURE(Install(MinimalCdf() + prompts));
    ASSERT_EQ(Create("GBR", 0x10), KT_OK);
    EXPECT_EQ(KTCDF_SearchPromptSets(cd_), 2u);

    // The server drops the keys from its copy of the data set for the
    // connection that asked, so this request gets a connection of its own
    // (and, for the client cache, a Date of its own).
    kt::house::DataSetCacheCleanup();
    CommsConnection *other = Connect();
    ASSERT_NE(other, nullptr);
    ASSERT_NO_FATAL_FAILURE(Install(MinimalCdf() + prompts, "02/02/2024", other));
    ASSERT_EQ(Create("GBR", 0x0, other), KT_OK);
    EXPECT_EQ(KTCDF_SearchPromptSets(cd_), 1u);
}

}  // namespace
}  // namespace kt::test
