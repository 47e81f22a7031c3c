// The heap layer beneath the fixed-block allocator: every byte the allocator
// takes from the process heap passes here, and here the process-wide
// statistics and the optional limit on heap bytes are kept.
#include <cstdlib>

#include "kernel/log/kt_log_internal.h"
#include "kernel/memory/kt_memory_internal.h"
#include "kt_thread.h"

extern "C" {
KT_API uint64_t gdwNumMemAllocs;
KT_API uint64_t gdwUsedMemBytes;
KT_API uint64_t gdwMemDataBytes;
KT_API uint64_t gdwMemDataCount;
KT_API uint64_t gdwMaxMemBytes = 0xFFFFFFFFu;
KT_API uint32_t gbMemStats = 1;
}

namespace {

// True when adding growth bytes would make the heap bytes reach or pass the
// limit. The caller holds ghMemStatsLock.
bool PassesLimit(uint64_t growth) {
    return gdwUsedMemBytes >= gdwMaxMemBytes || growth >= gdwMaxMemBytes - gdwUsedMemBytes;
}

// Takes n out of a counter, stopping at 0. A block allocated while the
// statistics were off (the library running with "NoStats") and freed while
// they are on (after the library ended, by a host that held it) was never
// counted in: its bytes must not wrap the counter round to a value that
// passes every limit.
void TakeOut(uint64_t *counter, uint64_t n) { *counter = n < *counter ? *counter - n : 0; }

// A change made to a counter: added, or taken out (perhaps less than
// asked, at 0).
struct Change {
    bool added = true;
    uint64_t amount = 0;
};

Change ApplyChange(uint64_t *counter, bool add, uint64_t n) {
    if (add) {
        *counter += n;
        return Change{true, n};
    }
    const uint64_t before = *counter;
    TakeOut(counter, n);
    return Change{false, before - *counter};
}

void UndoChange(uint64_t *counter, const Change &change) {
    if (change.added) {
        TakeOut(counter, change.amount);
    } else {
        *counter += change.amount;
    }
}

// malloc and realloc may answer a zero-byte request with NULL; the layer
// always asks for at least one byte so that NULL means "no memory".
inline size_t HeapBytes(uint64_t size) { return size == 0 ? 1 : static_cast<size_t>(size); }

}  // namespace

namespace kt::mem {

void *HeapAlloc(uint64_t size, uint64_t dataBytes, uint64_t dataCount) {
    const bool counted = gbMemStats != 0;
    if (counted) {
        kt::LibraryLockGuard guard(&ghMemStatsLock);
        if (PassesLimit(size)) return nullptr;
        gdwUsedMemBytes += size;
        gdwNumMemAllocs += 1;
        gdwMemDataBytes += dataBytes;
        gdwMemDataCount += dataCount;
    }
    void *block = std::malloc(HeapBytes(size));
    if (block == nullptr && counted) {
        kt::LibraryLockGuard guard(&ghMemStatsLock);
        gdwUsedMemBytes -= size;
        gdwNumMemAllocs -= 1;
        gdwMemDataBytes -= dataBytes;
        gdwMemDataCount -= dataCount;
    }
    return block;
}

void HeapFree(void *block, uint64_t size, uint64_t dataBytes, uint64_t dataCount) {
    if (block == nullptr) return;
    if (gbMemStats != 0) {
        kt::LibraryLockGuard guard(&ghMemStatsLock);
        TakeOut(&gdwUsedMemBytes, size);
        TakeOut(&gdwNumMemAllocs, 1);
        TakeOut(&gdwMemDataBytes, dataBytes);
        TakeOut(&gdwMemDataCount, dataCount);
    }
    std::free(block);
}

}  // namespace kt::mem

// nData bytes of the block count as caller data (one data allocation when
// not 0). NULL when the heap or the limit is exhausted.
extern "C" KT_API void *AllocBlockX(uint64_t nSize, uint64_t nData) {
    return kt::mem::HeapAlloc(nSize, nData, nData != 0 ? 1 : 0);
}

// Resizes a block of nOldSize bytes to nNewSize, the caller data changing by
// iDataChange. A NULL block is allocated with no caller data. NULL (the old
// block untouched) when the heap or the limit is exhausted.
extern "C" KT_API void *ReAllocBlockX(void *pvBlock, uint64_t nOldSize, uint64_t nNewSize, int64_t iDataChange) {
    if (pvBlock == nullptr) return AllocBlockX(nNewSize, 0);
    const bool counted = gbMemStats != 0;
    // What the resize changed in the counters: put back when the heap
    // refuses.
    Change used;
    Change data;
    if (counted) {
        kt::LibraryLockGuard guard(&ghMemStatsLock);
        if (nNewSize > nOldSize && PassesLimit(nNewSize - nOldSize)) return nullptr;
        used = ApplyChange(&gdwUsedMemBytes, nNewSize >= nOldSize, nNewSize >= nOldSize ? nNewSize - nOldSize
                                                                                          : nOldSize - nNewSize);
        const uint64_t dataSize = iDataChange >= 0 ? static_cast<uint64_t>(iDataChange)
                                                   : 0 - static_cast<uint64_t>(iDataChange);
        data = ApplyChange(&gdwMemDataBytes, iDataChange >= 0, dataSize);
    }
    void *block = std::realloc(pvBlock, HeapBytes(nNewSize));
    if (block == nullptr && counted) {
        kt::LibraryLockGuard guard(&ghMemStatsLock);
        UndoChange(&gdwUsedMemBytes, used);
        UndoChange(&gdwMemDataBytes, data);
    }
    return block;
}

// Gives back a block with the sizes it was allocated (or last resized) with.
extern "C" KT_API void FreeBlockX(void *pvBlock, uint64_t nSize, uint64_t nData) {
    kt::mem::HeapFree(pvBlock, nSize, nData, nData != 0 ? 1 : 0);
}

// Takes nCount blocks of nBytes in all, counted while the statistics were on
// and allocated with no caller data, out of the counters once the statistics
// are off, so that the counters stay balanced when the blocks are freed.
extern "C" KT_API void FixAllocStats(uint64_t nBytes, uint64_t nCount) {
    kt::LibraryLockGuard guard(&ghMemStatsLock);
    TakeOut(&gdwUsedMemBytes, nBytes);
    TakeOut(&gdwNumMemAllocs, nCount);
}
