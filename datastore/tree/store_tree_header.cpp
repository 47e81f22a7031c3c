// Loading one tree object: its bytes from the instance's data cache, the
// header fields, the pass over its contents that collects the ancillary
// descriptors and gives its size, and the life cycle of the CacheObject.
#include <algorithm>
#include <new>

#include "datastore/lld/lld_parts.h"
#include "datastore/ads/store_ads.h"
#include "datastore/store_block_recycler.h"
#include "datastore/tree/store_ancillary_pass.h"
#include "datastore/tree/store_data_cache.h"
#include "datastore/tree/store_tag_cursor.h"
#include "datastore/words/store_dictionary.h"
#include "datastore/store_fresh_value.h"
#include "datastore/store_instance.h"
#include "datastore/tree/store_tree.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"

namespace kt::store {
namespace {

// A tag stream item closer than this to the end of the object's slot makes
// the slot be fetched again with a longer length; a range item (at most 25
// bytes) asks for more.
constexpr uint64_t kStreamItemBytes = 16;
constexpr uint64_t kRangeItemBytes = 32;
constexpr uint64_t kRefetchExtra = 256;
constexpr uint64_t kFirstDescriptorRoom = 4;

// Bytes readable from position within the cache's limit.
uint64_t Readable(const DataCache *cache, uint64_t position, uint64_t available) {
    const uint64_t limit = cache->qwLimit > position ? cache->qwLimit - position : 0;
    return std::min(available, limit);
}

// Before a field of up to need bytes at the cursor: when the object's slot
// ends before the field does, gives the slot back and takes one that holds
// at least 256 bytes beyond the field, so that long objects decode. Objects
// served without a slot (the whole image, the object cache) are held whole
// already; near the end of the data the field may still lie beyond the
// bytes, which the reader then finds.
StatusCode EnsureBytes(DataCache *cache, CacheObject *object, BitCursor &cursor, uint64_t need) {
    const uint64_t byte = cursor.bit / 8;
    if (object->ptSlot == nullptr || object->qwDataAvail >= byte + need) return KT_OK;
    if (object->ptSlot->qwValid == kSlotToEnd) return KT_OK;
    if (object->qwDataAvail >= Readable(cache, object->qwPos, ~0ull)) return KT_OK;
    DisassociateCacheEntry(cache, object);
    const uint8_t *bytes = nullptr;
    uint64_t available = 0;
    CacheSlot *slot = nullptr;
    const StatusCode status =
        ManageDataCache(cache, object->qwPos, byte + std::max(need, kRefetchExtra), &bytes, &available, &slot,
                        object->qwPos);
    if (status != KT_OK) {
        object->pbyData = nullptr;
        object->qwDataAvail = 0;
        return status;
    }
    object->pbyData = bytes;
    object->qwDataAvail = Readable(cache, object->qwPos, available);
    object->ptSlot = slot;
    object->qwSlotKey = object->qwPos;
    cursor.data = object->pbyData;
    cursor.size = object->qwDataAvail;
    return KT_OK;
}

}  // namespace

void FreeDescriptors(CacheObject *object) {
    if (object->ptAnc != nullptr) KTFreeFixed(object->ptAnc);
    object->ptAnc = nullptr;
    object->qwAncCount = 0;
}

// The table doubles when its count reaches a power of two, so that the room
// never needs a field of its own.
StatusCode AppendDescriptor(CacheObject *object, uint32_t value) {
    const uint64_t count = object->qwAncCount;
    if (count == 0 || (count >= kFirstDescriptorRoom && (count & (count - 1)) == 0)) {
        const uint64_t room = count == 0 ? kFirstDescriptorRoom : count * 2;
        void *grown = _ReAllocFixed(object->ptAnc, 0, room * sizeof(AncillaryDescriptor));
        if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Ancillary descriptors", 1);
        object->ptAnc = static_cast<AncillaryDescriptor *>(grown);
    }
    object->ptAnc[count] = AncillaryDescriptor{value >> 24, (value >> 16) & 0xffu, value & 0xffffu};
    object->qwAncCount = count + 1;
    return KT_OK;
}

namespace {

bool Matches(BitCursor &cursor, const BitPattern *table, uint32_t *payload = nullptr) {
    return MatchBitPattern(cursor, table, payload)->dwCode != KT_BITS_END_CODE;
}

// Passes a range's contents and sets its member count.
StatusCode SkipRangeContents(DataCache *cache, CacheObject *object, BitCursor &cursor) {
    const BitPattern *words = WordTable(object->ptDict);
    uint32_t payload = 0;
    const BitPattern *typeRow = MatchBitPattern(cursor, gatRangeTypeBits, &payload);
    if (typeRow->dwCode == KT_BITS_END_CODE) return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "range type");
    const uint32_t type = typeRow->dwCode == 0 ? 0 : payload + 1;
    uint32_t count = 0;
    if (!SkipBits(cursor, 1) || !Matches(cursor, gatRangeCountBits, &count)) {
        return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "range count");
    }
    object->qwMemberCount = count;

    uint64_t items = 0;
    for (bool more = true; more;) {
        const StatusCode status = EnsureBytes(cache, object, cursor, kRangeItemBytes);
        if (status != KT_OK) return status;
        ++items;
        more = false;
        if (!SkipBits(cursor, 2) || !Matches(cursor, words) || !Matches(cursor, gatStepBits)) {
            return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "range item");
        }
        if (type == 1) {
            for (int i = 0; i < 4; ++i) {
                if (!Matches(cursor, gatRangeFractBits)) {
                    return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "range fraction");
                }
            }
        } else if (type == 0) {
            uint32_t follows = 0;
            if (!ReadBits(cursor, 1, &follows)) return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "range item cut short");
            more = follows != 0;
        } else if (type == 2) {
            if (!Matches(cursor, words) || !Matches(cursor, words)) {
                return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "range words");
            }
        }
    }
    // The tag numbers: 1 bit of width, then 1 or 4 bits per item.
    const StatusCode status = EnsureBytes(cache, object, cursor, (1 + items * 4 + 7) / 8 + 1);
    if (status != KT_OK) return status;
    uint32_t narrow = 0;
    if (!ReadBits(cursor, 1, &narrow)) return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "range tag width cut short");
    const uint64_t width = narrow != 0 ? 1 : 4;
    if (!SkipBits(cursor, items * width)) return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "range tags cut short");
    return KT_OK;
}

// Header fields and descriptors of an object whose bytes are loaded. -2406
// for undecodable data; -1001 or a cache status as they come.
StatusCode DecodeObjectHeader(DataCache *cache, CacheObject *object, TagStreamItems *items) {
    BitCursor cursor{object->pbyData, object->qwDataAvail, 0};
    HeaderFields fields;
    const bool decoded = DecodeHeaderFields(cursor, &fields);
    // A field that does not decode leaves the ones behind it as they were.
    object->wObjectCode = fields.code;
    if (fields.code == kNoCode) return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "object code");
    object->qwEncOffset = fields.encapsulating;
    if (fields.encapsulating == kLastChild) return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "encapsulating offset");
    object->qwNextOffset = fields.next;
    if (!decoded) return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "object header");
    // A positioning goes on to the parent next: its bytes load meanwhile.
    if (object->qwEncOffset != 0 && object->qwEncOffset <= object->qwPos) {
        PrefetchPosition(cache, object->qwPos - object->qwEncOffset);
    }
    object->qwHeaderBits = cursor.bit;
    FreeDescriptors(object);
    return CreateAncillary(cache, object, items);
}

// Objects at or above the tree size of an instance with additional data sets
// belong to those sets, whose reader loads them.
StatusCode InitAdditionalSetObject(CacheObject *object, StoreInstance *instance, uint64_t position) {
    return AdsInitCacheObject(instance, position, object);
}

}  // namespace

StatusCode CreateAncillary(DataCache *cache, CacheObject *object, TagStreamItems *items) {
    if (items != nullptr) items->ptOwner = nullptr;
    StatusCode status = KT_OK;
    uint64_t end = object->qwHeaderBits;  // the bit behind the contents
    switch (object->wObjectCode) {
        case KT_OBJ_POBOX: {
            BitCursor cursor = ContentCursor(object);
            if (!Matches(cursor, gatPoBoxBits) || !Matches(cursor, WordTable(object->ptDict))) {
                status = kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "object header");
            }
            end = cursor.bit;
            break;
        }
        case KT_OBJ_RANGE: {
            BitCursor cursor = ContentCursor(object);
            status = SkipRangeContents(cache, object, cursor);
            end = cursor.bit;
            break;
        }
        case KT_OBJ_NULL:
        case KT_OBJ_ROOT:
            break;
        default:
            status = PassTagStream(object, items, &end, [cache, object](BitCursor &bits) {
                return EnsureBytes(cache, object, bits, kStreamItemBytes);
            });
            break;
    }
    if (status != KT_OK) {
        FreeDescriptors(object);
        return status;
    }
    object->qwSize = (end + 7) / 8;
    return KT_OK;
}

StatusCode ReadAndDecodeObjectHeader(DataCache *cache, uint64_t position, CacheObject *object,
                                     TagStreamItems *items) {
    const uint8_t *bytes = nullptr;
    uint64_t available = 0;
    CacheSlot *slot = nullptr;
    StatusCode status = ManageDataCache(cache, position, 0, &bytes, &available, &slot, position);
    if (status != KT_OK) return status;
    object->qwPos = position;
    object->pbyData = bytes;
    object->qwDataAvail = Readable(cache, position, available);
    object->ptSlot = slot;
    object->qwSlotKey = position;
    status = DecodeObjectHeader(cache, object, items);
    if (status == KT_OK) return KT_OK;
    if (items != nullptr) items->ptOwner = nullptr;
    DisassociateCacheEntry(cache, object);
    FreeDescriptors(object);
    return status == KT_ERR_LL2_INCONSISTENT ? KT_ERR_LL2_BAD_HEADER : status;
}

namespace {

// InitCacheObject on a record that is fresh already.
StatusCode HeaderLoadObject(CacheObject *object, StoreInstance *instance, uint64_t position) {
    object->ptDict = instance->ptDict;
    object->qwPos = position;
    if (position >= InstanceTreeSize(instance) && instance->ptAdsChain != nullptr) {
        return InitAdditionalSetObject(object, instance, position);
    }
    TagStreamItems *items = &instance->tTagStreams.Take();
    object->ptHeldItems = items;
    return ReadAndDecodeObjectHeader(&instance->tDataCache, position, object, items);
}

}  // namespace

StatusCode InitCacheObject(CacheObject *object, StoreInstance *instance, uint64_t position) {
    *object = CacheObject();
    return HeaderLoadObject(object, instance, position);
}

void ClearCacheObject(StoreInstance *instance, CacheObject *object) {
    // Every child a scan walks is cleared here, and most own nothing: what
    // is not held is not handed back.
    if (object->ptTag != nullptr) {
        RecycleTags(instance != nullptr ? &instance->tRecycler : nullptr, object->ptTag, object->wTagCount);
    }
    object->ptTag = nullptr;
    object->wTagCount = 0;
    object->bTagsPending = false;
    if (object->ptRange != nullptr) KTLL2_DestroyRangeObject(object->ptRange);
    object->ptRange = nullptr;
    FreeDescriptors(object);
    if (object->ptSlot == nullptr) return;
    // An object of an additional data set holds a slot of its set's cache.
    if (object->ptAds != nullptr) {
        DisassociateCacheEntry(&object->ptAds->tDataCache, object);
    } else if (instance != nullptr) {
        DisassociateCacheEntry(&instance->tDataCache, object);
    }
}

StatusCode CreateCacheObject(CacheObject **object, StoreInstance *instance, uint64_t position) {
    *object = nullptr;
    void *block = RecycledAlloc(&instance->tRecycler, sizeof(CacheObject), false);
    if (block == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "CreateCacheObject", 1);
    CacheObject *created = ResetToFresh<CacheObject>(block);
    const StatusCode status = HeaderLoadObject(created, instance, position);
    if (status != KT_OK) {
        created->~CacheObject();
        RecycleBlock(&instance->tRecycler, created);
        return status;
    }
    *object = created;
    return KT_OK;
}

CacheObject *DestroyCacheObject(StoreInstance *instance, CacheObject *object) {
    if (object == nullptr) return nullptr;
    CacheObject *parent = object->ptParent;
    ClearCacheObject(instance, object);
    object->~CacheObject();
    RecycleBlock(instance != nullptr ? &instance->tRecycler : nullptr, object);
    return parent;
}

void DestroyCacheChain(StoreInstance *instance, CacheObject *object) {
    while (object != nullptr) object = DestroyCacheObject(instance, object);
}

}  // namespace kt::store
