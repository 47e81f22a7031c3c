/* The fixed-block allocator through which every component takes and gives
 * back memory, and its process-wide statistics. */
#ifndef KT_MEMORY_H
#define KT_MEMORY_H

#include "kt_base.h"

KT_BEGIN_DECLS

/* One size class of the pool allocator (opaque to callers). */
typedef struct PoolType PoolType;

/* Filled by KTMemUsage, seven u64 fields in this order. */
typedef struct MemUsage {
    uint64_t qwHeapAllocs;   /* heap allocations alive */
    uint64_t qwLimit;        /* the limit on heap bytes */
    uint64_t qwHeapBytes;    /* bytes taken from the heap */
    uint64_t qwDataBytes;    /* caller data outside pools + handed-out pool blocks x block size */
    uint64_t qwFreeBytes;    /* blocks not handed out x block size */
    uint64_t qwDataCount;    /* caller-data allocations + handed-out pool blocks */
    uint64_t qwFreeBlocks;   /* pool blocks not handed out */
} MemUsage;

#define KT_ALLOC_ZERO 0x1u

/* Gives a block of at least nSize bytes (zeroed with KT_ALLOC_ZERO), or NULL
 * when memory or the limit is exhausted, the size is too large, or no
 * allocator is started; the caller then signals -1001. A block must be freed
 * while the start-up that allocated it lasts. */
KT_API void *_AllocFixed(uint32_t dwFlags, uint64_t nSize);
/* A block of at least nSize bytes with the old contents; a NULL block
 * allocates; a NULL result leaves the old block untouched. */
KT_API void *_ReAllocFixed(void *pvBlock, uint32_t dwFlags, uint64_t nSize);
/* Gives a block back; NULL is ignored. */
KT_API void  KTFreeFixed(void *pvBlock);

/* The size class that serves nSize bytes (above the largest class, the entry
 * of single-block pools); NULL while no allocator is started. */
KT_API PoolType *KTAllocPool(uint64_t nSize);
/* A block from that class; NULL for a NULL or stale class handle or for
 * nSize above the class's block size. */
KT_API void *_PAllocFixed(PoolType *ptPool, uint32_t dwFlags, uint64_t nSize);
KT_API void  KTPFreeFixed(PoolType *ptPool, void *pvBlock);

/* A new block (not zeroed) holding a copy of nLength bytes; NULL without
 * memory or for a NULL source with a length. */
KT_API void *KTStoreFixed(const void *pvSource, uint64_t nLength);
/* Copies nLength bytes into pvBlock (allocated first when NULL) and gives it;
 * NULL, nothing copied, when the block cannot hold nLength bytes, the source
 * is NULL, or memory is exhausted. */
KT_API void *KTUpdateFixed(void *pvBlock, const void *pvSource, uint64_t nLength);
/* Copies nLength bytes to pvTarget and gives it; NULL when either is NULL. */
KT_API void *KTRetrieveFixed(const void *pvSource, void *pvTarget, uint64_t nLength);
KT_API void  KTMemUsage(MemUsage *ptUsage);

/* Start and stop the allocator (first start-up, last shut-down of the
 * library). MemStartup gives 0, -1001 or -1033. */
KT_API StatusCode MemStartup(void);
KT_API void       MemShutdown(void);

/* Heap layer with statistics, for the kernel's long-lived buffers. nData
 * bytes count as caller data. The caller passes the sizes back when it
 * frees. FixAllocStats takes blocks counted while the statistics were on
 * (with no caller data) out of the counters once they are off. */
KT_API void *AllocBlockX(uint64_t nSize, uint64_t nData);
KT_API void *ReAllocBlockX(void *pvBlock, uint64_t nOldSize, uint64_t nNewSize, int64_t iDataChange);
KT_API void  FreeBlockX(void *pvBlock, uint64_t nSize, uint64_t nData);
KT_API void  FixAllocStats(uint64_t nBytes, uint64_t nCount);

/* Statistics and allocator choice (under ghMemStatsLock). */
KT_API extern uint64_t gdwNumMemAllocs;
KT_API extern uint64_t gdwUsedMemBytes;
KT_API extern uint64_t gdwMemDataBytes;
KT_API extern uint64_t gdwMemDataCount;
KT_API extern uint64_t gdwMaxMemBytes;
KT_API extern uint32_t gbMemStats;
KT_API extern uint32_t gwMemAllocator;      /* 0 pools, 1 plain */
KT_API extern PoolType *gpatPoolTypes;
KT_API extern uint32_t gwNumPoolTypes;
/* Default classes: a count followed by pairs of block size and blocks per pool. */
KT_API extern const uint64_t gpadwMemBlocks[];

KT_END_DECLS

#endif
