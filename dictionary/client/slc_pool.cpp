// Post-processing of the single-line search client's match pool after a
// successful search: matches ordered by their highest data position, the
// weaker of two matches at one position dropped, and a range match dropped
// when another match stands for it through a merged Overlay level.
#include <algorithm>

#include "dictionary/client/slc_client.h"
#include "kernel/memory/kt_allocator.h"

namespace kt::slc {
namespace {

// The data position of the last level of the first range object, or none.
bool SlcRangePosition(const LLD *lld, uint64_t *position) {
    if (lld == nullptr) return false;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->wObjectCode != KT_OBJ_RANGE) continue;
        if (object->wLevelCount == 0 || object->pptLevel[object->wLevelCount - 1] == nullptr) return false;
        *position = object->pptLevel[object->wLevelCount - 1]->dwPos;
        return true;
    }
    return false;
}

// True when a level of lld still to be merged carries position as its
// merged Overlay position.
bool SlcHoldsMergedPosition(const LLD *lld, uint64_t position) {
    if (lld == nullptr) return false;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level != nullptr && (level->wAdsFlags & KT_LLD_FLAG_TO_MERGE) != 0 &&
                level->dwMergedOvlPos == position)
                return true;
        }
    }
    return false;
}

void SlcSortByPosition(kt::Vector<SingleLineMatch> &pool) {
    std::stable_sort(pool.begin(), pool.end(), [](const SingleLineMatch &a, const SingleLineMatch &b) {
        return a.highestPos < b.highestPos;
    });
}

void SlcDropMatch(kt::Vector<SingleLineMatch> &pool, size_t index) {
    KTLL2_DestroyData(&pool[index].lld);
    pool.erase(pool.begin() + static_cast<ptrdiff_t>(index));
}

}  // namespace

uint64_t HighestDataPosition(const LLD *lld) {
    uint64_t highest = 0;
    if (lld == nullptr) return highest;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            if (object->pptLevel[l] != nullptr) highest = std::max(highest, object->pptLevel[l]->dwPos);
        }
    }
    return highest;
}

void PostProcessPool(MorvaneClientInstance &instance) {
    kt::Vector<SingleLineMatch> &pool = instance.pool;
    SlcSortByPosition(pool);
    // Of two neighbours at one position with different scores the lower
    // goes; the survivor is compared with its next neighbour again.
    for (size_t n = 0; n + 1 < pool.size();) {
        const SingleLineMatch &a = pool[n];
        const SingleLineMatch &b = pool[n + 1];
        if (a.highestPos == b.highestPos && a.score != b.score) {
            SlcDropMatch(pool, a.score < b.score ? n : n + 1);
            if (n > 0) --n;
        } else {
            ++n;
        }
    }
    SlcSortByPosition(pool);
    kt::Vector<bool> drop(pool.size(), false);
    for (size_t m = 0; m < pool.size(); ++m) {
        uint64_t position = 0;
        if ((pool[m].flags & KT_SL_RESULT_BOTTOM) == 0 || !SlcRangePosition(pool[m].lld, &position)) continue;
        for (size_t other = 0; other < pool.size() && !drop[m]; ++other) {
            if (other == m && (pool[m].flags & KT_SL_RESULT_LEAF) == 0) continue;
            drop[m] = SlcHoldsMergedPosition(pool[other].lld, position);
        }
    }
    for (size_t m = pool.size(); m-- > 0;) {
        if (drop[m]) SlcDropMatch(pool, m);
    }
}

}  // namespace kt::slc
