// The item-name check over small country data texts: well-formed models of
// every country pass; names that differ only in case pass; a name out of
// sync or a missing position fails the check once all rows are read; the
// rows that only some French or British data sets check; and a query that
// fails otherwise stops the check with its own status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt_countrydata.h"
#include "kt_engine_countries.h"
#include "kt_general.h"
#include "kt_status_countrydata.h"
#include "kt_status_kernel.h"
#include "kt_status_verify.h"
#include "support/cdf_fixture.h"
#include "support/datasets/vrc_item_models.h"
#include "verify/client/settings/vrc_item_names.h"

namespace vrc_item_names_test {

using kt::test::VrcItemCountryText;
using kt::test::VrcItemModelKeys;

constexpr StatusCode kRefused = KT_ERR_VRC_COUNTRY_NOT_SUPPORTED;
constexpr const char *kOutOfSync = "VRC: Item/sub-item out of sync";

// EngineCountry values.
constexpr uint32_t kAus = KT_ENGINE_COUNTRY_AUS, kDeu = KT_ENGINE_COUNTRY_DEU, kDnk = KT_ENGINE_COUNTRY_DNK,
                   kEsp = KT_ENGINE_COUNTRY_ESP, kFra = KT_ENGINE_COUNTRY_FRA, kFrp = KT_ENGINE_COUNTRY_FRP,
                   kFrx = KT_ENGINE_COUNTRY_FRX, kGbr = KT_ENGINE_COUNTRY_GBR, kLux = KT_ENGINE_COUNTRY_LUX,
                   kNld = KT_ENGINE_COUNTRY_NLD, kSgp = KT_ENGINE_COUNTRY_SGP, kSgf = KT_ENGINE_COUNTRY_SGF,
                   kUsa = KT_ENGINE_COUNTRY_USA;

// One entry of the calling thread's error history.
struct ItemNamesErrorEntry {
    int code;
    std::string text;
    int level;
};

const char *CollectItemNamesEntry(void *user, int code, const char *text, int level, int) {
    static_cast<std::vector<ItemNamesErrorEntry> *>(user)->push_back({code, text != nullptr ? text : "", level});
    return nullptr;
}

// The whole error history, newest first.
std::vector<ItemNamesErrorEntry> ItemNamesErrorHistory() {
    std::vector<ItemNamesErrorEntry> entries;
    EXPECT_EQ(KTErrorLogListEx(nullptr, KT_ERRQUERY_ALL, &CollectItemNamesEntry, &entries, nullptr), KT_OK);
    return entries;
}

size_t CountEntriesWith(const std::vector<ItemNamesErrorEntry> &entries, int code, const std::string &detail) {
    size_t count = 0;
    for (const auto &entry : entries) count += entry.code == code && entry.text.find(detail) != std::string::npos;
    return count;
}

// The text with the first occurrence of from replaced by to (from must occur).
std::string ReplacedOnce(std::string text, const std::string &from, const std::string &to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Counts the names read and fails the read numbered failAt (from 1) with
// failStatus; the others are the country data's.
struct CountingItemReader {
    uint32_t calls = 0;
    uint32_t failAt = 0;
    StatusCode failStatus = KT_OK;

    static StatusCode Read(void *context, CountryData *country, const kt::vrc::ExpectedItemName &row, char *name,
                           size_t size) {
        auto *self = static_cast<CountingItemReader *>(context);
        if (++self->calls == self->failAt) return _ErrorSignal(self->failStatus, "reader fault", 1);
        return kt::vrc::ReadCountryItemName(nullptr, country, row, name, size);
    }
};

class VrcItemNames : public kt::test::CountryDataTest {
protected:
    // A handle over a country data text of the data id with those keys.
    CountryData *Country(const std::string &sectionId, const std::string &keys) {
        kt::test::IniText cdf(VrcItemCountryText(sectionId, keys));
        EXPECT_TRUE(cdf.ok());
        return CreateLoaded(cdf, sectionId.c_str());
    }
    // The check of a handle made over the keys.
    StatusCode Check(const std::string &sectionId, const std::string &keys, uint32_t engineCountry,
                     const char *dataId) {
        CountryData *country = Country(sectionId, keys);
        if (country == nullptr) return KT_ERR_NO_MEMORY;
        return kt::vrc::CheckItemNames(country, engineCountry, dataId);
    }
};

TEST_F(VrcItemNames, WellFormedModelOfEveryCountryPasses) {
    const struct {
        const char *dataId;
        uint32_t engineCountry;
    } cases[] = {{"AUS", kAus}, {"DEU", kDeu}, {"DNK", kDnk}, {"ESP", kEsp}, {"FRA", kFra}, {"FRP", kFrp},
                 {"FRX", kFrx}, {"GBR", kGbr}, {"GBN", kGbr}, {"GBC", kGbr}, {"GBF", kGbr}, {"GBB", kGbr},
                 {"LUX", kLux}, {"NLD", kNld}, {"SGP", kSgp}, {"SGF", kSgf}, {"USA", kUsa}};
    for (const auto &c : cases) {
        EXPECT_EQ(Check(c.dataId, VrcItemModelKeys(c.dataId), c.engineCountry, c.dataId), KT_OK)
            << c.dataId << "\n" << kt::test::NewestErrorTexts();
    }
    EXPECT_EQ(CountEntriesWith(ItemNamesErrorHistory(), KT_ERR_CDF_ORDER, kOutOfSync), 0u);
}

TEST_F(VrcItemNames, CountriesWithoutRowsOfTheirOwnCheckOnlyTheCountryElement) {
    const std::string countryOnly = kt::test::kVrcCountryLevels;
    const std::string renamed = "CountryLevels=1,1\n+Nation\n";
    const struct {
        const char *dataId;
        uint32_t engineCountry;
        const std::string &keys;
        StatusCode expected;
    } cases[] = {{"DEU", kDeu, countryOnly, KT_OK},    {"ESP", kEsp, countryOnly, KT_OK},
                 {"LUX", kLux, countryOnly, KT_OK},    {"DEU", kDeu, renamed, kRefused},
                 {"LUX", kLux, renamed, kRefused},     {"AUS", kAus, countryOnly, kRefused},
                 {"DNK", kDnk, countryOnly, kRefused}, {"SGP", kSgp, countryOnly, kRefused},
                 {"USA", kUsa, countryOnly, kRefused}};
    for (const auto &c : cases) {
        EXPECT_EQ(Check(c.dataId, c.keys, c.engineCountry, c.dataId), c.expected) << c.dataId << " " << c.keys;
    }
}

// Each case changes one name of a well-formed model.
TEST_F(VrcItemNames, NamesMatchWithoutRegardToCaseAndOnlyThen) {
    const struct {
        const char *dataId;
        uint32_t engineCountry;
        const char *from, *to;
        StatusCode expected;
    } cases[] = {
        {"GBR", kGbr, "+Postcode\n", "+postcode\n", KT_OK},
        {"USA", kUsa, "+Country\n", "+COUNTRY\n", KT_OK},
        {"NLD", kNld, "[Number[Extension", "[NUMBER[extension", KT_OK},
        // The accented letter is the Windows-1252 byte 0xE9; its capital 0xC9 matches it.
        {"FRA", kFra, "+D\xE9partement\n", "+D\xC9PARTEMENT\n", KT_OK},
        {"FRA", kFra, "+D\xE9partement\n", "+Departement\n", kRefused},
        {"FRX", kFrx, "+D\xE9partement\n", "+D\xC3\xA9partement\n", kRefused},  // UTF-8
        {"GBR", kGbr, "+Postcode\n", "+Postcodes\n", kRefused},
        {"GBR", kGbr, "+Dependent thoroughfare[Name[Descriptor", "+Dependent thoroughfare[Name[Type", kRefused},
        {"AUS", kAus, "Community Mail Bag", "Community Bag", kRefused},       // the last item of a level
        {"AUS", kAus, "+DPID/DID,Primary point", "+DPID/DID,Primary", kRefused},  // the last row
        {"SGF", kSgf, "+Unit\n", "+Flat\n", kRefused},
    };
    for (const auto &c : cases) {
        const std::string keys = ReplacedOnce(VrcItemModelKeys(c.dataId), c.from, c.to);
        EXPECT_EQ(Check(c.dataId, keys, c.engineCountry, c.dataId), c.expected) << c.dataId << " " << c.to;
    }
}

TEST_F(VrcItemNames, BritishPersonAndBusinessRowsFollowTheDataIdExactly) {
    const std::string base = std::string(kt::test::kVrcGbrLevels) + kt::test::kVrcGbrOrganisationLevels;
    const std::string persons = base + kt::test::kVrcGbPersonLevels;
    const std::string business = std::string(kt::test::kVrcGbrLevels) + kt::test::kVrcGbbOrganisationLevels;
    const struct {
        const std::string &levels;
        const char *dataId;
        StatusCode expected;
    } cases[] = {{base, "GBR", KT_OK},         {base, "GBN", kRefused},     {base, "GBC", kRefused},
                 {base, "GBF", kRefused},      {base, "GBB", kRefused},     {base, "gbn", KT_OK},
                 {base, "gbb", KT_OK},         {base, "GB", KT_OK},         {base, nullptr, KT_OK},
                 {persons, "GBN", KT_OK},      {persons, "GBB", kRefused},  {business, "GBB", KT_OK},
                 {business, "GBR", KT_OK},     {business, "GBF", kRefused}};
    for (const auto &c : cases) {
        const std::string keys = kt::test::kVrcCountryLevels + c.levels;
        EXPECT_EQ(Check("GBR", keys, kGbr, c.dataId), c.expected) << (c.dataId ? c.dataId : "NULL");
    }
}

TEST_F(VrcItemNames, FrenchDataSetsCheckTheirOwnRows) {
    const struct {
        const char *model;      // the data id whose well-formed model is used
        const char *dataId;
        uint32_t engineCountry;
        StatusCode expected;
    } cases[] = {
        {"FRX", "FRX", kFrx, KT_OK},     // no locality, no street name, INSEE code at place 1 item 6
        {"FRX", "FRA", kFra, kRefused},  // FRA needs INSEE at postcode item 1, locality and street name
        {"FRA", "FRA", kFra, KT_OK},     // no premise levels
        {"FRA", "FRP", kFrp, kRefused},  // FRP needs the number items
        {"FRP", "FRP", kFrp, KT_OK},
        {"FRP", "FRX", kFrx, kRefused},  // no INSEE code at place 1 item 6
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Check(c.dataId, VrcItemModelKeys(c.model), c.engineCountry, c.dataId), c.expected)
            << c.model << " as " << c.dataId;
    }
}

TEST_F(VrcItemNames, EveryNameOutOfSyncIsRecordedAndOneRefusalClosesTheCheck) {
    const std::string keys =
        ReplacedOnce(ReplacedOnce(VrcItemModelKeys("USA"), "+ZIP Code\n", "+Zip\n"), ",PMB\n", ",Box\n");
    CountryData *country = Country("USA", keys);
    ASSERT_NE(country, nullptr);
    CountingItemReader reader;
    EXPECT_EQ(kt::vrc::CheckItemNamesWith(country, kUsa, "USA", &CountingItemReader::Read, &reader), kRefused);
    EXPECT_EQ(reader.calls, 16u);  // the country row and all fifteen rows of the country

    const std::vector<ItemNamesErrorEntry> entries = ItemNamesErrorHistory();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front().code, kRefused);
    EXPECT_NE(entries.front().text.find("VRC: USA data / product vintage mismatch"), std::string::npos)
        << entries.front().text;
    EXPECT_EQ(entries.front().level, 0);
    EXPECT_EQ(CountEntriesWith(entries, KT_ERR_CDF_ORDER, kOutOfSync), 2u);
    EXPECT_EQ(CountEntriesWith(entries, kRefused, ""), 1u);
}

TEST_F(VrcItemNames, MissingPositionsRefuseWithoutAnOutOfSyncEntry) {
    const struct {
        const char *dataId;
        uint32_t engineCountry;
        const char *from, *to;
    } cases[] = {
        {"DNK", kDnk, "PremiseLevels=3,1,1,1\n+Number\n+Floor\n+Apartment\n", "PremiseLevels=2,1,1\n+Number\n+Floor\n"},
        {"GBR", kGbr, "+Thoroughfare[Name[Descriptor", "+Thoroughfare[Name"},       // a missing sub-item
        {"NLD", kNld, "StreetLevels=1,3\n+NEN street,TPG street,Official street\n", ""},  // a missing object
    };
    for (const auto &c : cases) {
        const std::string keys = ReplacedOnce(VrcItemModelKeys(c.dataId), c.from, c.to);
        EXPECT_EQ(Check(c.dataId, keys, c.engineCountry, c.dataId), kRefused) << c.dataId;
        const std::vector<ItemNamesErrorEntry> entries = ItemNamesErrorHistory();
        EXPECT_EQ(CountEntriesWith(entries, KT_ERR_CDF_ORDER, kOutOfSync), 0u) << c.dataId;
        EXPECT_GE(CountEntriesWith(entries, KT_ERR_CDF_ELEMENT_RANGE, ""), 1u) << c.dataId;
        EXPECT_NE(entries.front().text.find(std::string("VRC: ") + c.dataId + " data / product vintage mismatch"),
                  std::string::npos)
            << entries.front().text;
    }
}

TEST_F(VrcItemNames, AnotherFailingQueryStopsTheCheckWithItsStatus) {
    // The second row ("Postcode") is out of sync; later failures still win.
    const std::string keys = ReplacedOnce(VrcItemModelKeys("AUS"), "+Postcode,", "+Post code,");
    const struct {
        uint32_t failAt;
        StatusCode status;
    } cases[] = {{1, KT_ERR_NO_MEMORY}, {5, KT_ERR_NO_MEMORY}, {32, KT_ERR_CDF_SETTING_LINES}};
    for (const auto &c : cases) {
        CountryData *country = Country("AUS", keys);
        ASSERT_NE(country, nullptr);
        CountingItemReader reader{0, c.failAt, c.status};
        EXPECT_EQ(kt::vrc::CheckItemNamesWith(country, kAus, "AUS", &CountingItemReader::Read, &reader), c.status)
            << c.failAt;
        EXPECT_EQ(reader.calls, c.failAt);
        EXPECT_EQ(CountEntriesWith(ItemNamesErrorHistory(), kRefused, ""), 0u) << c.failAt;
    }
}

}  // namespace vrc_item_names_test
