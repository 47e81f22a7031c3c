// The frees of what the Overlay client hands out: set descriptions with
// their texts and arrays, lookup results with their items and values, and
// the tables of a handle. Everything was allocated with _AllocFixed, by the
// client or by a client plugin.
#include <cstring>

#include "kt_memory.h"
#include "kt_string.h"
#include "overlay/client/dcp_client.h"

namespace kt::overlay::dcp {

// A null code counts as an empty one, so null and "" are equal.
bool SameCodeAnyCase(const char *a, const char *b) {
    return _StrICmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0;
}

char *StoreText(std::string_view text) {
    auto *copy = static_cast<char *>(_AllocFixed(0, text.size() + 1));
    if (copy == nullptr) return nullptr;
    // An empty view may have a null data pointer, which memcpy must not get. The memory is not
    // requested zeroed, so the terminator is written by hand.
    if (!text.empty()) std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

// Frees what the set points to but not the set, which is usually an element of an array. A set
// read only in part is fine, as each count is stored after its array is allocated.
void FreeSetInfo(OverlaySetInfo *set) {
    KTFreeFixed(set->psCode);
    KTFreeFixed(set->psName);
    if (set->ptFields != nullptr) {
        for (uint64_t i = 0; i < set->qwFieldCount; ++i) {
            OverlayFieldInfo &field = set->ptFields[i];
            KTFreeFixed(field.psCode);
            KTFreeFixed(field.psName);
            KTFreeFixed(field.psFormat);
        }
        KTFreeFixed(set->ptFields);
    }
    KTFreeFixed(set->psIdentity);
    KTFreeFixed(set->psSubsetFile);
    if (set->ptSubsets != nullptr) {
        for (uint64_t i = 0; i < set->qwSubsetCount; ++i) {
            KTFreeFixed(set->ptSubsets[i].psName);
            KTFreeFixed(set->ptSubsets[i].psCode);
        }
        KTFreeFixed(set->ptSubsets);
    }
    if (set->ppsRules != nullptr) {
        for (uint64_t i = 0; i < set->qwRuleCount; ++i) KTFreeFixed(set->ppsRules[i]);
        KTFreeFixed(set->ppsRules);
    }
    // Clearing pointers and counts together means a second call finds nothing left to free.
    std::memset(set, 0, sizeof *set);
}

// Only the items go. The result's set and status stay, and ServerLookup resets those itself.
void FreeResultItems(OverlayResult *result) {
    if (result->ptItems != nullptr) {
        for (uint64_t i = 0; i < result->qwItemCount; ++i) {
            OverlayItem &item = result->ptItems[i];
            if (item.ptValues == nullptr) continue;
            for (uint64_t v = 0; v < item.qwValueCount; ++v) KTFreeFixed(item.ptValues[v].psValue);
            KTFreeFixed(item.ptValues);
        }
        KTFreeFixed(result->ptItems);
    }
    result->ptItems = nullptr;
    result->qwItemCount = 0;
}

void FreeResults(OverlayHandle *handle) {
    if (handle->ptResults != nullptr) {
        // All slots are visited, because a slot can hold items before qwResultCount includes it.
        for (uint64_t i = 0; i < handle->qwResultSlots; ++i) FreeResultItems(&handle->ptResults[i]);
        KTFreeFixed(handle->ptResults);
    }
    handle->ptResults = nullptr;
    handle->qwResultSlots = 0;
    handle->qwResultCount = 0;
}

void FreeSetList(OverlayHandle *handle) {
    // Results and open sets point into the set list, so they go before it. The handle itself
    // stays, which lets InitialiseAndList pass one on its stack.
    FreeResults(handle);
    KTFreeFixed(handle->ptOpen);
    handle->ptOpen = nullptr;
    handle->qwOpenCount = 0;
    if (handle->ptSets != nullptr) {
        for (uint64_t i = 0; i < handle->qwSetCount; ++i) FreeSetInfo(&handle->ptSets[i]);
        KTFreeFixed(handle->ptSets);
    }
    handle->ptSets = nullptr;
    handle->qwSetCount = 0;
}

}  // namespace kt::overlay::dcp
