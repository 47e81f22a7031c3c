// Kind 2 of a data request (messages 2002 and 2007): the object at each
// reference, then the objects found below it: every one below a PO box
// with children, or, for a 2007 whose reference is a range and which names
// grandparent positions, the objects below each grandparent that are
// members of that range.
#include <algorithm>
#include <span>

#include "capture/glue/usg_glue.h"
#include "datastore/store_lld_copy.h"
#include "kt_memory.h"
#include "kt_status_store.h"
#include "kt_store.h"
#include "messaging/comms_calls.h"

namespace kt::capture::glue {
namespace {

constexpr uint32_t kUsgObjectsScanMode = 1;
constexpr uint64_t kUsgObjectsAllItems = ~0ull;

// The user datum of the objects scan: with no range every candidate counts.
struct UsgObjectsScan {
    UFGlueSearch *ptSearch;
    RangeObject *ptRange;
};

// The scan input term: an empty text in a 256-byte field, then u32 1.
struct UsgObjectsTerm {
    char sText[256];
    uint32_t bEmpty;
};

// 1 when the range stands for the element (object code, level number).
bool UsgObjectsRangeCovers(const RangeObject &range, uint32_t objectCode, uint32_t levelNum) {
    for (const RangeItem *item = &range.tFirst; item != nullptr; item = item->ptNext) {
        if (item->wObjType == objectCode && item->wLevelNum == levelNum) return true;
    }
    return false;
}

// The store's range test on one text with every item of the range.
StatusCode UsgObjectsRangeAccepts(RangeObject *range, const char *text, bool *accepted) {
    LL2Request test{};
    test.qwSize = sizeof test;
    test.dwFunction = KT_LL2_RANGE_TEST;
    test.pvInstance = range;
    KT_LL2_SLOT(&test, 5) = kt::comms::Slot(text);
    KT_LL2_SLOT(&test, 6) = kUsgObjectsAllItems;
    KTLL2Access(&test);
    *accepted = test.iStatus == KT_OK && KT_LL2_SLOT(&test, 6) != 0;
    return static_cast<StatusCode>(test.iStatus);
}

// The range test leaves the text it accepted on each fitting item (the
// range's scan mark); each grandparent's scan starts without it.
void UsgObjectsClearRangeMarks(RangeObject &range) {
    for (RangeItem *item = &range.tFirst; item != nullptr; item = item->ptNext) {
        KTFreeFixed(item->psMatch);
        item->psMatch = nullptr;
    }
}

// A candidate is a member of the range when one of its levels is the
// element the range stands for and a tag of that level fits the range.
StatusCode UsgObjectsIsMember(RangeObject &range, const LLD &lld, bool *member) {
    *member = false;
    for (uint32_t o = 0; o < lld.wObjCount && lld.pptObj != nullptr; ++o) {
        const LLDObject *object = lld.pptObj[o];
        if (object == nullptr || object->pptLevel == nullptr) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level == nullptr || level->ptTag == nullptr) continue;
            if (!UsgObjectsRangeCovers(range, object->wObjectCode, level->wLevelNum)) continue;
            for (uint32_t t = 0; t < level->wTagCount; ++t) {
                if (level->ptTag[t].sTagData == nullptr) continue;
                const StatusCode status = UsgObjectsRangeAccepts(&range, level->ptTag[t].sTagData, member);
                if (status != KT_OK || *member) return status;
            }
        }
    }
    return KT_OK;
}

// The match callback of the objects scan: a counted candidate is added at
// the highest position of its levels, with 0x002 when nothing lies below it.
StatusCode UsgObjectsCandidate(void *user, MatchItem *, uint32_t, const char *, int leaf, LLD *lld) {
    auto *scan = static_cast<UsgObjectsScan *>(user);
    if (scan == nullptr || scan->ptSearch == nullptr || lld == nullptr) return KT_OK;
    if (scan->ptRange != nullptr) {
        bool member = false;
        const StatusCode status = UsgObjectsIsMember(*scan->ptRange, *lld, &member);
        if (status != KT_OK) return status;
        if (!member) return KT_OK;
    }
    uint64_t highest = 0;
    for (uint32_t o = 0; o < lld->wObjCount && lld->pptObj != nullptr; ++o) {
        const LLDObject *object = lld->pptObj[o];
        for (uint32_t l = 0; object != nullptr && object->pptLevel != nullptr && l < object->wLevelCount; ++l) {
            if (object->pptLevel[l] != nullptr) highest = std::max(highest, object->pptLevel[l]->dwPos);
        }
    }
    return UsgAddMatch(*scan->ptSearch, highest, nullptr, 0, 0, leaf != 0 ? kUsgFlagNoChildren : 0, nullptr, 0);
}

// Scans below start (mode 1, empty term, no progress callback).
StatusCode UsgObjectsScanBelow(void *store, uint64_t start, UsgObjectsScan &scan) {
    UsgObjectsTerm term{};
    term.bEmpty = 1;
    LL2Request request{};
    request.qwSize = sizeof request;
    request.dwFunction = KT_LL2_MATCH_SCAN;
    request.pvInstance = store;
    KT_LL2_SLOT(&request, 5) = kUsgObjectsScanMode;
    KT_LL2_SLOT(&request, 6) = start;
    KT_LL2_SLOT(&request, 11) = kt::comms::Slot(&term);
    KT_LL2_SLOT(&request, 12) = kt::comms::Slot(&scan);
    KT_LL2_SLOT(&request, 13) = reinterpret_cast<uintptr_t>(&UsgObjectsCandidate);
    KTLL2Access(&request);
    return static_cast<StatusCode>(request.iStatus);
}

// The range object that leads the reference's record, or none.
RangeObject *UsgObjectsLeadingRange(LLD *lld) {
    if (lld == nullptr || lld->wObjCount == 0 || lld->pptObj == nullptr) return nullptr;
    const LLDObject *first = lld->pptObj[0];
    if (first == nullptr || first->wObjectCode != KT_OBJ_RANGE || first->pptLevel == nullptr) return nullptr;
    for (uint32_t l = 0; l < first->wLevelCount; ++l) {
        if (first->pptLevel[l] != nullptr && first->pptLevel[l]->ptRange != nullptr) return first->pptLevel[l]->ptRange;
    }
    return nullptr;
}

}  // namespace

StatusCode UsgObjectAt(UFGlueInstance &instance, uint64_t reference, uint32_t type,
                       std::span<const uint32_t> grandparents) {
    UFGlueSearch &search = instance.tSearch;
    void *store = instance.hStore;
    StatusCode status = UsgStoreMove(store, KT_LL2_CHILD, nullptr, nullptr);
    const bool leaf = status == KT_ERR_LL2_NO_OBJECT;
    if (status != KT_OK && !leaf) return status;
    status = UsgAddMatch(search, reference, nullptr, 0, 0, leaf ? (kUsgFlagExact | kUsgFlagNoChildren) : kUsgFlagExact,
                         nullptr, 0);
    if (status != KT_OK) return status;

    if (!grandparents.empty()) {
        status = UsgStorePosition(store, reference, nullptr);
        if (status != KT_OK) return status;
        LLD *lld = nullptr;
        status = UsgStoreReadLLD(store, &lld);
        if (status != KT_OK) return status;
        RangeObject *range = UsgObjectsLeadingRange(lld);
        if (range == nullptr) return KT_OK;
        // The record belongs to the store until its next read, which the
        // scans below make: the range is tested from a copy the glue owns.
        RangeObject *copy = nullptr;
        status = kt::store::CopyRangeObject(range, &copy);
        if (status != KT_OK) return status;
        UsgObjectsScan scan{&search, copy};
        for (uint32_t grandparent : grandparents) {
            status = UsgObjectsScanBelow(store, grandparent, scan);
            UsgObjectsClearRangeMarks(*copy);
            if (status != KT_OK) break;
        }
        KTLL2_DestroyRangeObject(copy);
        return status;
    }
    if (leaf || type != KT_OBJ_POBOX) return KT_OK;
    UsgObjectsScan scan{&search, nullptr};
    return UsgObjectsScanBelow(store, reference, scan);
}

}  // namespace kt::capture::glue
