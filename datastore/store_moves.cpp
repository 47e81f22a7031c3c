// The moves of a store instance (next sibling, parent, first child, position
// to) and the listing of its stack's positions. A move on an instance whose
// stack is empty after a failed positioning finds no object (-2404).
#include <cstring>

#include "datastore/ads/store_ads.h"
#include "datastore/tree/store_data_cache.h"
#include "datastore/store_instance.h"
#include "datastore/store_navigation.h"
#include "datastore/tree/store_tree.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kt_status_store.h"

namespace kt::store {
namespace {

// Prefetch lengths above these are left to the slots that each child reads.
constexpr uint64_t kMaxChildPrefetch = 65536;
constexpr uint64_t kMaxPostcodePrefetch = 4096;

// Packs the code into the low 32 bits and the flags into the high 32: code 5 with flags 3 gives
// 0x0000000300000005.
uint64_t CodeAndFlags(const CacheObject *object) {
    return static_cast<uint64_t>(object->wObjectCode) | (static_cast<uint64_t>(object->dwFlags) << 32);
}

// Position, then ObjectCode and flags, from the current object (codes 3-5).
void WriteMoveOutputs(const StoreInstance *instance, LL2Request *request) {
    const CacheObject *current = instance->ptStack;
    if (current == nullptr) return;
    KT_LL2_SLOT(request, 5) = current->qwPos;
    KT_LL2_SLOT(request, 6) = CodeAndFlags(current);
}

}  // namespace

// Moves to the next sibling. A last child or the root has none to compute an address for and goes
// to AdsMoveNext; the output slots are written only on success.
StatusCode MoveNext(StoreInstance *instance, LL2Request *request) {
    const CacheObject *current = instance->ptStack;
    if (current == nullptr) return KT_ERR_LL2_NO_OBJECT;
    if (current->qwSize == 0) return KT_ERR_LL2_NO_DATA_MOVE;
    StatusCode status;
    if (current->qwNextOffset == kLastChild || current->wObjectCode == KT_OBJ_ROOT) {
        status = AdsMoveNext(instance);
    } else {
        // Both positions are taken before the search, which can replace the stack that current
        // belongs to.
        const uint64_t from = current->qwPos;
        const uint64_t parent = current->qwPos - current->qwEncOffset;
        // The sibling starts after this object's header, ancestor data and children area: position
        // 1000, size 40, ancestor length 8 and next offset 200 give 1248.
        status = SiblingSearch(instance, current->qwPos + current->qwSize + current->qwAncLength +
                                             current->qwNextOffset);
        // The object found must lead back to the same parent. With the parent at 700, a sibling at
        // 1248 needs a qwEncOffset of 548; otherwise the instance is positioned back on the
        // starting object and the data is reported as inconsistent.
        if (status == KT_OK && instance->ptStack->qwPos - instance->ptStack->qwEncOffset != parent) {
            PositionSearch(instance, from);
            status = kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "sibling outside its parent");
        }
    }
    if (status == KT_OK) WriteMoveOutputs(instance, request);
    return status;
}

StatusCode MoveParent(StoreInstance *instance, LL2Request *request) {
    const CacheObject *current = instance->ptStack;
    // qwEncOffset is the distance back to the parent, so 0 means there is no parent to move to.
    if (current == nullptr || current->qwEncOffset == 0) return KT_ERR_LL2_NO_OBJECT;
    const StatusCode status = PositionSearch(instance, current->qwPos - current->qwEncOffset);
    if (status == KT_OK) WriteMoveOutputs(instance, request);
    return status;
}

StatusCode MoveFirstChild(StoreInstance *instance, LL2Request *request) {
    const CacheObject *current = instance->ptStack;
    if (current == nullptr) return KT_ERR_LL2_NO_OBJECT;
    StatusCode status;
    // Tested before the size, so an object with ptAds set goes down through AdsMoveDown even when
    // its qwSize is 0.
    if (current->ptAds != nullptr) {
        status = AdsMoveDown(instance);
    } else if (current->qwSize == 0) {
        status = KT_ERR_LL2_NO_DATA_MOVE;
    } else if (current->qwNextOffset == 0 || current->wObjectCode == KT_OBJ_RANGE) {
        status = AdsMoveDown(instance);
    } else {
        // kLastChild is a marker and not a distance, so it gives no length to prefetch.
        const bool lastChild = current->qwNextOffset == kLastChild;
        uint64_t length = lastChild ? 0 : current->qwNextOffset;
        const uint64_t most = current->wObjectCode == KT_OBJ_POSTCODE ? kMaxPostcodePrefetch : kMaxChildPrefetch;
        // A length over the limit is dropped to 0, not cut down: 5000 becomes 0 for a postcode
        // object but stays 5000 for other codes.
        if (length > most) length = 0;
        // Bring the children area into one slot, so that the children
        // decode from it; a failure here shows again when the child is read.
        ManageDataCache(&instance->tDataCache, current->qwPos, length, nullptr, nullptr, nullptr, 0);
        // The first child, if there is one, directly follows the object's own data: position 1000
        // with size 40 and ancestor length 8 is probed at 1048.
        status = ProbeForSubObjects(instance, current->qwPos, current->qwSize + current->qwAncLength);
        // Finding nothing is normal for a last child, whose marker does not tell whether it has
        // children, so AdsMoveDown is tried next. A real next offset promises a children area, so
        // there the same result means corrupt data.
        if (status == KT_ERR_LL2_NO_OBJECT) {
            status = lastChild ? AdsMoveDown(instance)
                               : kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "object with children but none found");
        }
    }
    // Unlike in the other moves, the slots are also written when the move failed, from the object
    // then on top of the stack.
    WriteMoveOutputs(instance, request);
    return status;
}

StatusCode MoveToPosition(StoreInstance *instance, LL2Request *request) {
    const StatusCode status = PositionSearch(instance, KT_LL2_SLOT(request, 5));
    if (status == KT_OK) KT_LL2_SLOT(request, 6) = CodeAndFlags(instance->ptStack);
    return status;
}

// Walks from the current object up to its ancestors and inserts each position at the front, so the
// list runs from the outermost object to the current one and ends with 0.
StatusCode ListStack(StoreInstance *instance) {
    uint64_t *list = instance->adwPositionList;
    uint32_t count = 0;
    list[0] = 0;
    for (const CacheObject *object = instance->ptStack; object != nullptr; object = object->ptParent) {
        // Position 0 is left out because 0 marks the end of the list.
        if (object->qwPos == 0) continue;
        if (count == kMaxListedPositions) return KT_ERR_LL2_TOO_MANY_POS;
        // Moves count + 1 entries so that the terminator shifts along: 1248, 0 becomes 700, 1248,
        // 0.
        std::memmove(list + 1, list, (count + 1) * sizeof(uint64_t));
        list[0] = object->qwPos;
        ++count;
    }
    return KT_OK;
}

// Slot 6 receives the number of entries including the terminator, so two positions give 3. With 0
// in slot 5 nothing is copied and the caller gets just this number.
StatusCode CopyPositions(StoreInstance *instance, LL2Request *request) {
    const StatusCode status = ListStack(instance);
    if (status != KT_OK) return status;
    auto *out = reinterpret_cast<uint64_t *>(KT_LL2_SLOT(request, 5));
    uint64_t entries = 0;
    while (instance->adwPositionList[entries] != 0) ++entries;
    ++entries;  // the terminating 0
    if (out != nullptr) std::memcpy(out, instance->adwPositionList, entries * sizeof(uint64_t));
    KT_LL2_SLOT(request, 6) = entries;
    return KT_OK;
}

}  // namespace kt::store
