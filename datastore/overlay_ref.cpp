// Filling an Overlay reference from an LLD record.
#include <algorithm>

#include "kt_lld.h"
#include "kt_string.h"

namespace {

constexpr uint32_t kMaxPositions = KT_OVERLAY_REF_SLOTS - 1;

// The ascending position list of a reference, kept ended by a 0.
class PositionList {
public:
    explicit PositionList(uint64_t *slots) : slots_(slots) { slots_[0] = 0; }

    // Goes in front of the first position greater than or equal to it. When
    // the list is full the highest position is dropped, which may be the new
    // one itself. A 0 would end the list, so it is not taken.
    void Insert(uint64_t position) {
        if (position == 0) return;
        uint64_t *end = slots_ + count_;
        uint64_t *at = std::lower_bound(slots_, end, position);
        if (count_ == kMaxPositions) {
            if (at == end || position >= slots_[count_ - 1]) return;
            --end;
        } else {
            ++count_;
        }
        std::copy_backward(at, end, end + 1);
        *at = position;
        slots_[count_] = 0;
    }

private:
    uint64_t *slots_;
    uint32_t count_ = 0;
};

}  // namespace

// Every level with a data position contributes that position, its merged
// positions and (the last one met wins) its merged range offset, and sets the
// leaf flags its level flags name. The list holds at most 19 positions, the
// lowest ones met: a position beyond them is left out, and the result is
// still 0, since the list stays a usable (if shortened) reference.
extern "C" KT_API StatusCode OverlayRefFromPTData(const LLD *lld, OverlayRef *ptRef) {
    if (ptRef == nullptr) return KT_OK;
    ptRef->bDtsLeaf = 0;
    ptRef->bAdsLeaf = 0;
    ptRef->dwMergedRangeOffset = KT_LLD_NONE;
    PositionList list(ptRef->adwPos);
    if (lld == nullptr) return KT_OK;
    KTStrCpyMax(ptRef->sDataId, lld->sDataId, KT_LLD_DATA_ID_SIZE);
    if (lld->pptObj == nullptr) return KT_OK;
    for (uint32_t i = 0; i < lld->wObjCount; ++i) {
        const LLDObject *object = lld->pptObj[i];
        if (object == nullptr || object->pptLevel == nullptr) continue;
        for (uint32_t j = 0; j < object->wLevelCount; ++j) {
            const LLDLevel *level = object->pptLevel[j];
            if (level == nullptr || level->dwPos == 0) continue;
            if ((level->wAdsFlags & KT_LLD_FLAG_DTS_LEAF) != 0) ptRef->bDtsLeaf = 1;
            if ((level->wAdsFlags & KT_LLD_FLAG_ADS_LEAF) != 0) ptRef->bAdsLeaf = 1;
            list.Insert(level->dwPos);
            if (level->dwMergedOvlPos != KT_LLD_NONE) list.Insert(level->dwMergedOvlPos);
            if (level->dwMergedRangeOffset != KT_LLD_NONE) ptRef->dwMergedRangeOffset = level->dwMergedRangeOffset;
            if (level->dwMergedOvlPos2 != KT_LLD_NONE) list.Insert(level->dwMergedOvlPos2);
        }
    }
    return KT_OK;
}
