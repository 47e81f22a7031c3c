// The pass over a tagged object's tag stream that CreateAncillary makes for
// the object's ancillary descriptors and size, inline for the walks that
// make it for every child they visit.
#pragma once

#include <cstdint>

#include "datastore/tree/store_tag_cursor.h"
#include "datastore/tree/store_tree.h"
#include "kt_lld.h"

namespace kt::store {

// Appends one ancillary descriptor (its 32 bits) to the object's table.
// 0, or -1001 (the table as it was).
StatusCode AppendDescriptor(CacheObject *object, uint32_t value);
// Frees the object's descriptor table; its count becomes 0.
void FreeDescriptors(CacheObject *object);

// Objects of these codes hold tag streams; the others (PO box, range, null
// and root) hold contents of their own.
inline bool HoldsTagStream(uint32_t code) {
    return code != KT_OBJ_POBOX && code != KT_OBJ_RANGE && code != KT_OBJ_NULL && code != KT_OBJ_ROOT;
}

// Passes the tag stream of a tagged object from its header bit count,
// appending its descriptors to the object's table (freed first). Before
// each item, ensure(bits) may fetch the object's bytes again (a status
// other than 0 ends the pass with it). With items, the stream's items and
// tag count go there (they belong to no object when the pass fails). *end
// receives the bit behind the stream. 0; -2406 for a stream that does not
// decode; -1001.
template <typename Ensure>
inline StatusCode PassTagStream(CacheObject *object, TagStreamItems *items, uint64_t *end, Ensure ensure) {
    if (object->ptAnc != nullptr) FreeDescriptors(object);
    object->qwAncCount = 0;
    BitCursor bits = ContentCursor(object);
    TagStreamCursor stream(bits, WordTable(object->ptDict));
    TagStreamRecorder recorder(items);
    TagStreamEntry entry;
    do {
        StatusCode status = ensure(bits);
        if (status != KT_OK) return status;
        status = stream.Next(&entry);
        if (status != KT_OK) return status;
        if (entry.IsDescriptor()) {
            status = AppendDescriptor(object, entry.descriptor);
            if (status != KT_OK) return status;
        }
        recorder.Add(entry);
    } while (!entry.EndsStream());
    *end = bits.bit;
    recorder.Hold(object, object->qwPos, object->pbyData);
    return KT_OK;
}

// CreateAncillary for an object that no cache slot holds (its bytes are
// held whole elsewhere, as a walk's children lie in the scanned block, so
// nothing is fetched again): a tagged object's stream is passed here, any
// other object goes to CreateAncillary. Its statuses.
inline StatusCode CreateHeldAncillary(DataCache *cache, CacheObject *object, TagStreamItems *items) {
    if (object->ptSlot != nullptr || !HoldsTagStream(object->wObjectCode)) return CreateAncillary(cache, object, items);
    if (items != nullptr) items->ptOwner = nullptr;
    uint64_t end = 0;
    const StatusCode status = PassTagStream(object, items, &end, [](const BitCursor &) { return KT_OK; });
    if (status != KT_OK) {
        FreeDescriptors(object);
        return status;
    }
    object->qwSize = (end + 7) / 8;
    return KT_OK;
}

}  // namespace kt::store
