// The pool allocator: small blocks come from pools of fixed-size blocks, one
// list of pools per size class; a block larger than the largest class is a
// pool of its own. A pool lives exactly while one of its blocks is handed
// out. ghFixedLock guards the class lists, the current pools and every
// pool's used count and free chain.
#include <cstring>

#include "kernel/log/kt_log_internal.h"
#include "kernel/memory/kt_memory_internal.h"
#include "kt_thread.h"

namespace kt::mem {
namespace {

PoolBlockHead *HeadOf(void *block) {
    return reinterpret_cast<PoolBlockHead *>(static_cast<unsigned char *>(block) - kBlockHeader);
}

// The caller address of block index of pool.
void *BlockAt(MemPool *pool, uint32_t index) {
    return reinterpret_cast<unsigned char *>(pool) + kPoolHeader + index * (kBlockHeader + pool->qwBlockSize) +
           kBlockHeader;
}

// Takes the first freed block off the pool's free chain.
void *DelChainBlock(MemPool *pool) {
    void *block = pool->pvFreeChain;
    std::memcpy(&pool->pvFreeChain, block, sizeof pool->pvFreeChain);
    ++pool->dwUsed;
    return block;
}

// Takes the next block never handed out; with an empty free chain the used
// count is its index.
void *ExtendNextBlock(MemPool *pool) {
    void *block = BlockAt(pool, pool->dwUsed);
    ++pool->dwUsed;
    return block;
}

// A block of pool, or NULL when it has no room. Under ghFixedLock.
void *TakeFrom(MemPool *pool) {
    if (pool->pvFreeChain != nullptr) return DelChainBlock(pool);
    if (pool->dwUsed < pool->dwBlockCount) return ExtendNextBlock(pool);
    return nullptr;
}

// Sets up a pool fresh from the heap with its first block handed out, and
// gives that block.
void *InitMemPool(MemPool *pool, PoolType *type, uint64_t blockSize, uint32_t count, uint64_t poolBytes) {
    pool->qwBlockSize = blockSize;
    pool->dwBlockCount = count;
    pool->qwPoolSize = poolBytes;
    pool->ptClass = type;
    pool->ptPrev = pool->ptNext = nullptr;
    pool->dwReserved = 0;
    pool->dwUsed = 0;
    pool->pvFreeChain = nullptr;
    return ExtendNextBlock(pool);
}

void LinkAtHead(PoolType *type, MemPool *pool) {
    pool->ptPrev = nullptr;
    pool->ptNext = type->ptFirst;
    if (type->ptFirst != nullptr) {
        type->ptFirst->ptPrev = pool;
    } else {
        type->ptLast = pool;
    }
    type->ptFirst = pool;
}

void Unlink(PoolType *type, MemPool *pool) {
    if (pool->ptPrev != nullptr) {
        pool->ptPrev->ptNext = pool->ptNext;
    } else {
        type->ptFirst = pool->ptNext;
    }
    if (pool->ptNext != nullptr) {
        pool->ptNext->ptPrev = pool->ptPrev;
    } else {
        type->ptLast = pool->ptPrev;
    }
    pool->ptPrev = pool->ptNext = nullptr;
}

// Gives a pool that is in no list back to the heap, with the caller data it
// was counted with.
void KillMemPool(MemPool *pool) {
    const bool single = pool->ptClass->qwBlockSize == 0;
    HeapFree(pool, pool->qwPoolSize, single ? pool->qwBlockSize : 0, single ? 1 : 0);
}

// Marks a block as the caller's and zeroes it when asked. The block already
// belongs to the caller, so no lock is needed.
void *HandOut(void *block, MemPool *pool, uint32_t flags) {
    PoolBlockHead *head = HeadOf(block);
    head->ptPool = pool;
    std::memset(head->abTag, 0, sizeof head->abTag);
    head->abTag[0] = kTagHandedOut;
    if ((flags & KT_ALLOC_ZERO) != 0) std::memset(block, 0, pool->qwBlockSize);
    return block;
}

}  // namespace

uint64_t ClassPoolBytes(uint64_t size, uint64_t count) {
    if (size > kMaxPoolBytes || count > kMaxPoolBytes) return 0;
    const uint64_t bytes = kPoolHeader + count * (kBlockHeader + size);
    return bytes > kMaxPoolBytes ? 0 : bytes;
}

void InitPoolType(PoolType *type, uint64_t blockSize, uint32_t blocksPerPool) {
    type->qwBlockSize = blockSize;
    type->dwBlocksPerPool = blocksPerPool;
    type->ptLast = type->ptFirst = type->ptCurrent = nullptr;
}

PoolType *FindPoolType(uint64_t size) {
    uint32_t low = 0;
    uint32_t high = gwNumPoolTypes;
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (gpatPoolTypes[middle].qwBlockSize < size) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return &gpatPoolTypes[low];
}

void *LowAlloc(PoolType *type, uint32_t flags, uint64_t size) {
    const bool single = type->qwBlockSize == 0;
    uint64_t blockSize;
    uint64_t poolBytes;
    uint32_t count;
    if (single) {
        if (size > kMaxPoolBytes) return nullptr;
        blockSize = RoundUp(size);
        count = 1;
        poolBytes = kPoolHeader + kBlockHeader + blockSize;
        if (poolBytes > kMaxPoolBytes) return nullptr;
    } else {
        if (size > type->qwBlockSize) return nullptr;
        blockSize = type->qwBlockSize;
        count = type->dwBlocksPerPool;
        poolBytes = ClassPoolBytes(blockSize, count);
        if (poolBytes == 0) return nullptr;

        void *block = nullptr;
        MemPool *owner = nullptr;
        {
            kt::LibraryLockGuard guard(&ghFixedLock);
            if (type->ptCurrent != nullptr) {
                owner = type->ptCurrent;
                block = TakeFrom(owner);
            }
            for (MemPool *pool = type->ptFirst; block == nullptr && pool != nullptr; pool = pool->ptNext) {
                block = TakeFrom(pool);
                if (block != nullptr) {
                    owner = pool;
                    type->ptCurrent = pool;
                }
            }
        }
        if (block != nullptr) return HandOut(block, owner, flags);
    }

    // No pool has room: a new one, whose first block is the caller's.
    auto *pool = static_cast<MemPool *>(HeapAlloc(poolBytes, single ? blockSize : 0, single ? 1 : 0));
    if (pool == nullptr) return nullptr;
    void *block = InitMemPool(pool, type, blockSize, count, poolBytes);
    if (!single) {
        kt::LibraryLockGuard guard(&ghFixedLock);
        LinkAtHead(type, pool);
        type->ptCurrent = pool;
    }
    return HandOut(block, pool, flags);
}

void LowFree(void *block) {
    MemPool *pool = HeadOf(block)->ptPool;
    PoolType *type = pool->ptClass;
    if (type->qwBlockSize == 0) {
        KillMemPool(pool);
        return;
    }
    {
        kt::LibraryLockGuard guard(&ghFixedLock);
        if (--pool->dwUsed > 0) {
            std::memcpy(block, &pool->pvFreeChain, sizeof pool->pvFreeChain);
            pool->pvFreeChain = block;
            HeadOf(block)->abTag[0] = kTagFreed;
            type->ptCurrent = pool;
            return;
        }
        if (type->ptCurrent == pool) type->ptCurrent = nullptr;
        Unlink(type, pool);
    }
    KillMemPool(pool);
}

uint64_t PoolBlockSize(const void *block) {
    return HeadOf(const_cast<void *>(block))->ptPool->qwBlockSize;
}

void AddPoolUsage(MemUsage &usage) {
    if (gpatPoolTypes == nullptr) return;
    for (uint32_t i = 0; i <= gwNumPoolTypes; ++i) {
        for (const MemPool *pool = gpatPoolTypes[i].ptFirst; pool != nullptr; pool = pool->ptNext) {
            const uint64_t used = pool->dwUsed;
            const uint64_t unused = pool->dwBlockCount - used;
            usage.qwDataBytes += used * pool->qwBlockSize;
            usage.qwDataCount += used;
            usage.qwFreeBytes += unused * pool->qwBlockSize;
            usage.qwFreeBlocks += unused;
        }
    }
}

void KillAllPools() {
    if (gpatPoolTypes == nullptr) return;
    kt::LibraryLockGuard guard(&ghFixedLock);
    for (uint32_t i = 0; i <= gwNumPoolTypes; ++i) {
        PoolType &type = gpatPoolTypes[i];
        for (MemPool *pool = type.ptFirst; pool != nullptr;) {
            MemPool *next = pool->ptNext;
            KillMemPool(pool);
            pool = next;
        }
        type.ptFirst = type.ptLast = type.ptCurrent = nullptr;
    }
}

}  // namespace kt::mem
