// Merging an LLD in place: each level of an additional data set still to be
// merged (flag 0x8000) absorbs the member of the record's unmatched range
// level that it resolves, or the other levels of its object with its level
// number, so that one level carries its own position, the positions merged
// into it and the right ancillary bytes.
#include <cstring>

#include "datastore/lld/lld_combine.h"
#include "datastore/lld/lld_parts.h"
#include "kt_general.h"
#include "kt_lld_combine.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::store {
namespace {

// Flags that an absorbed level hands on to the level absorbing it.
constexpr uint32_t kCarriedFlags = KT_LLD_FLAG_PERSON | KT_LLD_FLAG_DTS_LEAF | KT_LLD_FLAG_ADS_LEAF;

bool IsUnmatched(const LLDLevel &level) { return (level.wAdsFlags & KT_LLD_MATCH_STATE) == 0; }

struct Place {
    uint32_t object = 0;
    uint32_t level = 0;
};

bool Locate(const LLD &lld, const LLDLevel *level, Place *place) {
    for (uint32_t i = 0; i < lld.wObjCount; ++i) {
        const LLDObject *object = lld.pptObj[i];
        for (uint32_t j = 0; object != nullptr && j < object->wLevelCount; ++j) {
            if (object->pptLevel[j] == level) {
                *place = Place{i, j};
                return true;
            }
        }
    }
    return false;
}

// The level to be merged that has no merged position yet and the lowest data
// position; the first met among equals.
LLDLevel *SelectCandidate(const LLD &lld) {
    LLDLevel *best = nullptr;
    for (uint32_t i = 0; i < lld.wObjCount; ++i) {
        const LLDObject *object = lld.pptObj[i];
        for (uint32_t j = 0; object != nullptr && j < object->wLevelCount; ++j) {
            LLDLevel *level = object->pptLevel[j];
            if (level == nullptr || (level->wAdsFlags & KT_LLD_FLAG_TO_MERGE) == 0 ||
                level->dwMergedOvlPos != KT_LLD_NONE) {
                continue;
            }
            if (best == nullptr || level->dwPos < best->dwPos) best = level;
        }
    }
    return best;
}

// The first level of the first range object whose first level is unmatched.
LLDLevel *UnmatchedRangeLevel(const LLD &lld) {
    for (uint32_t i = 0; i < lld.wObjCount; ++i) {
        const LLDObject *object = lld.pptObj[i];
        if (object == nullptr || object->wObjectCode != KT_OBJ_RANGE || object->wLevelCount == 0) continue;
        LLDLevel *first = object->pptLevel[0];
        if (first != nullptr && IsUnmatched(*first)) return first;
    }
    return nullptr;
}

// Frees the level at place and takes it out of its object; an object left
// without levels is freed and taken out of the record.
void RemoveLevel(LLD *lld, Place place) {
    LLDObject *object = lld->pptObj[place.object];
    KTLL2_DestroyLevel(&object->pptLevel[place.level]);
    TakeOut(object->pptLevel, object->wLevelCount, place.level);
    if (object->wLevelCount != 0) return;
    DestroyObject(object);
    TakeOut(lld->pptObj, lld->wObjCount, place.object);
}

// The candidate takes the range level's position, its carried flags and,
// when it has no ancillary bytes of its own, the ancillary record of the
// range member that its tags name. A member that no tag names, or whose
// record lies beyond the bytes present, gives no bytes.
StatusCode AbsorbMember(LLDLevel *candidate, const LLDLevel &range) {
    candidate->dwMergedOvlPos = range.dwPos;
    candidate->wAdsFlags |= range.wAdsFlags & kCarriedFlags;
    const uint64_t present = range.pbyAncillary != nullptr ? range.dwAncLength : 0;
    const bool candidateHasBytes = candidate->pbyAncillary != nullptr && candidate->dwAncLength != 0;
    if (present == 0 || candidateHasBytes || range.ptRange == nullptr || range.ptRange->dwCount == 0) {
        return KT_OK;
    }
    const uint64_t memberLength = present / range.ptRange->dwCount;
    const uint64_t offset = ComputeRangeOffset(candidate->ptTag, candidate->wTagCount, range.ptRange);
    candidate->dwMergedRangeOffset = offset;
    if (offset == KT_LLD_NONE || memberLength == 0 || offset > (present - memberLength) / memberLength) {
        return KT_OK;
    }
    auto *bytes = static_cast<uint8_t *>(KTStoreFixed(range.pbyAncillary + offset * memberLength, memberLength));
    if (bytes == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "When copying ancillary data", 1);
    KTFreeFixed(candidate->pbyAncillary);
    candidate->pbyAncillary = bytes;
    candidate->dwAncLength = memberLength;
    return KT_OK;
}

// The absorber takes the absorbed level's position (or its merged values),
// flags, ancillary bytes and tags; the absorbed level is left without bytes
// and tags. The tag array is grown first, so that a failure changes nothing.
StatusCode Absorb(LLDLevel *absorber, LLDLevel *absorbed) {
    if (absorbed->ptTag != nullptr && absorbed->wTagCount != 0) {
        const uint32_t had = absorber->ptTag != nullptr ? absorber->wTagCount : 0;
        const uint64_t count = uint64_t{had} + absorbed->wTagCount;
        void *grown = count <= UINT32_MAX ? _ReAllocFixed(absorber->ptTag, 0, count * sizeof(LLDTag)) : nullptr;
        if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Creating room for extra tag", 1);
        absorber->ptTag = static_cast<LLDTag *>(grown);
        std::memcpy(absorber->ptTag + had, absorbed->ptTag, uint64_t{absorbed->wTagCount} * sizeof(LLDTag));
        absorber->wTagCount = static_cast<uint32_t>(count);
        KTFreeFixed(absorbed->ptTag);
        absorbed->ptTag = nullptr;
        absorbed->wTagCount = 0;
    }
    if (absorbed->dwMergedOvlPos == KT_LLD_NONE) {
        absorber->dwMergedOvlPos = absorbed->dwPos;
    } else {
        absorber->dwMergedOvlPos2 = absorbed->dwPos;
        absorber->dwMergedOvlPos = absorbed->dwMergedOvlPos;
        absorber->dwMergedRangeOffset = absorbed->dwMergedRangeOffset;
    }
    absorber->wAdsFlags |= absorbed->wAdsFlags & kCarriedFlags;
    if (IsUnmatched(*absorbed) || (absorbed->wAdsFlags & KT_LLD_FLAG_UNMATCHED) != 0) {
        absorber->wAdsFlags |= KT_LLD_FLAG_UNMATCHED;
    }
    KTFreeFixed(absorber->pbyAncillary);
    absorber->pbyAncillary = absorbed->pbyAncillary;
    absorber->dwAncLength = absorbed->dwAncLength;
    absorbed->pbyAncillary = nullptr;
    absorbed->dwAncLength = 0;
    return KT_OK;
}

// The candidate absorbs, in order, every other level of its object with its
// level number; each absorbed level is removed.
StatusCode AbsorbSameLevels(LLD *lld, LLDLevel *candidate) {
    Place at;
    if (!Locate(*lld, candidate, &at)) return KT_OK;
    LLDObject *object = lld->pptObj[at.object];
    uint32_t j = 0;
    while (j < object->wLevelCount) {
        LLDLevel *level = object->pptLevel[j];
        if (level == nullptr || level == candidate || level->wLevelNum != candidate->wLevelNum) {
            ++j;
            continue;
        }
        const StatusCode status = Absorb(candidate, level);
        if (status != KT_OK) return status;
        RemoveLevel(lld, Place{at.object, j});  // the candidate keeps the object alive
    }
    return KT_OK;
}

}  // namespace
}  // namespace kt::store

// Passes repeat until no level is left to merge, a pass fails, or a pass
// selects the candidate of the pass before (nothing could be merged into
// it). Only the first pass looks for an unmatched range level; a range level
// that is the candidate itself is not one.
extern "C" KT_API StatusCode KTLL2_MergeFromPTData(LLD *lld, uint32_t bKeepRange) {
    using namespace kt::store;
    if (lld == nullptr || lld->pptObj == nullptr) return KT_OK;
    const LLDLevel *previous = nullptr;
    for (bool firstPass = true;; firstPass = false) {
        LLDLevel *candidate = SelectCandidate(*lld);
        if (candidate == nullptr) return KT_OK;
        LLDLevel *range = firstPass ? UnmatchedRangeLevel(*lld) : nullptr;
        if (range == candidate) range = nullptr;
        StatusCode status;
        if (range != nullptr) {
            status = AbsorbMember(candidate, *range);
            Place at;
            if (status == KT_OK && bKeepRange == 0 && Locate(*lld, range, &at)) RemoveLevel(lld, at);
        } else {
            status = AbsorbSameLevels(lld, candidate);
        }
        if (status != KT_OK || candidate == previous) return status;
        previous = candidate;
    }
}
