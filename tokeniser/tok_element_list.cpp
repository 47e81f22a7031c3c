// Element lists of tokens: the element order, finding, inserting and
// removing elements, and setting a token's list from an element set.
#include <algorithm>
#include <cstring>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "tokeniser/tok_internal.h"

namespace kt::tokeniser {

// Orders by object, then level, then tag, using the signed 32-bit difference of unsigned values. A
// level of 0xFFFFFFFF therefore sorts before level 0, since the difference is -1. The searches and
// the sort must all use this one order, or the binary search misses elements.
bool ElementBefore(const OLT &a, const OLT &b) {
    const auto diff = [](uint32_t x, uint32_t y) { return static_cast<int32_t>(x - y); };
    if (int32_t d = diff(a.wObjectCode, b.wObjectCode); d != 0) return d < 0;
    if (int32_t d = diff(a.wLevel, b.wLevel); d != 0) return d < 0;
    return diff(a.wTag, b.wTag) < 0;
}

bool ElementEquals(const OLT &a, const OLT &b) {
    return a.wObjectCode == b.wObjectCode && a.wLevel == b.wLevel && a.wTag == b.wTag;
}

// Object codes wrap at 64, so 3 and 67 share bit 3. A set bit therefore means that some object
// with that remainder may be listed.
uint64_t ElementBit(uint32_t dwObject) { return uint64_t{1} << (dwObject % 64u); }

void SortElements(OLT *ptList, uint32_t dwCount) {
    OLT *const end = ptList + dwCount;
    // Lists of no or one element also leave here.
    if (std::is_sorted(ptList, end, ElementBefore)) return;
    // Insertion sort: stable, in place and allocation-free; sorted runs cost
    // one comparison per element.
    for (OLT *p = ptList + 1; p < end; ++p) {
        if (!ElementBefore(*p, p[-1])) continue;
        // The copy is needed because the move below overwrites the slot at p.
        const OLT element = *p;
        // The upper bound lies behind equal elements, which keeps the sort stable. With levels 1,
        // 3, 5, 2 of one object, the 2 goes to slot 1, and 3 and 5 move up one.
        OLT *const at = std::upper_bound(ptList, p, element, ElementBefore);
        std::memmove(at + 1, at, static_cast<size_t>(p - at) * sizeof(OLT));
        *at = element;
    }
}

uint64_t MaskOf(const OLT *ptList, uint32_t dwCount) {
    uint64_t qwMask = 0;
    for (uint32_t n = 0; n < dwCount; ++n) qwMask |= ElementBit(ptList[n].wObjectCode);
    return qwMask;
}

}  // namespace kt::tokeniser

using kt::tokeniser::ElementBefore;
using kt::tokeniser::ElementBit;
using kt::tokeniser::ElementEquals;

// A token holds either engine or fixed elements, so filling one list empties the other. A null
// set, or one without elements, leaves both empty. The elements are copied before sorting, so the
// caller's set keeps its order; duplicates are kept.
StatusCode SetToken(Token *ptToken, uint32_t dwKind, const ElementSet *ptSet) {
    const bool engine = dwKind == KT_TOK_KIND_ENGINE;
    OLT *const ptList = engine ? ptToken->atEngineElements : ptToken->atFixedElements;
    uint32_t &count = engine ? ptToken->dwEngineCount : ptToken->dwFixedCount;
    uint64_t &mask = engine ? ptToken->qwEngineMask : ptToken->qwFixedMask;
    // The other list is emptied; its slots beyond the count are never read.
    (engine ? ptToken->dwFixedCount : ptToken->dwEngineCount) = 0;
    (engine ? ptToken->qwFixedMask : ptToken->qwEngineMask) = 0;

    uint32_t dwCount = (ptSet != nullptr && ptSet->ptElements != nullptr) ? ptSet->dwCount : 0;
    // The cut comes before the sort, so the first elements in the set's own order survive, not the
    // lowest ones.
    dwCount = std::min(dwCount, KT_TOK_MAX_ELEMENTS);  // a list never passes its slots
    if (dwCount != 0) std::memcpy(ptList, ptSet->ptElements, dwCount * sizeof(OLT));
    kt::tokeniser::SortElements(ptList, dwCount);
    count = dwCount;
    mask = kt::tokeniser::MaskOf(ptList, dwCount);
    return KT_OK;
}

// The list must be in ElementBefore order. The index is written even when nothing is found and is
// then the place where the element belongs, which both insert functions rely on.
int TOKFindElement(const OLT *ptList, uint32_t dwCount, const OLT *ptElement, uint32_t *pdwIndex) {
    const OLT *const end = ptList + dwCount;
    const OLT *const at = (dwCount == 0) ? ptList : std::lower_bound(ptList, end, *ptElement, ElementBefore);
    if (pdwIndex != nullptr) *pdwIndex = static_cast<uint32_t>(at - ptList);
    return (at != end && ElementEquals(*at, *ptElement)) ? 1 : 0;
}

// Grows an allocated list by one slot per new element. An element already present is success
// without a change.
StatusCode TOKInsertElement(OLT **pptList, uint32_t *pdwCount, uint64_t *pqwMask, const OLT *ptElement) {
    uint32_t dwAt = 0;
    if (TOKFindElement(*pptList, *pdwCount, ptElement, &dwAt)) return KT_OK;
    auto *ptGrown = static_cast<OLT *>(
        _ReAllocFixed(*pptList, KT_ALLOC_ZERO, (static_cast<uint64_t>(*pdwCount) + 1) * sizeof(OLT)));
    // The caller's pointer, count and mask are still untouched here, because they are updated only
    // once the larger block exists.
    if (ptGrown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Inserting address item", 1);
    // With four elements and dwAt 1, three elements move up to free slot 1.
    std::memmove(ptGrown + dwAt + 1, ptGrown + dwAt, (*pdwCount - dwAt) * sizeof(OLT));
    ptGrown[dwAt] = *ptElement;
    *pptList = ptGrown;
    *pqwMask |= ElementBit(ptElement->wObjectCode);
    ++*pdwCount;
    return KT_OK;
}

void TOKRemoveElement(OLT *ptList, uint32_t *pdwCount, uint64_t *pqwMask, const OLT *ptElement) {
    uint32_t dwAt = 0;
    if (!TOKFindElement(ptList, *pdwCount, ptElement, &dwAt)) return;
    const uint32_t dwObject = ptElement->wObjectCode;
    // Equal object codes stand next to each other in a sorted list, so the two neighbours show
    // whether the object has another element and its mask bit must stay.
    const bool sharedBefore = dwAt > 0 && ptList[dwAt - 1].wObjectCode == dwObject;
    const bool sharedAfter = dwAt + 1 < *pdwCount && ptList[dwAt + 1].wObjectCode == dwObject;
    if (!sharedBefore && !sharedAfter) *pqwMask &= ~ElementBit(dwObject);
    std::memmove(ptList + dwAt, ptList + dwAt + 1, (*pdwCount - dwAt - 1) * sizeof(OLT));
    --*pdwCount;
}

// Works in a list of fixed capacity, unlike TOKInsertElement. Duplicates are skipped, and once the
// list is full the remaining elements are dropped without an error.
void TOKInsertTokenElements(OLT *ptList, uint32_t dwCapacity, uint32_t *pdwCount, uint64_t *pqwMask,
                            const OLT *ptElements, uint32_t dwCount) {
    // The mask for any element gives way to the exact bits of what is inserted; with nothing to
    // insert it stays.
    if (dwCount != 0 && *pqwMask == KT_TOK_ANY_ELEMENT) *pqwMask = 0;
    for (uint32_t n = 0; n < dwCount && *pdwCount < dwCapacity; ++n) {
        uint32_t dwAt = 0;
        if (TOKFindElement(ptList, *pdwCount, &ptElements[n], &dwAt)) continue;
        std::memmove(ptList + dwAt + 1, ptList + dwAt, (*pdwCount - dwAt) * sizeof(OLT));
        ptList[dwAt] = ptElements[n];
        *pqwMask |= ElementBit(ptElements[n].wObjectCode);
        ++*pdwCount;
    }
}
