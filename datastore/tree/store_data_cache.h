// The per-instance block cache through which the bytes of a tree file (or of
// an additional data set's object area) are read when the file is not held
// whole in memory, and the shared object cache of the tree's top levels.
// Every pointer handed out comes with the number of bytes that may be read
// from it, so decoders never read past what was loaded.
#pragma once

#include <cstdint>

#include "kt_base.h"

namespace kt::store {

struct CacheObject;
struct ObjectCache;

constexpr uint32_t kSlotUsers = 25;
constexpr uint64_t kSlotFree = 0xffffffffull;
// A slot whose read ended at the end of the file holds everything from its start.
constexpr uint64_t kSlotToEnd = 0xffffffffull;
constexpr uint64_t kSlotGranule = 512;
constexpr uint64_t kSlotExtra = 256;

struct CacheSlot {
    uint64_t qwStart = 0;
    uint64_t qwCapacity = 0;
    uint64_t qwValid = 0;     // bytes read; kSlotToEnd when the read reached the end of the file
    uint64_t qwRead = 0;      // bytes actually in pbyData (also when qwValid is kSlotToEnd)
    uint64_t qwUsers = 0;
    uint64_t adwUser[kSlotUsers] = {};
    uint8_t *pbyData = nullptr;  // qwCapacity bytes
};

struct DataCache {
    uint64_t qwLimit = 0;               // positions at or above it are refused
    uint64_t qwBase = 0;                // file offset of position 0
    const uint8_t *pbyImage = nullptr;  // whole-file image, or none
    uint64_t qwImageSize = 0;
    int32_t hFile = -1;
    uint64_t qwSlotCount = 0;
    CacheSlot **pptSlots = nullptr;     // entries may be empty
    ObjectCache *ptObjectCache = nullptr;
};

void InitialiseDataCache(DataCache *cache, int hFile, const uint8_t *image, uint64_t imageSize, uint64_t limit,
                         uint64_t base);

// Makes the bytes from position onwards available and gives a pointer to the
// byte at position with the count of bytes readable there (*available may be
// less than length near the end of the data). With a slot out, the caller
// becomes a user of the slot (registered under userKey, normally the
// object's position). Status 0, -2410 (position at or beyond the limit),
// -1001, or KT_ERR_READ_SEEK when the bytes cannot be read (the slot is
// given back and not handed out).
StatusCode ManageDataCache(DataCache *cache, uint64_t position, uint64_t length, const uint8_t **pointer,
                           uint64_t *available, CacheSlot **slot, uint64_t userKey);

// Asks the processor to begin loading the byte at position when the whole
// data is held in memory, so that a decode that follows finds it at hand.
// A hint only: nothing is read and nothing changes.
inline void PrefetchPosition(const DataCache *cache, uint64_t position) {
    if (cache->pbyImage != nullptr && position < cache->qwImageSize) __builtin_prefetch(cache->pbyImage + position);
}

// Gives up the object's use of its slot (first user entry equal to its key).
void DisassociateCacheEntry(DataCache *cache, CacheObject *object);

// Frees every slot and the slot array.
void PurgeDataCache(DataCache *cache);

// The cached bytes of the object at position with the count readable there,
// or none when the object cache does not hold it.
const uint8_t *LookupObjectCache(const DataCache *cache, uint64_t position, uint64_t *available);

}  // namespace kt::store
