// Suppression sets: the Overlay sets with suppression rules that the model
// keeps apart (cdf_model.h SuppressionSet), read by the verification client
// and activated by the capture framework, which adds a set's items to the
// country data as a further Overlay level of object D.
#include <cstring>

#include "countrydata/model/cdf_model.h"
#include "countrydata/cdf_record.h"
#include "kt_cdf_us.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

// The Overlay level array grows in steps of this many levels, as
// AppendModelLevel grows it, so either may add the next level.
constexpr uint32_t kSuppressionLevelStep = 8;

// Lets the copying and measuring code below treat an absent text as an empty one instead of
// passing on a null pointer.
const char *SupprText(const char *text) { return text != nullptr ? text : ""; }

// The length + 1 of the longest text, 0 when there is none.
template <typename TextOf>
uint64_t SupprLongest(uint64_t count, TextOf textOf) {
    uint64_t longest = 0;
    for (uint64_t n = 0; n < count; ++n) {
        // The added 1 is room for the terminator, so the result can be used directly as a buffer
        // size: "A1" and "B123" give 5. A null text counts as 1, which leaves 0 for an empty
        // collection alone.
        const uint64_t length = std::strlen(SupprText(textOf(n))) + 1;
        if (length > longest) longest = length;
    }
    return longest;
}

// The index is used as it comes, so callers keep it below the value of
// KTCDF_GetSuppressionSetCount. The reference points into the model's own array.
const SuppressionSet &SupprSet(const CountryData *cd, uint64_t set) { return cd->tModel.ptSuppressionSets[set]; }

StatusCode SupprNoMemory(const char *what) { return _ErrorSignal(KT_ERR_NO_MEMORY, what, 1); }

// A zero-filled level at the end of the Overlay levels, counted; null when
// the array cannot grow.
Level *SupprAppendLevel(ModelBlock &model) {
    const uint32_t count = model.adwLevelCount[kOverlayObject];
    // The capacity is not stored but follows from the count. At 0 levels the array grows to 8, at
    // 8 it grows to 16, and at 9 to 15 the next level fits without growing.
    if (count % kSuppressionLevelStep == 0) {
        // The result goes to a local first, so a failure leaves the model's pointer and level
        // count as they were.
        auto *grown = static_cast<Level *>(
            _ReAllocFixed(model.aptLevels[kOverlayObject], KT_ALLOC_ZERO,
                          (static_cast<uint64_t>(count) + kSuppressionLevelStep) * sizeof(Level)));
        if (grown == nullptr) return nullptr;
        // Growing may move the array, so pointers to Overlay levels taken before this call must
        // not be used after it. The suppression sets live in a separate array and are not
        // affected.
        model.aptLevels[kOverlayObject] = grown;
    }
    Level *level = &model.aptLevels[kOverlayObject][count];
    *level = Level{};
    // The level is counted before the caller fills it, so a later failure leaves a counted level
    // that is only partly filled.
    model.adwLevelCount[kOverlayObject] = count + 1;
    return level;
}

// Copies the set's items into the new level, one after another; the first
// failure ends the copy and what was copied stays.
StatusCode SupprCopyItems(const Level &from, Level *to) {
    // A set without items is not an error; the new level then keeps its zero count and null item
    // pointer.
    if (from.iItemCount <= 0 || from.ptItems == nullptr) return KT_OK;
    const uint64_t bytes = static_cast<uint64_t>(from.iItemCount) * sizeof(Item);
    to->ptItems = static_cast<Item *>(_AllocFixed(KT_ALLOC_ZERO, bytes));
    if (to->ptItems == nullptr) return SupprNoMemory("CDF: Storing list of Overlay items");
    // The full count is set before the texts are stored, which works because the items were
    // allocated zeroed. If the name of the second of three items fails, the first is complete, the
    // second has only its attributes and the third is all zero, yet all three are counted.
    to->iItemCount = from.iItemCount;
    for (int32_t n = 0; n < from.iItemCount; ++n) {
        const Item &source = from.ptItems[n];
        Item &item = to->ptItems[n];
        item.qwAttributes = source.qwAttributes;
        // A null name or code is stored as an empty text, so a null result can only mean that
        // storing failed.
        item.psName = StoreText(SupprText(source.psName));
        if (item.psName == nullptr) return SupprNoMemory("CDF: Unable to allocate tag name");
        item.psOverlayCode = StoreText(SupprText(source.psOverlayCode));
        if (item.psOverlayCode == nullptr) return SupprNoMemory("CDF: Unable to allocate tag code");
        // Unlike the name and code, an absent extra text stays null, so absent and empty remain
        // distinct in the new level.
        if (source.psOverlayExtra != nullptr) {
            item.psOverlayExtra = StoreText(source.psOverlayExtra);
            if (item.psOverlayExtra == nullptr) return SupprNoMemory("CDF: Unable to allocate tag format code");
        }
    }
    return KT_OK;
}

}  // namespace
}  // namespace kt::cdf

extern "C" KT_API uint64_t KTCDF_GetSuppressionSetCount(CountryData *ptCountry) {
    return ptCountry->tModel.qwSuppressionCount;
}

// The name is the description of the set's level, while code and data store are fields of the set
// itself. Each text is cut to the size of its own buffer, and absent ones come back empty.
extern "C" KT_API StatusCode KTCDF_GetSuppressionSetName(CountryData *ptCountry, uint64_t qwSet, char *psName,
                                                         size_t nNameSize, char *psCode, size_t nCodeSize,
                                                         char *psDataStore, size_t nDataStoreSize) {
    using namespace kt::cdf;
    const SuppressionSet &set = SupprSet(ptCountry, qwSet);
    KTStrCpyMax(psName, SupprText(set.tLevel.psDescription), nNameSize);
    KTStrCpyMax(psCode, SupprText(set.psCode), nCodeSize);
    KTStrCpyMax(psDataStore, SupprText(set.psStoreName), nDataStoreSize);
    return KT_OK;
}

// The two longest lengths include the terminator, so they are the buffer sizes that
// KTCDF_GetSuppressionSetSubset and KTCDF_GetSuppressionSetRule need to return each text whole.
// The counts are the upper bounds for the indexes of those calls.
extern "C" KT_API StatusCode KTCDF_GetSuppressionSetInfo(CountryData *ptCountry, uint64_t qwSet,
                                                         uint64_t *pqwSubsetCount, uint64_t *pqwLongestSubsetCode,
                                                         uint64_t *pqwRuleCount, uint64_t *pqwLongestRule,
                                                         uint64_t *pqwSetPosition, char *psFileName,
                                                         size_t nFileNameSize) {
    using namespace kt::cdf;
    const SuppressionSet &set = SupprSet(ptCountry, qwSet);
    *pqwSubsetCount = set.dwSubsetCount;
    *pqwLongestSubsetCode = SupprLongest(set.dwSubsetCount, [&](uint64_t n) { return set.ptSubsets[n].psCode; });
    *pqwRuleCount = set.dwRuleCount;
    *pqwLongestRule = SupprLongest(set.dwRuleCount, [&](uint64_t n) { return set.ppsRules[n]; });
    *pqwSetPosition = set.qwPosition;
    KTStrCpyMax(psFileName, SupprText(set.psSubsetFile), nFileNameSize);
    return KT_OK;
}

extern "C" KT_API StatusCode KTCDF_GetSuppressionSetRule(CountryData *ptCountry, uint64_t qwSet, uint64_t qwRule,
                                                         char *psBuffer, size_t nSize) {
    using namespace kt::cdf;
    KTStrCpyMax(psBuffer, SupprText(SupprSet(ptCountry, qwSet).ppsRules[qwRule]), nSize);
    return KT_OK;
}

extern "C" KT_API StatusCode KTCDF_GetSuppressionSetSubset(CountryData *ptCountry, uint64_t qwSet,
                                                           uint64_t qwSubset, char *psBuffer, size_t nSize) {
    using namespace kt::cdf;
    KTStrCpyMax(psBuffer, SupprText(SupprSet(ptCountry, qwSet).ptSubsets[qwSubset].psCode), nSize);
    return KT_OK;
}

extern "C" KT_API uint32_t KTCDF_GetSupprOVCodeCount(CountryData *ptCountry, uint64_t qwSet, uint64_t *pqwLongest) {
    using namespace kt::cdf;
    const Level &level = SupprSet(ptCountry, qwSet).tLevel;
    // The item count is signed in the model; a negative one is reported as 0, which also keeps
    // SupprLongest from touching ptItems.
    const uint32_t count = level.iItemCount > 0 ? static_cast<uint32_t>(level.iItemCount) : 0;
    if (pqwLongest != nullptr) {
        *pqwLongest = SupprLongest(count, [&](uint64_t n) { return level.ptItems[n].psOverlayCode; });
    }
    return count;
}

// dwItem must be below the result of KTCDF_GetSupprOVCodeCount, whose longest value is a
// sufficient nSize.
extern "C" KT_API StatusCode KTCDF_GetSupprOVCode(CountryData *ptCountry, uint64_t qwSet, uint32_t dwItem,
                                                  char *psBuffer, size_t nSize) {
    using namespace kt::cdf;
    KTStrCpyMax(psBuffer, SupprText(SupprSet(ptCountry, qwSet).tLevel.ptItems[dwItem].psOverlayCode), nSize);
    return KT_OK;
}

extern "C" KT_API StatusCode KTCDF_ActivateSuppressionSet(CountryData *ptCountry, uint64_t qwSet) {
    using namespace kt::cdf;
    SuppressionSet &set = ptCountry->tModel.ptSuppressionSets[qwSet];
    // The new level takes the old Overlay level count as its index: with two levels present it
    // becomes level 2.
    Level *level = SupprAppendLevel(ptCountry->tModel);
    if (level == nullptr) return SupprNoMemory("CDF: Unable to reallocate Overlay levels");
    // Set only once a level has been appended, so a failure to grow the array leaves the flag
    // unchanged.
    set.bActive = 1;
    level->psDescription = StoreText(SupprText(set.tLevel.psDescription));
    if (level->psDescription == nullptr) return SupprNoMemory("CDF: Unable to allocate Overlay set name");
    // The set keeps its own level and stays readable through the accessors above; activation adds
    // to the Overlay levels and removes nothing.
    return SupprCopyItems(set.tLevel, level);
}
