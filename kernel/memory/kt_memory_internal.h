// Kernel-private parts of the fixed-block allocator: the size-class and pool
// records, the block layout, and the functions that the allocator's files
// share (heap layer with explicit data counting, plain allocator, pools).
//
// Block layouts:
//   plain block:  u64 requested length | bytes (heap size: 8 + length rounded up to 8)
//   pool:         MemPool header | blocks
//   pool block:   MemPool* owner | tag byte in an 8-byte slot | bytes (block size)
// A caller's pointer is the address just after the length header or the tag
// slot. A pool block's tag is 0 while handed out and 16 once freed; a freed
// block keeps the next freed block of its pool in its first 8 bytes.
#ifndef KT_MEMORY_INTERNAL_H
#define KT_MEMORY_INTERNAL_H

#include <cstdint>

#include "kt_memory.h"

struct MemPool;

// One size class. The table holds N classes in ascending block size and one
// extra entry (block size 0) whose pools hold a single block each.
struct PoolType {
    uint64_t qwBlockSize;      // multiple of 8; 0 for the extra entry
    uint32_t dwBlocksPerPool;
    MemPool *ptLast;           // tail of the class's pool list
    MemPool *ptFirst;          // head of the class's pool list
    MemPool *ptCurrent;        // pool that served last or took the last freed block
};

// Header of one pool, followed by its blocks.
struct MemPool {
    uint64_t  qwBlockSize;     // the class's size, or the single block's rounded size
    uint32_t  dwBlockCount;
    uint64_t  qwPoolSize;      // bytes taken from the heap, header and blocks
    PoolType *ptClass;
    MemPool  *ptPrev;          // neighbours in the class's list; single-block pools are in none
    MemPool  *ptNext;
    uint32_t  dwReserved;      // 0
    uint32_t  dwUsed;          // blocks handed out and not freed
    void     *pvFreeChain;     // first freed block (caller address)
};

// What sits in front of every pool block.
struct PoolBlockHead {
    MemPool *ptPool;
    uint8_t  abTag[8];         // abTag[0] is the tag
};

namespace kt::mem {

constexpr uint64_t kRound = 8;
constexpr uint64_t kPlainHeader = sizeof(uint64_t);
constexpr uint64_t kPoolHeader = sizeof(MemPool);
constexpr uint64_t kBlockHeader = sizeof(PoolBlockHead);
// No heap request of the allocator passes this many bytes.
constexpr uint64_t kMaxPoolBytes = 2147483647u;
constexpr uint64_t kMaxPlainBytes = 0x7FFFFFFEu;
constexpr uint8_t kTagHandedOut = 0;
constexpr uint8_t kTagFreed = 16;

static_assert(kPoolHeader == 64, "pool header layout");
static_assert(kBlockHeader == 16, "pool block header layout");

// n rounded up to a multiple of 8; n must be well below 2^64.
constexpr uint64_t RoundUp(uint64_t n) { return (n + kRound - 1) & ~(kRound - 1); }

// Bytes of one class pool of count blocks of size bytes, or 0 when it would
// pass kMaxPoolBytes.
uint64_t ClassPoolBytes(uint64_t size, uint64_t count);

// Heap layer with the caller-data allocation count given explicitly (0 or 1),
// so that a zero-byte data block still counts as one data allocation. The
// exported AllocBlockX/FreeBlockX count one when their data bytes are not 0.
void *HeapAlloc(uint64_t size, uint64_t dataBytes, uint64_t dataCount);
void HeapFree(void *block, uint64_t size, uint64_t dataBytes, uint64_t dataCount);

// Plain allocator. PlainAllocBlock gives NULL when the heap size would pass
// kMaxPlainBytes or memory or the limit is exhausted; PlainReAllocBlock then
// leaves the old block as it was.
void *PlainAllocBlock(uint32_t flags, uint64_t size);
void *PlainReAllocBlock(void *block, uint32_t flags, uint64_t size);
void PlainFreeBlock(void *block);
// The length a plain block was asked for.
uint64_t PlainBlockLength(const void *block);

// Pool allocator; the class table must exist.
void InitPoolType(PoolType *type, uint64_t blockSize, uint32_t blocksPerPool);
// The first class whose block size is at least size, else the extra entry.
PoolType *FindPoolType(uint64_t size);
// A block of type's class (or a single-block pool for the extra entry) of at
// least size bytes; NULL when the sizes pass kMaxPoolBytes or memory or the
// limit is exhausted.
void *LowAlloc(PoolType *type, uint32_t flags, uint64_t size);
void LowFree(void *block);
// How many bytes the pool block holds.
uint64_t PoolBlockSize(const void *block);
// Adds handed-out and free pool blocks of every class to the usage record.
// The caller holds ghFixedLock.
void AddPoolUsage(MemUsage &usage);
// Gives every listed pool of every class back to the heap.
void KillAllPools();

}  // namespace kt::mem

#endif
