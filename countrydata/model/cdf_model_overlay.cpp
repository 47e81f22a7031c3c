// The Overlay set list of the data id as the model keeps it: ordinary sets
// become the levels of object 13, sets with suppression rules become
// suppression sets. Everything is copied: the list is freed after the
// callback returns.
// kt-build: own-unit
#include <cstring>
#include <new>
#include <string>

#include "countrydata/model/cdf_model.h"
#include "countrydata/cdf_record.h"
#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_overlay.h"
#include "kt_status_kernel.h"

namespace kt::cdf {
namespace {

// Turns the set list handed over by the Overlay client into model data that the CountryData owns.
// StoreOverlaySets receives the list; StoreSets then drops what an earlier list left, counts the
// sets with rules to size the suppression array, and in a second pass builds each set as a level
// or a suppression set. Both kinds get their fields from BuildSetLevel. Counts of suppression data
// are raised before the entry is filled, so DropOverlaySets also reaches a half built entry after
// a failure.
constexpr uint64_t kFieldFlagOne = 0x1;

StatusCode NoMemory(const char *what) { return _ErrorSignal(KT_ERR_NO_MEMORY, what, 1); }

// A copy of the text, or null for a null text; *failed when it could not
// be stored.
char *CopyOptional(const char *text, bool *failed) {
    // A null text is not a failure, and *failed is set but not cleared here, so one flag can serve
    // several calls in a row.
    if (text == nullptr) return nullptr;
    char *copy = StoreText(text);
    if (copy == nullptr) *failed = true;
    return copy;
}

// The level of a set's fields. An ordinary set names an unnamed field by
// its item code; a suppression set always takes the field's name.
StatusCode BuildSetLevel(const OverlaySetInfo &set, bool suppression, Level *level) {
    const char *setCode = set.psCode != nullptr ? set.psCode : "";
    bool failed = false;
    level->psDescription = CopyOptional(set.psName != nullptr ? set.psName : "", &failed);
    if (failed) return NoMemory(suppression ? "CDF: Unable to allocate suppression Overlay"
                                            : "CDF: Storing list of Overlay items");
    // A set without fields is still valid: the level keeps its description and has no items.
    if (set.qwFieldCount == 0 || set.ptFields == nullptr) return KT_OK;
    // The bound keeps the byte size within INT32_MAX, so the product below cannot wrap and the
    // field count fits iItemCount.
    if (set.qwFieldCount > INT32_MAX / sizeof(Item)) {
        return NoMemory(suppression ? "CDF: Unable to allocate suppression Overlay" : "CDF: Storing list of Overlay items");
    }
    level->ptItems = static_cast<Item *>(_AllocFixed(KT_ALLOC_ZERO, set.qwFieldCount * sizeof(Item)));
    if (level->ptItems == nullptr) {
        return NoMemory(suppression ? "CDF: Unable to allocate suppression Overlay" : "CDF: Storing list of Overlay items");
    }
    for (uint64_t n = 0; n < set.qwFieldCount; ++n) {
        const OverlayFieldInfo &field = set.ptFields[n];
        Item &item = level->ptItems[n];
        // The count takes in the item before its texts are stored, so an early return leaves a
        // level whose count covers the half filled item; the zeroed allocation keeps the pointers
        // not yet set null.
        level->iItemCount = static_cast<int32_t>(n + 1);
        // Set code "AB" and field code "C1" give "AB.C1"; a null field code gives "AB.".
        const kt::String code = kt::String(setCode) + "." + (field.psCode != nullptr ? field.psCode : "");
        const char *fieldName = field.psName != nullptr ? field.psName : "";
        item.psName = StoreText(suppression || fieldName[0] != '\0' ? fieldName : code.c_str());
        item.psOverlayCode = StoreText(code.c_str());
        // An empty format is treated like a missing one: psOverlayExtra stays null.
        if (field.psFormat != nullptr && field.psFormat[0] != '\0') {
            item.psOverlayExtra = CopyOptional(field.psFormat, &failed);
        }
        if (item.psName == nullptr || item.psOverlayCode == nullptr || failed) {
            return NoMemory(suppression ? "CDF: Unable to allocate suppression Overlay"
                                        : "CDF: Storing list of Overlay items");
        }
        // Bits within kItemOverlayBits keep their position, while bit 0x1 of the field is
        // translated to kItemOverlayFlag.
        item.qwAttributes = (field.qwFlags & kItemOverlayBits) | ((field.qwFlags & kFieldFlagOne) != 0 ? kItemOverlayFlag : 0);
    }
    return KT_OK;
}

// On failure *out stays partly filled and is not cleaned up here: StoreSets has already counted it
// in the model, so the next DropOverlaySets frees it.
StatusCode BuildSuppressionSet(const OverlaySetInfo &set, uint64_t position, SuppressionSet *out) {
    out->qwPosition = position;
    bool failed = false;
    // A missing subset file stays null and can be told from an empty name, whereas a missing code
    // or identity below is stored as an empty text.
    if (set.psSubsetFile != nullptr) {
        out->psSubsetFile = CopyOptional(set.psSubsetFile, &failed);
        if (failed) return NoMemory("CDF: Unable to store suppression subset filename");
    }
    out->psCode = CopyOptional(set.psCode != nullptr ? set.psCode : "", &failed);
    if (failed) return NoMemory("CDF: Unable to store suppression set code");
    out->psStoreName = CopyOptional(set.psIdentity != nullptr ? set.psIdentity : "", &failed);
    if (failed) return NoMemory("CDF: Unable to store suppression Ads name");

    if (set.qwSubsetCount > 0 && set.ptSubsets != nullptr) {
        if (set.qwSubsetCount > UINT32_MAX / sizeof(SuppressionSubset)) {
            return NoMemory("CDF: Unable to allocate suppression subsets");
        }
        out->ptSubsets = static_cast<SuppressionSubset *>(
            _AllocFixed(KT_ALLOC_ZERO, set.qwSubsetCount * sizeof(SuppressionSubset)));
        if (out->ptSubsets == nullptr) return NoMemory("CDF: Unable to allocate suppression subsets");
        for (uint64_t n = 0; n < set.qwSubsetCount; ++n) {
            SuppressionSubset &subset = out->ptSubsets[n];
            // Raised ahead of the copies because DropOverlaySets walks dwSubsetCount entries;
            // raised afterwards, a code already stored would leak when the name fails.
            out->dwSubsetCount = static_cast<uint32_t>(n + 1);
            subset.psCode = CopyOptional(set.ptSubsets[n].psCode != nullptr ? set.ptSubsets[n].psCode : "", &failed);
            if (failed) return NoMemory("CDF: Unable to store suppression subset code");
            subset.psName = CopyOptional(set.ptSubsets[n].psName != nullptr ? set.ptSubsets[n].psName : "", &failed);
            if (failed) return NoMemory("CDF: Unable to store suppression subset name");
        }
    }
    // The rule array is read without a null test because StoreSets sends only sets that pass
    // HasRules here, which also means at least one rule.
    if (set.qwRuleCount > UINT32_MAX / sizeof(char *)) return NoMemory("CDF: Unable to allocate suppression rules");
    out->ppsRules = static_cast<char **>(_AllocFixed(KT_ALLOC_ZERO, set.qwRuleCount * sizeof(char *)));
    if (out->ppsRules == nullptr) return NoMemory("CDF: Unable to allocate suppression rules");
    for (uint64_t n = 0; n < set.qwRuleCount; ++n) {
        out->dwRuleCount = static_cast<uint32_t>(n + 1);
        out->ppsRules[n] = CopyOptional(set.ppsRules[n] != nullptr ? set.ppsRules[n] : "", &failed);
        if (failed) return NoMemory("CDF: Unable to store suppression rule");
    }
    return BuildSetLevel(set, true, &out->tLevel);
}

// Decides which kind a set becomes. The counting pass and the building pass must use this same
// test, or the suppression array would not match the number of sets written to it.
bool HasRules(const OverlaySetInfo &set) { return set.qwRuleCount > 0 && set.ppsRules != nullptr; }

// Frees the Overlay levels and suppression sets stored before.
void DropOverlaySets(ModelBlock &model) {
    for (uint32_t n = 0; n < model.adwLevelCount[kOverlayObject]; ++n) FreeLevel(&model.aptLevels[kOverlayObject][n]);
    KTFreeFixed(model.aptLevels[kOverlayObject]);
    model.aptLevels[kOverlayObject] = nullptr;
    model.adwLevelCount[kOverlayObject] = 0;
    // The texts and inner arrays of a set must go before the array that holds the set, since their
    // pointers and counts live in it.
    for (uint64_t n = 0; n < model.qwSuppressionCount; ++n) {
        SuppressionSet &set = model.ptSuppressionSets[n];
        KTFreeFixed(set.psStoreName);
        KTFreeFixed(set.psCode);
        FreeLevel(&set.tLevel);
        KTFreeFixed(set.psSubsetFile);
        for (uint32_t s = 0; s < set.dwSubsetCount; ++s) {
            KTFreeFixed(set.ptSubsets[s].psName);
            KTFreeFixed(set.ptSubsets[s].psCode);
        }
        KTFreeFixed(set.ptSubsets);
        for (uint32_t r = 0; r < set.dwRuleCount; ++r) KTFreeFixed(set.ppsRules[r]);
        KTFreeFixed(set.ppsRules);
    }
    KTFreeFixed(model.ptSuppressionSets);
    // With the pointer null and the count zero, a second call finds no suppression sets to free,
    // and StoreSets can start again from an empty state.
    model.ptSuppressionSets = nullptr;
    model.qwSuppressionCount = 0;
}

}  // namespace

namespace {

StatusCode StoreSets(void *datum, OverlaySetInfo *sets, uint64_t count) {
    auto *cd = static_cast<CountryData *>(datum);
    ModelBlock &model = cd->tModel;
    DropOverlaySets(model);
    // A null list counts as an empty one; the old sets are gone by then, so the result is a model
    // without Overlay sets.
    if (sets == nullptr) count = 0;

    uint64_t suppression = 0;
    for (uint64_t n = 0; n < count; ++n) suppression += HasRules(sets[n]) ? 1 : 0;
    // Without suppression sets nothing is allocated and the pointer stays null.
    if (suppression > 0) {
        model.ptSuppressionSets =
            static_cast<SuppressionSet *>(_AllocFixed(KT_ALLOC_ZERO, suppression * sizeof(SuppressionSet)));
        if (model.ptSuppressionSets == nullptr) return NoMemory("CDF: Unable to allocate suppression Overlay");
    }
    for (uint64_t n = 0; n < count; ++n) {
        StatusCode status;
        if (HasRules(sets[n])) {
            // The position passed on is the index in the whole list, not in this array: for
            // ordinary, rules, ordinary, rules, the entries 0 and 1 get positions 1 and 3. The
            // count goes up before the build so that a failed set is still freed later.
            SuppressionSet &set = model.ptSuppressionSets[model.qwSuppressionCount++];
            status = BuildSuppressionSet(sets[n], n, &set);
        } else {
            Level level{};
            status = BuildSetLevel(sets[n], false, &level);
            if (status == KT_OK) {
                status = AppendModelLevel(cd, kOverlayObject, &level);
            } else {
                // A level that failed to build was never passed to the model, so it has to be
                // freed here.
                FreeLevel(&level);
            }
        }
        // The first failure ends the pass; sets stored before it stay in the model until the next
        // drop.
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

}  // namespace

// FetchOverlaySets passes this function and the CountryData to the client, so datum must be that
// CountryData.
StatusCode StoreOverlaySets(void *datum, OverlaySetInfo *sets, uint64_t count) {
    // Item codes are put together in strings; running out of memory there is
    // a status like any other, and nothing may leave the callback.
    return kt::NoMemoryStatus([&] { return StoreSets(datum, sets, count); },
                              [] { return NoMemory("CDF: Storing list of Overlay items"); });
}

void DeleteOverlaySets(CountryData *cd) { DropOverlaySets(cd->tModel); }

}  // namespace kt::cdf
