// Positioning a store instance: the chain of objects from a position up to
// the root is decoded, joined onto the part of the old stack it shares, and
// checked to be a real object position.
#include "datastore/store_navigation.h"

#include "datastore/tree/store_data_cache.h"
#include "datastore/store_instance.h"
#include "datastore/tree/store_tree.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kt_status_store.h"

namespace kt::store {
namespace {

CacheObject *FindInStack(CacheObject *head, uint64_t position) {
    for (CacheObject *object = head; object != nullptr; object = object->ptParent) {
        if (object->qwPos == position) return object;
    }
    return nullptr;
}

// Destroys the objects from first up to (not including) stop.
void DestroyUpTo(StoreInstance *instance, CacheObject *first, const CacheObject *stop) {
    CacheObject *object = first;
    while (object != nullptr && object != stop) object = DestroyCacheObject(instance, object);
}

void DestroyStack(StoreInstance *instance) {
    DestroyCacheChain(instance, instance->ptStack);
    instance->ptStack = nullptr;
}

// The walk up from the head must stay inside each ancestor's subtree and
// never pass below a range (whose sub-objects are its members).
StatusCode CheckValidPosition(StoreInstance *instance) {
    const CacheObject *object = instance->ptStack;
    while (object->ptAds != nullptr && object->ptParent != nullptr) object = object->ptParent;
    for (const CacheObject *ancestor = object->ptParent; ancestor != nullptr; ancestor = ancestor->ptParent) {
        if (ancestor->wObjectCode == KT_OBJ_RANGE) return KT_ERR_LL2_BAD_POSITION;
        if (ancestor->qwNextOffset == kLastChild) continue;
        const uint64_t end = ancestor->qwPos + ancestor->qwSize + ancestor->qwAncLength + ancestor->qwNextOffset;
        if (object->qwPos >= end) return KT_ERR_LL2_BAD_POSITION;
    }
    return KT_OK;
}

}  // namespace

StatusCode CompleteObject(StoreInstance *instance, CacheObject *object) {
    StatusCode status = KT_OK;
    // The moves read few objects' tag texts: those are assembled on demand.
    if (object->wObjectCode != KT_OBJ_RANGE) status = DecodeObjectContents(object, instance, true);
    if (status != KT_OK) return status;
    CalculateAncillarySize(object);
    if (object->wObjectCode == KT_OBJ_RANGE) status = CreateRangeFromData(object, instance);
    return status;
}

StatusCode PositionSearch(StoreInstance *instance, uint64_t position) {
    if (position == kRootPosition) position = 0;
    PrefetchPosition(&instance->tDataCache, position);

    // Walk up from the target until the old stack or the root is met; the
    // new objects are chained head first, each linked below the previous.
    CacheObject *newChain[kMaxStackDepth];
    uint32_t created = 0;
    CacheObject *join = nullptr;
    StatusCode status = KT_OK;
    uint64_t at = position;
    for (;;) {
        join = FindInStack(instance->ptStack, at);
        if (join != nullptr) break;
        if (created == kMaxStackDepth) {
            status = kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "object chain too deep");
            break;
        }
        CacheObject *object = nullptr;
        status = CreateCacheObject(&object, instance, at);
        if (status != KT_OK) break;
        if (created != 0) newChain[created - 1]->ptParent = object;
        newChain[created++] = object;
        if (at == 0) break;
        if (object->qwEncOffset == 0 || object->qwEncOffset > at) {
            status = kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "encapsulating offset");
            break;
        }
        at -= object->qwEncOffset;
    }
    if (status != KT_OK) {
        if (created != 0) {
            newChain[created - 1]->ptParent = nullptr;
            DestroyCacheChain(instance, newChain[0]);
        }
        DestroyStack(instance);
        return status;
    }

    // Objects of the old stack below the join point go; the new chain hangs
    // from the join point.
    if (join != nullptr) {
        DestroyUpTo(instance, instance->ptStack, join);
    } else {
        DestroyStack(instance);
    }
    if (created != 0) {
        newChain[created - 1]->ptParent = join;
        instance->ptStack = newChain[0];
    } else {
        instance->ptStack = join;
    }

    // Decode the new objects from the top down, each after its parent.
    for (uint32_t i = created; i-- > 0;) {
        status = CompleteObject(instance, newChain[i]);
        if (status != KT_OK) break;
    }
    if (status == KT_OK) status = CheckValidPosition(instance);
    if (status != KT_OK) DestroyStack(instance);
    return status;
}

StatusCode SiblingSearch(StoreInstance *instance, uint64_t position) {
    CacheObject *current = instance->ptStack;
    CacheObject *parent = current != nullptr ? current->ptParent : nullptr;
    // The short path: a main-tree object at position whose encapsulating
    // offset leads to the current object's parent replaces the current
    // object under that parent, as positioning would join it there.
    if (parent != nullptr && current->ptAds == nullptr && parent->ptAds == nullptr && position != kRootPosition &&
        position > parent->qwPos) {
        CacheObject *object = nullptr;
        if (CreateCacheObject(&object, instance, position) == KT_OK) {
            if (object->ptAds == nullptr && object->qwEncOffset != 0 && object->qwEncOffset <= position &&
                position - object->qwEncOffset == parent->qwPos) {
                DestroyCacheObject(instance, current);
                object->ptParent = parent;
                instance->ptStack = object;
                StatusCode status = CompleteObject(instance, object);
                if (status == KT_OK) status = CheckValidPosition(instance);
                if (status != KT_OK) DestroyStack(instance);
                return status;
            }
            DestroyCacheObject(instance, object);
        }
    }
    // Anything else, failures included, takes the general path, which
    // decodes the object again and leaves the stack as positioning does.
    return PositionSearch(instance, position);
}

StatusCode ProbeForSubObjects(StoreInstance *instance, uint64_t parentPosition, uint64_t parentLength) {
    CacheObject *child = nullptr;
    StatusCode status = CreateCacheObject(&child, instance, parentPosition + parentLength);
    if (status == KT_ERR_LL2_BEYOND_DATA || status == KT_ERR_LL2_BAD_HEADER) return KT_ERR_LL2_NO_OBJECT;
    if (status != KT_OK) return status;
    if (child->qwPos - child->qwEncOffset != parentPosition || child->qwEncOffset == 0) {
        DestroyCacheObject(instance, child);
        return KT_ERR_LL2_NO_OBJECT;
    }
    child->ptParent = instance->ptStack;
    instance->ptStack = child;
    status = CompleteObject(instance, child);
    if (status != KT_OK) instance->ptStack = DestroyCacheObject(instance, child);
    return status;
}

}  // namespace kt::store
