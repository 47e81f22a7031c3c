// The item-name check of the country data: before a batch-cleaning client
// is set up, it proves that the data set lays out its address model at the
// fixed element numbers (object, level, item, sub-item) that the client and
// the engine use, by comparing the name the country data gives each such
// element with the name expected there. A data set of another model release
// is refused with KT_ERR_VRC_COUNTRY_NOT_SUPPORTED.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "kt_base.h"
#include "kt_countrydata.h"

namespace kt::vrc {

// The sub-item of a row that names the item itself.
inline constexpr uint8_t kExpectedWholeItem = 255;
// The countries of a row that applies to every EngineCountry.
inline constexpr uint32_t kExpectedAllCountries = 0xffffffffu;

// One expected element name.
struct ExpectedItemName {
    const char *name;       // Windows-1252, compared without regard to case
    uint8_t object;
    uint8_t level;
    uint8_t item;
    uint8_t subItem;        // 0 to 5, or kExpectedWholeItem
    uint32_t countries;     // bit n: the row applies to EngineCountry n; or kExpectedAllCountries
    const char *dataIds;    // NULL: any data id; else the blank-separated data ids the row
                            // applies to, each compared case-sensitively with the whole data id
};

// Every expected name, the rows of each country in the order they are checked.
std::span<const ExpectedItemName> ExpectedItemNames();

// Whether the row is checked for that EngineCountry and data id (NULL: none).
bool ExpectedItemApplies(const ExpectedItemName &row, uint32_t engineCountry, const char *dataId);

// Reads the country data's name at the row's position into name (size bytes):
// 0, or the query's failure. The check's reader, replaceable so that a test
// can make a query fail with any status.
using ItemNameReader = StatusCode (*)(void *context, CountryData *country, const ExpectedItemName &row, char *name,
                                      size_t size);

// The country data's own reader: KTCDF_GetSubItemName for a sub-item row,
// KTCDF_GetItemName otherwise. context is not used.
StatusCode ReadCountryItemName(void *context, CountryData *country, const ExpectedItemName &row, char *name,
                               size_t size);

// Checks every row that applies to the EngineCountry and the data id of the
// data set (its three-letter code; NULL as empty) against the country data
// (required). 0 when every name matches. A name that differs is signalled
// as -3702 "VRC: Item/sub-item out of sync" and the check goes on; after the
// last row any differing name or missing position (-3703 from the country
// data) gives KT_ERR_VRC_COUNTRY_NOT_SUPPORTED, signalled with "VRC: <code>
// data / product vintage mismatch". Any other failure of a query stops the
// check at once and is returned unchanged.
StatusCode CheckItemNames(CountryData *country, uint32_t engineCountry, const char *dataId);

// CheckItemNames reading each name through the reader given.
StatusCode CheckItemNamesWith(CountryData *country, uint32_t engineCountry, const char *dataId,
                              ItemNameReader reader, void *context);

}  // namespace kt::vrc
