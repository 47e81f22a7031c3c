// The three scan pools of a store instance: growable buffers of texts
// (element size 1), tags (16) and range items (120) that the match scans
// fill while they walk a path, released a finished child at a time through
// pool marks.
//
// Pointer variables that point into a pool (a frame's tag array, the text
// of a tag record, the chain link of a range item ...) are registered with
// that pool. When a pool's buffer moves as it grows, every registered
// address (in any of the three pools) that lay inside the old buffer moves
// with it, and every variable registered with the moved pool has its value
// moved by the same distance, so that what the pools hold stays linked.
#pragma once

#include <cstdint>
#include <cstring>

#include "datastore/store_instance.h"
#include "kt_base.h"

namespace kt::store {

constexpr uint32_t kTextPool = 0;
constexpr uint32_t kTagPool = 1;
constexpr uint32_t kRangeItemPool = 2;
constexpr uint32_t kScanPoolCount = 3;

// Room added when the text pool grows beyond what is needed, and elements
// or registered addresses added at a time to the other pools.
constexpr uint64_t kTextPoolSlack = 128;
constexpr uint64_t kElementStep = 8;
constexpr uint64_t kRegisteredStep = 8;
// The most registered addresses and bytes a pool holds; more is refused
// with -1001 rather than grown without bound.
constexpr uint64_t kMaxRegistered = 1ull << 20;
constexpr uint64_t kMaxPoolBytes = 1ull << 31;

// The used counts and registered counts of the three pools.
struct PoolMark {
    uint64_t aqwUsed[kScanPoolCount] = {};
    uint64_t aqwRegistered[kScanPoolCount] = {};
};

// An empty pool of the element size; DestroyPool frees its buffer and
// address array and leaves it empty.
void InitialisePool(ScanPool *pool, uint64_t elementSize);
void DestroyPool(ScanPool *pool);
// Used and registered counts to 0; the buffers stay for the next scan.
void ClearPool(ScanPool *pool);

// Gives back the registrations of pool index from registered on: those of
// the tag and range item pools are set to none first (they must still be
// alive), those of the text pool only dropped.
void ReleaseRegistered(ScanPool *pools, uint32_t index, uint64_t registered);

// The pools' counts now, given back or put into mark. Inline, as the pop
// below: every child of a scan's walk marks and pops the pools, and most
// children leave them as they were.
inline PoolMark MarkPools(const ScanPool *pools) {
    static_assert(kScanPoolCount == 3);
    return PoolMark{{pools[0].qwCount, pools[1].qwCount, pools[2].qwCount},
                    {pools[0].qwRegCount, pools[1].qwRegCount, pools[2].qwRegCount}};
}
inline void PushPoolPosition(const ScanPool *pools, PoolMark *mark) { *mark = MarkPools(pools); }

// Restores the counts of mark, releasing the registrations made after it
// (ReleaseRegistered).
inline void PopPoolPosition(ScanPool *pools, const PoolMark &mark) {
#pragma GCC unroll 3
    for (uint32_t p = 0; p < kScanPoolCount; ++p) {
        ScanPool &pool = pools[p];
        if (mark.aqwRegistered[p] < pool.qwRegCount) ReleaseRegistered(pools, p, mark.aqwRegistered[p]);
        if (mark.aqwUsed[p] < pool.qwCount) pool.qwCount = mark.aqwUsed[p];
    }
}

// The slow halves of the inline functions below, which call them when the
// pool has no room left: the address array grown (0, or -1001), the
// element pool grown by 8 elements (0, or -1001), and ReserveText's checks
// and growth in full.
StatusCode GrowRegistered(ScanPool *pool);
StatusCode GrowElements(ScanPool *pools, uint32_t index);
StatusCode ReserveTextGrowing(ScanPool *pools, uint64_t length);

// Registers the address of a pointer variable with pool index (no-op when
// registered already). 0, or -1001 when the address array cannot grow.
// Inline, as the taking of elements and texts below: the match scans'
// walk registers and takes them for every tag it reads.
inline StatusCode RegisterPointer(ScanPool *pools, uint32_t index, void *variable) {
    ScanPool &pool = pools[index];
    for (uint64_t i = pool.qwRegCount; i-- > 0;) {
        if (pool.ppvRegistered[i] == variable) return KT_OK;
    }
    if (pool.qwRegCount == pool.qwRegRoom) {
        const StatusCode status = GrowRegistered(&pool);
        if (status != KT_OK) return status;
    }
    pool.ppvRegistered[pool.qwRegCount++] = variable;
    return KT_OK;
}
// Removes a registered address of pool index (the latest such entry),
// keeping the order of the others.
void UnregisterPointer(ScanPool *pools, uint32_t index, const void *variable);
// Drops the last registered address of the pool.
void DropLastRegistered(ScanPool *pool);

// Takes the next element of the tag or range item pool (grown by 8
// elements when full), zeroed. The pointer stays valid until the pool
// grows again. 0 or -1001.
inline StatusCode TakeElement(ScanPool *pools, uint32_t index, void **element) {
    ScanPool &pool = pools[index];
    if (pool.qwCount == pool.qwCapacity) {
        const StatusCode status = GrowElements(pools, index);
        if (status != KT_OK) return status;
    }
    uint8_t *at = pool.pbyElements + pool.qwCount * pool.qwElementSize;
    std::memset(at, 0, pool.qwElementSize);
    ++pool.qwCount;
    *element = at;
    return KT_OK;
}

// Makes room for length more bytes and a terminator in the text pool
// (grown to the needed size + 128 when the needed size reaches its
// capacity). Registered variables follow a move, unregistered ones do not.
inline StatusCode ReserveText(ScanPool *pools, uint64_t length) {
    const ScanPool &pool = pools[kTextPool];
    if (length < kMaxPoolBytes && pool.qwCount + length + 1 < pool.qwCapacity) return KT_OK;
    return ReserveTextGrowing(pools, length);
}
// Appends text (which must not lie in the text pool) and its terminator;
// *out (when given) the appended text.
StatusCode AppendText(ScanPool *pools, const char *text, char **out);
// The same for a text of known length (its terminator at text[length]).
inline StatusCode AppendText(ScanPool *pools, const char *text, uint64_t length, char **out) {
    const StatusCode status = ReserveText(pools, length);
    if (status != KT_OK) return status;
    ScanPool &pool = pools[kTextPool];
    char *at = reinterpret_cast<char *>(pool.pbyElements) + pool.qwCount;
    std::memcpy(at, text, length + 1);
    pool.qwCount += length + 1;
    if (out != nullptr) *out = at;
    return KT_OK;
}
// Appends the text of *variable (none: nothing) followed by text as a new
// text and points *variable at it. *variable may point into the text pool
// only when it is registered with it; text must not.
StatusCode AppendJoinedText(ScanPool *pools, char **variable, const char *text);
// Overwrites the last byte of the text pool: the terminator of the last
// text becomes a separator, so that the next text continues it.
void SetLastTextByte(ScanPool *pools, char byte);

}  // namespace kt::store
