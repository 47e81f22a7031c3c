// Collecting the objects of the tree's top levels into an object cache
// builder: a walk of the tree from the root that decodes only the headers
// and ancillary lengths of the objects it passes, in tree order.
#include "datastore/tree/store_data_cache.h"
#include "datastore/tree/store_object_cache.h"
#include "datastore/tree/store_tree.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"

namespace kt::store {
namespace {

// Deeper requests are cut to this many levels, which bounds the recursion
// whatever the tree's nesting.
constexpr uint32_t kMaxCollectDepth = 64;

// Whether a last child at object has no children: the subtree of its nearest
// ancestor that is not a last child ends at or before the object's end p.
bool LastChildIsLeaf(const CacheObject *parent, uint64_t p) {
    for (const CacheObject *up = parent; up != nullptr; up = up->ptParent) {
        if (up->qwNextOffset == kLastChild) continue;
        return up->qwPos + up->qwSize + up->qwAncLength + up->qwNextOffset <= p;
    }
    return false;
}

// Adds the object's bytes (size + ancillary length) to the builder, reading
// them again through the data cache when its slot holds fewer.
StatusCode AddObject(ObjectCacheBuilder *builder, DataCache *cache, const CacheObject &object, uint64_t length) {
    const uint8_t *bytes = object.pbyData;
    uint64_t available = object.qwDataAvail;
    if (available < length) {
        const StatusCode status = ManageDataCache(cache, object.qwPos, length, &bytes, &available, nullptr, 0);
        if (status != KT_OK) return status;
        if (available < length) return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "object larger than its bytes");
    }
    return AddToObjectCache(builder, object.qwPos, bytes, length);
}

StatusCode CollectLevel(ObjectCacheBuilder *builder, DataCache *cache, MutTable *dictionary, CacheObject *parent,
                        uint64_t position, uint32_t depth) {
    if (depth == 0) return KT_OK;
    for (;;) {
        // Nothing lies at or beyond the end of the tree: the level ends.
        if (position >= cache->qwLimit) return KT_OK;
        CacheObject object;
        object.ptParent = parent;
        object.ptDict = dictionary;
        StatusCode status = ReadAndDecodeObjectHeader(cache, position, &object);
        if (status != KT_OK) return status;
        CalculateAncillarySize(&object);

        const uint64_t length = object.qwSize + object.qwAncLength;
        if (length == 0 || length > cache->qwLimit - position) {
            status = kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "object larger than its bytes");
        } else {
            status = AddObject(builder, cache, object, length);
        }
        DisassociateCacheEntry(cache, &object);
        const uint64_t p = position + length;
        const uint64_t next = object.qwNextOffset;
        if (status == KT_OK && next != 0) {
            const bool leaf = next == kLastChild && LastChildIsLeaf(parent, p);
            if (!leaf) status = CollectLevel(builder, cache, dictionary, &object, p, depth - 1);
        }
        KTFreeFixed(object.ptAnc);
        if (status != KT_OK || next == kLastChild) return status;
        position = p + next;
    }
}

}  // namespace

StatusCode CollectTopObjects(ObjectCacheBuilder *builder, DataCache *cache, MutTable *dictionary, CacheObject *parent,
                             uint64_t position, uint32_t depth) {
    return CollectLevel(builder, cache, dictionary, parent, position, depth < kMaxCollectDepth ? depth : kMaxCollectDepth);
}

}  // namespace kt::store
