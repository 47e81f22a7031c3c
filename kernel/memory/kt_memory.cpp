// The exported entries of the fixed-block allocator: they pass each request
// to the allocator that the start-up chose (plain or pools) and report the
// usage of memory.
#include "kernel/memory/kt_memory_capacity.h"
#include <cstdint>
#include <cstring>

#include "kernel/log/kt_log_internal.h"
#include "kernel/memory/kt_memory_internal.h"
#include "kt_thread.h"

namespace {

bool PlainChosen() { return gwMemAllocator != 0; }

// The pool allocator needs the class table of a successful start-up.
bool PoolsReady() { return gpatPoolTypes != nullptr; }

// True when pool is an entry of the current class table (a handle kept from
// an earlier start-up is not).
bool IsTableEntry(const PoolType *pool) {
    if (!PoolsReady()) return false;
    const auto first = reinterpret_cast<uintptr_t>(gpatPoolTypes);
    const auto end = first + (static_cast<uintptr_t>(gwNumPoolTypes) + 1) * sizeof(PoolType);
    const auto address = reinterpret_cast<uintptr_t>(pool);
    return address >= first && address < end && (address - first) % sizeof(PoolType) == 0;
}

// How many bytes the caller may use in block: the length asked for with the
// plain allocator, the block size with pools.
uint64_t BlockCapacity(const void *block) {
    if (PlainChosen()) return kt::mem::PlainBlockLength(block);
    return PoolsReady() ? kt::mem::PoolBlockSize(block) : 0;
}

}  // namespace

namespace kt::mem {
uint64_t FixedBlockCapacity(const void *block) { return block == nullptr ? 0 : BlockCapacity(block); }
}  // namespace kt::mem

extern "C" KT_API void *_AllocFixed(uint32_t dwFlags, uint64_t nSize) {
    if (PlainChosen()) return kt::mem::PlainAllocBlock(dwFlags, nSize);
    if (!PoolsReady()) return nullptr;
    return kt::mem::LowAlloc(kt::mem::FindPoolType(nSize), dwFlags, nSize);
}

// A pool block that already holds nSize bytes is kept as it is (nothing
// zeroed); otherwise the contents move to a new block of nSize bytes,
// zeroed beyond the old block when KT_ALLOC_ZERO is given.
extern "C" KT_API void *_ReAllocFixed(void *pvBlock, uint32_t dwFlags, uint64_t nSize) {
    if (pvBlock == nullptr) return _AllocFixed(dwFlags, nSize);
    if (PlainChosen()) return kt::mem::PlainReAllocBlock(pvBlock, dwFlags, nSize);
    if (!PoolsReady()) return nullptr;
    const uint64_t held = kt::mem::PoolBlockSize(pvBlock);
    if (held >= nSize) return pvBlock;
    void *block = kt::mem::LowAlloc(kt::mem::FindPoolType(nSize), dwFlags, nSize);
    if (block == nullptr) return nullptr;
    std::memcpy(block, pvBlock, held);
    kt::mem::LowFree(pvBlock);
    return block;
}

extern "C" KT_API void KTFreeFixed(void *pvBlock) {
    if (pvBlock == nullptr) return;
    if (PlainChosen()) {
        kt::mem::PlainFreeBlock(pvBlock);
    } else if (PoolsReady()) {
        kt::mem::LowFree(pvBlock);
    }
    // Pools chosen without a class table: no pool, so no pool block, exists.
}

// The size class that serves nSize bytes (the single-block entry above the
// largest class); NULL while no class table exists.
extern "C" KT_API PoolType *KTAllocPool(uint64_t nSize) {
    if (!PoolsReady()) return nullptr;
    return kt::mem::FindPoolType(nSize);
}

// A block from the class ptPool. NULL for a NULL pool, a pool that is not a
// class of this start-up, or nSize above the class's block size (the block
// could not hold it). With the plain allocator an ordinary plain block.
extern "C" KT_API void *_PAllocFixed(PoolType *ptPool, uint32_t dwFlags, uint64_t nSize) {
    if (ptPool == nullptr || !IsTableEntry(ptPool)) return nullptr;
    if (ptPool->qwBlockSize != 0 && nSize > ptPool->qwBlockSize) return nullptr;
    if (PlainChosen()) return kt::mem::PlainAllocBlock(dwFlags, nSize);
    return kt::mem::LowAlloc(ptPool, dwFlags, nSize);
}

extern "C" KT_API void KTPFreeFixed(PoolType *ptPool, void *pvBlock) { KTFreeFixed(pvBlock); }

// A new block (not zeroed) holding a copy of nLength bytes; NULL without
// memory, or for a NULL source with a length.
extern "C" KT_API void *KTStoreFixed(const void *pvSource, uint64_t nLength) {
    if (pvSource == nullptr && nLength != 0) return nullptr;
    void *block = _AllocFixed(0, nLength);
    if (block != nullptr && nLength != 0) std::memcpy(block, pvSource, nLength);
    return block;
}

// Copies nLength bytes into pvBlock, allocating it first when NULL. NULL,
// with nothing copied, without memory, for a NULL source with a length, or
// when the block cannot hold nLength bytes.
extern "C" KT_API void *KTUpdateFixed(void *pvBlock, const void *pvSource, uint64_t nLength) {
    if (pvSource == nullptr && nLength != 0) return nullptr;
    if (pvBlock == nullptr) {
        pvBlock = _AllocFixed(0, nLength);
        if (pvBlock == nullptr) return nullptr;
    } else if (BlockCapacity(pvBlock) < nLength) {
        return nullptr;
    }
    if (nLength != 0) std::memmove(pvBlock, pvSource, nLength);
    return pvBlock;
}

// Copies nLength bytes from pvSource to pvTarget and gives pvTarget; NULL,
// with nothing copied, when either is NULL.
extern "C" KT_API void *KTRetrieveFixed(const void *pvSource, void *pvTarget, uint64_t nLength) {
    if (pvSource == nullptr || pvTarget == nullptr) return nullptr;
    if (nLength != 0) std::memmove(pvTarget, pvSource, nLength);
    return pvTarget;
}

extern "C" KT_API void KTMemUsage(MemUsage *ptUsage) {
    if (ptUsage == nullptr) return;
    MemUsage usage{};
    {
        kt::LibraryLockGuard fixed(&ghFixedLock);
        kt::LibraryLockGuard stats(&ghMemStatsLock);
        usage.qwHeapAllocs = gdwNumMemAllocs;
        usage.qwLimit = gdwMaxMemBytes;
        usage.qwHeapBytes = gdwUsedMemBytes;
        usage.qwDataBytes = gdwMemDataBytes;
        usage.qwDataCount = gdwMemDataCount;
        kt::mem::AddPoolUsage(usage);
    }
    *ptUsage = usage;
}
