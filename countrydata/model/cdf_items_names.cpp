// The names of items and sub-items of the model, and the specifier and
// level text of an element (KTCDF_GetItemName, KTCDF_GetSubItemName,
// KTCDF_GetSubItemCount, KTCDF_GetItemNameEx).
#include <algorithm>
#include <cstring>

#include "countrydata/model/cdf_model.h"
#include "countrydata/cdf_record.h"
#include "countrydata/model/cdf_specifier.h"
#include "kt_general.h"
#include "kt_status_countrydata.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

// The item of the element: item kNone names the whole-level item when the
// level has one. Signals -3703 and gives null when there is none.
const Item *FindItem(const CountryData *cd, uint32_t object, uint32_t levelIndex, uint32_t item) {
    const Level *level = FindLevel(cd, object, levelIndex);
    if (level == nullptr) {
        _ErrorSignal(KT_ERR_CDF_ELEMENT_RANGE, "Object/level out of range", 1);
        return nullptr;
    }
    // The whole-level item is kept just behind the counted ones: with iItemCount 4, items 0 to 3
    // are ordinary and index 4 is the whole level. That index is reached only through kNone, as
    // the range check below refuses it as a plain number.
    if (item == kNone && level->bWholeLevel != 0) return &level->ptItems[level->iItemCount];
    // The signed count is tested before the cast, since a negative one would turn into a huge
    // unsigned limit and let wrong indexes pass.
    if (level->iItemCount <= 0 || item >= static_cast<uint32_t>(level->iItemCount)) {
        _ErrorSignal(KT_ERR_CDF_ELEMENT_RANGE, "Item out of range", 1);
        return nullptr;
    }
    return &level->ptItems[item];
}

// The sub-item, or null after signalling -3703.
const SubItem *FindSubItem(const Item *item, uint32_t sub) {
    // Both values are unsigned, so an item without sub-items refuses every index.
    if (sub >= item->dwSubItemCount) {
        _ErrorSignal(KT_ERR_CDF_ELEMENT_RANGE, "SubItem out of range", 1);
        return nullptr;
    }
    return &item->ptSubItems[sub];
}

// Accepts a null or zero-sized buffer, so callers can clear optional outputs without testing them
// first.
void Clear(char *buffer, size_t size) {
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
}

}  // namespace
}  // namespace kt::cdf

using kt::cdf::kNone;

extern "C" KT_API StatusCode KTCDF_GetItemName(CountryData *ptCountry, uint32_t dwObject, uint32_t dwLevel,
                                               uint32_t dwItem, char *psName, size_t nSize, uint64_t *pqwAttributes) {
    // The outputs are reset before the lookup, so a failure leaves an empty name and zero
    // attributes, not values from an earlier call.
    kt::cdf::Clear(psName, nSize);
    if (pqwAttributes != nullptr) *pqwAttributes = 0;
    const kt::cdf::Item *item = kt::cdf::FindItem(ptCountry, dwObject, dwLevel, dwItem);
    if (item == nullptr) return KT_ERR_CDF_ELEMENT_RANGE;
    if (psName != nullptr) KTStrCpyMax(psName, item->psName != nullptr ? item->psName : "", nSize);
    if (pqwAttributes != nullptr) *pqwAttributes = item->qwAttributes;
    return KT_OK;
}

extern "C" KT_API StatusCode KTCDF_GetSubItemName(CountryData *ptCountry, uint32_t dwObject, uint32_t dwLevel,
                                                  uint32_t dwItem, uint32_t dwSubItem, char *psName, size_t nSize) {
    kt::cdf::Clear(psName, nSize);
    // Sub-items are numbered within their item, so the item is found first; kNone reaches those of
    // the whole-level item.
    const kt::cdf::Item *item = kt::cdf::FindItem(ptCountry, dwObject, dwLevel, dwItem);
    if (item == nullptr) return KT_ERR_CDF_ELEMENT_RANGE;
    const kt::cdf::SubItem *sub = kt::cdf::FindSubItem(item, dwSubItem);
    if (sub == nullptr) return KT_ERR_CDF_ELEMENT_RANGE;
    KTStrCpyMax(psName, sub->psName, nSize);
    return KT_OK;
}

extern "C" KT_API uint32_t KTCDF_GetSubItemCount(CountryData *ptCountry, uint32_t dwObject, uint32_t dwLevel,
                                                 uint32_t dwItem) {
    // Indexes the model directly and signals no error, so object, level and item must already be
    // known to exist.
    const kt::cdf::Level &level = ptCountry->tModel.aptLevels[dwObject][dwLevel];
    // Follows the same rule as FindItem: kNone becomes the slot behind the counted items when the
    // level has a whole-level item.
    const uint32_t slot = dwItem == kNone && level.bWholeLevel != 0 ? static_cast<uint32_t>(level.iItemCount) : dwItem;
    return level.ptItems[slot].dwSubItemCount;
}

extern "C" KT_API StatusCode KTCDF_GetItemNameEx(CountryData *ptCountry, uint32_t dwObject, uint32_t dwLevel,
                                                 uint32_t dwItem, uint32_t dwSubItem, char *psName, size_t nSize,
                                                 char *psSpecifier, size_t nSpecifierSize, char *psLevelText,
                                                 size_t nLevelTextSize, uint64_t *pqwAttributes) {
    kt::cdf::Clear(psSpecifier, nSpecifierSize);
    kt::cdf::Clear(psLevelText, nLevelTextSize);
    // This call also checks the range. Once it succeeds, FindLevel and FindItem below find the
    // same element, which is why their results are used without a null test.
    StatusCode status = KTCDF_GetItemName(ptCountry, dwObject, dwLevel, dwItem, psName, nSize, pqwAttributes);
    if (status != KT_OK) return status;
    const kt::cdf::Level *level = kt::cdf::FindLevel(ptCountry, dwObject, dwLevel);
    const kt::cdf::Item *item = kt::cdf::FindItem(ptCountry, dwObject, dwLevel, dwItem);
    if (psSpecifier != nullptr) {
        // Elements of the overlay object show the code stored with the item; other elements have
        // their specifier built from the four numbers.
        if (dwObject == kt::cdf::kOverlayObject) {
            KTStrCpyMax(psSpecifier, item->psOverlayCode != nullptr ? item->psOverlayCode : "", nSpecifierSize);
        } else {
            kt::cdf::PrintSpecifier(dwObject, dwLevel, dwItem, dwSubItem, psSpecifier, nSpecifierSize);
        }
    }
    if (dwSubItem != kNone) {
        const kt::cdf::SubItem *sub = kt::cdf::FindSubItem(item, dwSubItem);
        if (sub == nullptr) {
            // The name and specifier were filled before the sub-item was checked, so they are
            // emptied again. The level text needs no reset, as it is written only further down.
            kt::cdf::Clear(psName, nSize);
            kt::cdf::Clear(psSpecifier, nSpecifierSize);
            if (pqwAttributes != nullptr) *pqwAttributes = 0;
            return KT_ERR_CDF_ELEMENT_RANGE;
        }
        if (psName != nullptr) {
            // Appends the sub-item to the item's name: "Street" with the sub-item "Type" becomes
            // "Street (Type)", within nSize.
            KTStrCatMax(psName, " (", nSize);
            KTStrCatMax(psName, sub->psName, nSize);
            KTStrCatMax(psName, ")", nSize);
        }
    }
    if (psLevelText != nullptr && nLevelTextSize > 0 && level->psDescription != nullptr) {
        // Only the part of the description before the first '\x01' is given, or all of it when
        // there is no such character.
        const char *end = std::strchr(level->psDescription, '\x01');
        const size_t length = end != nullptr ? static_cast<size_t>(end - level->psDescription)
                                             : std::strlen(level->psDescription);
        // The added one is for the terminator: "Town\x01more" has length 4, so a buffer of 20 gets
        // a limit of 5 and holds "Town".
        KTStrCpyMax(psLevelText, level->psDescription, std::min(length + 1, nLevelTextSize));
    }
    return KT_OK;
}
