// The per-instance block cache of tree bytes: slots of at least 256 bytes
// beyond what is asked, rounded to 512, shared by every object that lies
// inside them and never reused while an object holds them.
#include "datastore/tree/store_data_cache.h"

#include <new>

#include "datastore/tree/store_tree.h"
#include "kernel/files/kt_file_positional.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"

namespace kt::store {
namespace {

// The pointer array grows by this many entries at a time, from 0 to 5 to 10, so most new slots
// need no reallocation.
constexpr uint64_t kSlotArrayStep = 5;

// Length 0 gives 512 bytes and so does 256, while 257 needs 513 and rounds up to 1024.
uint64_t SlotCapacityFor(uint64_t length) {
    const uint64_t need = length + kSlotExtra;
    return (need + kSlotGranule - 1) / kSlotGranule * kSlotGranule;
}

// Whether the slot's bytes reach position + length + 256 (a slot read to the
// end of the file holds everything from its start).
bool SlotServes(const CacheSlot &slot, uint64_t position, uint64_t length) {
    // A slot with all 25 user entries taken is refused even when it covers the range, so a second
    // slot may come to hold the same bytes.
    if (slot.qwUsers >= kSlotUsers || slot.qwStart > position) return false;
    if (slot.qwValid == kSlotToEnd) return position - slot.qwStart < slot.qwRead;
    // With start 1000 and 512 valid bytes, position 1100 is served for length 100 (1456 <= 1512)
    // but not for 157 (1513). A slot whose fill failed has 0 valid bytes and can never pass.
    return slot.qwStart + slot.qwValid >= position + length + kSlotExtra;
}

// Header and data share one block, with the data directly behind the header, so a single free
// releases both.
CacheSlot *NewSlot(uint64_t capacity) {
    void *block = _AllocFixed(0, sizeof(CacheSlot) + capacity);
    if (block == nullptr) return nullptr;
    auto *slot = new (block) CacheSlot();
    slot->qwCapacity = capacity;
    slot->pbyData = reinterpret_cast<uint8_t *>(slot + 1);
    // The member initialiser leaves zeros, which would count as taken entries, since 0 is not the
    // free marker.
    for (uint64_t &user : slot->adwUser) user = kSlotFree;
    return slot;
}

// Reads the slot's bytes from base + position. A failing read, or one that
// finds nothing, leaves the slot without valid bytes and reports the failure.
StatusCode FillSlot(const DataCache &cache, CacheSlot &slot, uint64_t position) {
    slot.qwStart = position;
    // Cleared before the read, so that a failure cannot leave the old byte count attached to the
    // new start.
    slot.qwValid = 0;
    slot.qwRead = 0;
    const int64_t got = kt::files::ReadAt(cache.hFile, cache.qwBase + position, slot.pbyData, slot.qwCapacity);
    if (got <= 0) return KT_ERR_READ_SEEK;
    slot.qwRead = static_cast<uint64_t>(got);
    // A short read is taken as the end of the file; a read that exactly fills the slot is not,
    // even if the file ends there.
    slot.qwValid = slot.qwRead < slot.qwCapacity ? kSlotToEnd : slot.qwRead;
    return KT_OK;
}

// Equal keys are not merged: two uses under one key take two entries and need two releases.
void AddUser(CacheSlot &slot, uint64_t key) {
    for (uint64_t &user : slot.adwUser) {
        if (user == kSlotFree) {
            user = key;
            ++slot.qwUsers;
            return;
        }
    }
}

}  // namespace

// Overwrites the slot array pointer without freeing it, so a cache in use must be purged first.
// The object cache pointer is left as it was.
void InitialiseDataCache(DataCache *cache, int hFile, const uint8_t *image, uint64_t imageSize, uint64_t limit,
                         uint64_t base) {
    cache->qwLimit = limit;
    cache->qwBase = base;
    cache->pbyImage = image;
    cache->qwImageSize = imageSize;
    cache->hFile = hFile;
    cache->qwSlotCount = 0;
    cache->pptSlots = nullptr;
}

// Tries the image, then the object cache (for length 0), then the slots. Without slotOut no user
// is registered, so a pointer into a slot holds only until a later call refills that slot.
StatusCode ManageDataCache(DataCache *cache, uint64_t position, uint64_t length, const uint8_t **pointer,
                           uint64_t *available, CacheSlot **slotOut, uint64_t userKey) {
    if (slotOut != nullptr) *slotOut = nullptr;
    if (position >= cache->qwLimit) return KT_ERR_LL2_BEYOND_DATA;

    const uint8_t *bytes = nullptr;
    uint64_t count = 0;
    if (cache->pbyImage != nullptr) {
        if (position >= cache->qwImageSize) return KT_ERR_LL2_BEYOND_DATA;
        bytes = cache->pbyImage + position;
        count = cache->qwImageSize - position;
    } else if (length == 0 && (bytes = LookupObjectCache(cache, position, &count)) != nullptr) {
        // Served from the shared copy of the top levels, without a slot.
    } else {
        CacheSlot *chosen = nullptr;
        uint64_t replacement = cache->qwSlotCount;  // index of the entry to (re)fill
        bool idleChosen = false;
        for (uint64_t i = 0; i < cache->qwSlotCount; ++i) {
            CacheSlot *slot = cache->pptSlots[i];
            if (slot == nullptr) {
                if (!idleChosen) replacement = i;
                continue;
            }
            if (SlotServes(*slot, position, length)) {
                chosen = slot;
                break;
            }
            // Among idle slots that are large enough the smallest wins, and it is preferred to an
            // empty entry. Testing idleChosen first matters: until then replacement may index an
            // empty entry or lie past the array.
            if (slot->qwUsers == 0 && slot->qwCapacity >= length + kSlotExtra &&
                (!idleChosen || slot->qwCapacity < cache->pptSlots[replacement]->qwCapacity)) {
                replacement = i;
                idleChosen = true;
            }
        }
        if (chosen == nullptr) {
            // No entry was empty or reusable. The old count stays in replacement and, after
            // growth, indexes the first new entry. Only the pointer array may move, so slot
            // pointers held by objects stay good.
            if (replacement == cache->qwSlotCount) {
                const uint64_t grown = cache->qwSlotCount + kSlotArrayStep;
                auto **slots = static_cast<CacheSlot **>(
                    _ReAllocFixed(cache->pptSlots, KT_ALLOC_ZERO, grown * sizeof(CacheSlot *)));
                if (slots == nullptr) {
                    return _ErrorSignal(KT_ERR_NO_MEMORY, "Can't reallocate cache slots in ManageDataCache", 1);
                }
                for (uint64_t i = cache->qwSlotCount; i < grown; ++i) slots[i] = nullptr;
                cache->pptSlots = slots;
                cache->qwSlotCount = grown;
            }
            if (cache->pptSlots[replacement] == nullptr) {
                CacheSlot *fresh = NewSlot(SlotCapacityFor(length));
                if (fresh == nullptr) {
                    return _ErrorSignal(KT_ERR_NO_MEMORY, "Can't allocate memory for cache slot in ManageDataCache",
                                        1);
                }
                // Stored before the fill, so a slot whose read fails still belongs to the array
                // and can be reused or purged.
                cache->pptSlots[replacement] = fresh;
            }
            chosen = cache->pptSlots[replacement];
            const StatusCode status = FillSlot(*cache, *chosen, position);
            if (status != KT_OK) return status;
        }
        const uint64_t offset = position - chosen->qwStart;
        bytes = chosen->pbyData + offset;
        // Counted from qwRead because qwValid may hold the end marker. With start 1000 and 300
        // bytes read, position 1200 yields 100 bytes, even if 150 were asked for.
        count = chosen->qwRead - offset;
        if (slotOut != nullptr) {
            AddUser(*chosen, userKey);
            *slotOut = chosen;
        }
    }
    if (pointer != nullptr) *pointer = bytes;
    if (available != nullptr) *available = count;
    return KT_OK;
}

// The key must be the one the slot was taken under. The bytes stay loaded and can serve later
// requests until the slot is refilled.
void DisassociateCacheEntry(DataCache *cache, CacheObject *object) {
    (void)cache;
    if (object == nullptr || object->ptSlot == nullptr) return;
    CacheSlot &slot = *object->ptSlot;
    for (uint64_t &user : slot.adwUser) {
        if (user == object->qwSlotKey) {
            user = kSlotFree;
            if (slot.qwUsers != 0) --slot.qwUsers;
            break;
        }
    }
    object->ptSlot = nullptr;
}

// Objects must give up their slots beforehand, since releasing one afterwards would write to freed
// memory. The cache can be used again and grows anew from zero entries.
void PurgeDataCache(DataCache *cache) {
    for (uint64_t i = 0; i < cache->qwSlotCount; ++i) {
        if (cache->pptSlots[i] != nullptr) {
            cache->pptSlots[i]->~CacheSlot();
            KTFreeFixed(cache->pptSlots[i]);
        }
    }
    KTFreeFixed(cache->pptSlots);
    cache->pptSlots = nullptr;
    cache->qwSlotCount = 0;
}

}  // namespace kt::store
