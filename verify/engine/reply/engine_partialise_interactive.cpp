// Equivalent best matches in interactive verification: the data paths of
// the best and the candidate are compared. When they part below the input
// that the matches mapped, the best is cut back to the path both share;
// when they part inside it, the candidate is kept as a further result in
// the instance's match list.
#include <cstring>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_vrh_lld.h"
#include "verify/engine/reply/engine_partialise.h"
#include "verify/engine/engine_store.h"

namespace kt::engine {

namespace {

constexpr uint64_t kInteractiveFlagReduced = 0x1;  // the best became a partial address
constexpr uint64_t kInteractivePositions = 128;    // 127 data positions and the ending 0

// Removes the map entries and information bits of every tag or range item
// of the level.
void InteractiveDropLevel(EngineInstance *instance, MatchRecord *best, const LLDObject *object, const LLDLevel *level) {
    if (object->wObjectCode == KT_OBJ_RANGE && level->ptRange != nullptr) {
        for (const RangeItem *item = &level->ptRange->tFirst; item != nullptr; item = item->ptNext)
            DropElement(instance, best, item->wObjType, item->wLevelNum, CalcRangeTagNum(item), kPartialiseEveryInstance);
        return;
    }
    for (uint32_t t = 0; t < level->wTagCount && level->ptTag != nullptr; ++t)
        DropElement(instance, best, object->wObjectCode, level->wLevelNum, level->ptTag[t].wTagNum,
                    kPartialiseEveryInstance);
}

// Cuts the best back to the levels at or above the common position (every
// level when all is set); objects left without levels go.
void InteractiveCutBest(EngineInstance *instance, MatchRecord *best, uint64_t common, bool all) {
    LLD *lld = best->lld;
    if (lld == nullptr || lld->pptObj == nullptr) return;
    uint32_t keptObjects = 0;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        LLDObject *object = lld->pptObj[o];
        if (object == nullptr) continue;
        uint32_t keptLevels = 0;
        for (uint32_t l = 0; l < object->wLevelCount && object->pptLevel != nullptr; ++l) {
            LLDLevel *level = object->pptLevel[l];
            if (level == nullptr) continue;
            if (all || level->dwPos > common) {
                InteractiveDropLevel(instance, best, object, level);
                KTLL2_DestroyLevel(&object->pptLevel[l]);
                continue;
            }
            object->pptLevel[keptLevels++] = level;
        }
        for (uint32_t l = keptLevels; l < object->wLevelCount; ++l) object->pptLevel[l] = nullptr;
        object->wLevelCount = keptLevels;
        if (keptLevels == 0) {
            KTFreeFixed(object->pptLevel);
            KTFreeFixed(object);
            lld->pptObj[o] = nullptr;
            continue;
        }
        lld->pptObj[keptObjects++] = object;
    }
    for (uint32_t o = keptObjects; o < lld->wObjCount; ++o) lld->pptObj[o] = nullptr;
    lld->wObjCount = keptObjects;
    best->matchFlags |= kInteractiveFlagReduced;
}

// The candidate takes its map and a copy of its LLD and joins the match
// list, which then owns them. -1001 with the candidate owning what it took.
StatusCode InteractiveKeepCandidate(EngineInstance *instance, MatchRecord *candidate, LLD *lld, const MapEntry *map,
                                    uint32_t mapCount) {
    if (candidate == nullptr) return KT_OK;
    if (candidate->map != map) {
        const StatusCode status = StoreMap(instance, candidate, mapCount, map, 0);
        if (status != KT_OK) return status;
    }
    LLD *copy = nullptr;
    StatusCode status = CopyLLData(lld, &copy);
    if (status != KT_OK) {
        KTLL2_DestroyData(&copy);  // a failed copy may hand back what it had built
        return status;
    }
    if (candidate->lld != nullptr && candidate->lld != lld) KTLL2_DestroyData(&candidate->lld);
    candidate->lld = copy;
    EngineMatches &matches = instance->matches;
    if (matches.count >= matches.capacity || matches.list == nullptr) {
        const uint64_t capacity = static_cast<uint64_t>(matches.capacity) + kMatchListGrowth;
        auto *list = static_cast<MatchRecord *>(
            _ReAllocFixed(matches.list, 0, capacity * sizeof(MatchRecord)));
        if (list == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Unable to allocate multiple match", 1);
        matches.list = list;
        matches.capacity = static_cast<uint32_t>(capacity);
    }
    CopyVOVMatch(&matches.list[matches.count], candidate, 0, 1);
    ++matches.count;
    // The list's record owns the LLD and maps now.
    candidate->lld = nullptr;
    candidate->map = nullptr;
    candidate->mapCount = 0;
    candidate->secondMap = nullptr;
    candidate->secondMapCount = 0;
    return KT_OK;
}

}  // namespace

StatusCode PartialiseInteractive(EngineInstance *instance, MatchRecord *candidate, MatchRecord *best, LLD *lld,
                                 const MapEntry *map, uint32_t mapCount) {
    if (instance == nullptr || best == nullptr) return KT_OK;
    uint64_t bestPositions[kInteractivePositions];
    uint64_t candidatePositions[kInteractivePositions];
    // A path of more than 127 positions leaves only the ending 0: nothing
    // is compared then.
    CreateDataposArray(bestPositions, kInteractivePositions, best->lld);
    CreateDataposArray(candidatePositions, kInteractivePositions, lld);
    uint64_t i = 0;
    while (bestPositions[i] != 0 && bestPositions[i] == candidatePositions[i]) ++i;
    // The paths agree as far as the shorter one goes.
    if (bestPositions[i] == 0 || candidatePositions[i] == 0) return KT_OK;
    const uint64_t bestHighest = HighestMap(best->lld, best->map, best->mapCount);
    const uint64_t candidateHighest = HighestMap(lld, map, mapCount);
    if (bestPositions[i] < bestHighest || candidatePositions[i] < candidateHighest)
        return InteractiveKeepCandidate(instance, candidate, lld, map, mapCount);
    InteractiveCutBest(instance, best, i == 0 ? 0 : bestPositions[i - 1], i == 0);
    return KT_OK;
}

}  // namespace kt::engine
