// The tree scoring: a data position a stage found becomes a scored street
// candidate (a StepMatch), either itself, the street-like object above it
// (USA), or, when the stage scans trees, every street-like object below
// it. Each position is scored at most once per search unless the caller
// asks for a copy of the earlier entry.
#include "verify/engine/scoring/engine_tree_score.h"

#include <algorithm>
#include <cstring>

#include "kt_general.h"
#include "kt_list.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"
#include "kt_verify_client.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/matching/engine_tag_merge.h"
#include "verify/engine/scoring/engine_score_trace.h"
#include "verify/engine/scoring/engine_step_match.h"
#include "verify/engine/engine_store.h"
#include "verify/engine/engine_trace.h"

namespace kt::engine {

namespace {

constexpr uint64_t kTreeScoreMarkBit = 0x80000000u;
constexpr uint32_t kTreeScoreRange = 1;
constexpr uint32_t kTreeScoreOrganisation = 2;
constexpr uint32_t kTreeScoreStreet = 3;
constexpr uint32_t kTreeScorePoBox = 5;
constexpr uint32_t kTreeScorePlace = 6;
constexpr uint64_t kTreeScoreSelectorAll = 0xffffffffu;


unsigned long TreeScoreLow31(uint64_t position) { return static_cast<unsigned long>(position & 0x7fffffffu); }

bool TreeScoreStreetLike(uint32_t code) {
    return code == kTreeScoreStreet || code == kTreeScorePoBox || code == kTreeScoreOrganisation;
}

uint32_t TreeScoreFirstCode(const LLD *lld) {
    if (lld == nullptr || lld->wObjCount == 0 || lld->pptObj[0] == nullptr) return 0xffffffffu;
    return lld->pptObj[0]->wObjectCode;
}

// The scan-tree flag of the stage the search is at.
bool TreeScoreScanTree(const EngineInstance *instance) {
    const uint32_t stage = instance->search.stage;
    return stage < kMaxStages && instance->settings.stages.stages[stage].stage.scanTree != 0;
}

// USA: from a position holding a street-like object, climbs to the street,
// PO box or organisation object that encloses it; a range whose full data
// holds a PO box counts as a PO box. The store ends at *position.
StatusCode TreeScoreClimbToStreet(EngineInstance *instance, uint64_t *position, uint32_t *code) {
    void *store = instance->sources.store;
    LLD *lld = nullptr;
    StatusCode status = GlueReadLLData(store, &lld, 0);
    if (status != KT_OK) return status;
    if (HasObjectOf(lld, kObjectMaskStreetLike) == 0) return KT_OK;
    while (!TreeScoreStreetLike(*code)) {
        if (*code == kTreeScoreRange) {
            status = GlueReadLLData(store, &lld, kTreeScoreSelectorAll);
            if (status != KT_OK) return status;
            if (HasObjectOf(lld, uint64_t{1} << kTreeScorePoBox) != 0) break;
        }
        status = GlueMoveLLD(store, kMoveUp, position, code);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

// Reads the LLD at the store's position and its leaf flag, then scores it.
StatusCode TreeScoreCurrent(EngineInstance *instance, uint64_t position, int32_t stepObject, uint64_t objectMask,
                            int32_t callerMark) {
    LLD *lld = nullptr;
    StatusCode status = GlueReadLLData(instance->sources.store, &lld, 0);
    if (status != KT_OK) return status;
    uint32_t leaf = 0;
    status = CheckAtLeaf(instance->sources.store, &leaf);
    if (status != KT_OK) return status;
    return ScoreStepPosition(instance, position, lld, stepObject, objectMask, static_cast<int32_t>(leaf), callerMark);
}

}  // namespace

uint32_t HasObjectOf(const LLD *lld, uint64_t objectMask) {
    if (lld == nullptr) return 0;
    for (uint32_t i = 0; i < lld->wObjCount; ++i) {
        const LLDObject *object = lld->pptObj[i];
        if (object != nullptr && ((objectMask >> (object->wObjectCode % 64)) & 1u) != 0) return 1;
    }
    return 0;
}

StatusCode ReserveStepMatches(EngineInstance *instance) {
    StepMatchArray &steps = instance->steps;
    if (steps.count < steps.capacity) return KT_OK;
    // The array doubles (from kStepMatchGrowth entries), so that a search
    // scoring n positions copies it O(n) times in all, not O(n^2).
    const uint64_t grown = steps.capacity + std::max<uint64_t>(kStepMatchGrowth, steps.capacity);
    auto *entries = static_cast<StepMatch *>(_AllocFixed(KT_ALLOC_ZERO, grown * sizeof(StepMatch)));
    if (entries == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Step data allocation", 1);
    if (steps.entries != nullptr) {
        std::memcpy(entries, steps.entries, steps.capacity * sizeof(StepMatch));
        KTFreeFixed(steps.entries);
    }
    steps.entries = entries;
    // The capacity counts only entries holding a map, so that the release
    // frees exactly those maps.
    const uint64_t mapBytes = uint64_t{instance->settings.maxMapEntries > 0 ? instance->settings.maxMapEntries : 1u} *
                              sizeof(MapEntry);
    while (steps.capacity < grown) {
        auto *map = static_cast<MapEntry *>(_AllocFixed(KT_ALLOC_ZERO, mapBytes));
        if (map == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Scoring map allocation", 1);
        steps.entries[steps.capacity++].map = map;
    }
    return KT_OK;
}

void ForgetStepIndex(StepMatchArray &steps) {
    if (steps.indexed == 0) return;
    std::memset(steps.positionIndex, 0, steps.indexCapacity * sizeof(uint64_t));
    steps.indexed = 0;
}

void ReleaseStepIndex(StepMatchArray &steps) {
    KTFreeFixed(steps.positionIndex);
    steps.positionIndex = nullptr;
    steps.indexCapacity = 0;
    steps.indexed = 0;
}

namespace {

uint64_t StepIndexHash(uint64_t position) {
    position *= 0x9E3779B97F4A7C15ull;  // Fibonacci hashing spreads neighbouring positions
    return position ^ (position >> 29);
}

// The slot of the table that holds the first entry of position, or the
// empty slot where it would go.
uint64_t *StepIndexSlot(const StepMatchArray &steps, uint64_t position) {
    const uint64_t mask = steps.indexCapacity - 1;
    for (uint64_t at = StepIndexHash(position) & mask;; at = (at + 1) & mask) {
        uint64_t *slot = &steps.positionIndex[at];
        if (*slot == 0 || (steps.entries[*slot - 1].position & ~kTreeScoreMarkBit) == position) return slot;
    }
}

// Puts entries [0, count) into a table of the given capacity (a power of
// two above twice the count), each position at its first entry.
StatusCode StepIndexBuild(StepMatchArray &steps, uint64_t capacity) {
    if (capacity != steps.indexCapacity) {
        auto *slots = static_cast<uint64_t *>(_AllocFixed(KT_ALLOC_ZERO, capacity * sizeof(uint64_t)));
        if (slots == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Step position index allocation", 1);
        KTFreeFixed(steps.positionIndex);
        steps.positionIndex = slots;
        steps.indexCapacity = capacity;
        steps.indexed = 0;
    } else {
        ForgetStepIndex(steps);
    }
    return KT_OK;
}

// Brings entries [indexed, count) into the index, growing the table so
// that it stays at most half full.
StatusCode StepIndexCatchUp(StepMatchArray &steps) {
    if (steps.indexed > steps.count) ForgetStepIndex(steps);  // the array was cut back
    if (steps.indexed == steps.count && steps.indexCapacity != 0) return KT_OK;
    if (steps.count * 2 >= steps.indexCapacity) {
        uint64_t capacity = steps.indexCapacity != 0 ? steps.indexCapacity : 64;
        while (steps.count * 2 >= capacity) capacity *= 2;
        const StatusCode status = StepIndexBuild(steps, capacity);
        if (status != KT_OK) return status;
    }
    for (; steps.indexed < steps.count; ++steps.indexed) {
        uint64_t *slot = StepIndexSlot(steps, steps.entries[steps.indexed].position & ~kTreeScoreMarkBit);
        if (*slot == 0) *slot = steps.indexed + 1;
    }
    return KT_OK;
}

}  // namespace

StatusCode FindScoredPosition(EngineInstance *instance, uint32_t *found, uint64_t position, uint32_t copy) {
    *found = 0;
    // The marking bit is no part of a position: entries are stored without it.
    position &= ~kTreeScoreMarkBit;
    StepMatchArray &steps = instance->steps;
    if (steps.count == 0) return KT_OK;
    StatusCode status = StepIndexCatchUp(steps);
    if (status != KT_OK) return status;
    const uint64_t first = *StepIndexSlot(steps, position);
    if (first == 0) return KT_OK;
    *found = 1;
    if (copy == 0) return KT_OK;
    status = ReserveStepMatches(instance);
    if (status != KT_OK) return status;
    const StepMatch &from = steps.entries[first - 1];  // after the array may have moved
    StepMatch &to = steps.entries[steps.count];
    std::memcpy(to.map, from.map, uint64_t{instance->settings.maxMapEntries} * sizeof(MapEntry));
    to.position = from.position;
    to.mapCount = from.mapCount;
    to.objectCode = from.objectCode;
    to.score = from.score;
    to.rejected = from.rejected;
    to.ambiguity = from.ambiguity;
    to.leaf = from.leaf;
    to.callerMark = 0;  // no caller's mark: not the value of an earlier search
    to.scanned = 0;     // the copy is scanned on its own
    ++steps.count;
    return KT_OK;
}

StatusCode InsideScannedStep(EngineInstance *instance, const LLD *lld, uint32_t *covered) {
    *covered = 0;
    StepMatchArray &steps = instance->steps;
    if (lld == nullptr || steps.count == 0) return KT_OK;
    const StatusCode status = StepIndexCatchUp(steps);
    if (status != KT_OK) return status;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr || !TreeScoreStreetLike(object->wObjectCode)) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level == nullptr) continue;
            const uint64_t first = *StepIndexSlot(steps, level->dwPos & ~kTreeScoreMarkBit);
            if (first != 0 && steps.entries[first - 1].scanned != 0) {
                *covered = 1;
                return KT_OK;
            }
        }
    }
    return KT_OK;
}

StatusCode ScorePointsInTree(EngineInstance *instance, uint64_t position, int32_t stepObject, uint64_t objectMask,
                             uint32_t copy, int32_t callerMark) {
    const bool tracing = ScoreTracing(instance);
    if (tracing) EngineTrace(instance, kScoreTraceBit, "\nScoring points in tree: %lu\n", TreeScoreLow31(position));
    void *store = instance->sources.store;
    uint32_t code = 0;
    StatusCode status = PositionLLData(store, &code, position);
    uint64_t current = position & ~kTreeScoreMarkBit;
    if (status == KT_OK && instance->settings.country == kCountryUsa) {
        status = TreeScoreClimbToStreet(instance, &current, &code);
    }
    if (status == KT_ERR_LL2_NO_OBJECT) return KT_OK;
    if (status != KT_OK) return status;

    uint32_t found = 0;
    status = FindScoredPosition(instance, &found, current, copy);
    if (status != KT_OK) return status;
    if (found != 0) {
        if (tracing) EngineTrace(instance, kScoreTraceBit, "Already scored %lu\n\n", TreeScoreLow31(current));
        return KT_OK;
    }

    LLD *read = nullptr;
    status = GlueReadLLData(store, &read, 0);
    if (status != KT_OK) return status;
    LLD *candidate = nullptr;
    status = CopyKeptLLData(instance, read, &candidate);
    if (status != KT_OK) return status;
    uint32_t leaf = 0;
    status = CheckAtLeaf(store, &leaf);
    if (status == KT_OK) {
        if (!TreeScoreScanTree(instance) || HasObjectOf(candidate, kObjectMaskStreetLike) != 0) {
            status = ScoreStepPosition(instance, current, candidate, stepObject, objectMask,
                                       static_cast<int32_t>(leaf), callerMark);
        } else if (TreeScoreFirstCode(candidate) != kTreeScorePlace) {
            EngineTrace(instance, 0x2, "\n[Scanning tree for possible matches]\n");
            status = ScanTree(instance, current, stepObject, objectMask, callerMark);
        }
    }
    GiveBackLLData(instance, &candidate);
    return status;
}

StatusCode ScanTree(EngineInstance *instance, uint64_t position, int32_t stepObject, uint64_t objectMask,
                    int32_t callerMark) {
    void *store = instance->sources.store;
    uint64_t child = 0;
    uint32_t code = 0;
    StatusCode status = GlueMoveLLD(store, kMoveDown, &child, &code);
    if (status == KT_ERR_LL2_NO_OBJECT) return KT_OK;
    while (status == KT_OK) {
        if (TreeScoreStreetLike(code) || code == kTreeScoreRange) {
            EngineTrace(instance, 0x1, "\nScanned position: %lu\n", TreeScoreLow31(position));
            status = TreeScoreCurrent(instance, child, stepObject, objectMask, callerMark);
        } else {
            status = ScanTree(instance, child, stepObject, objectMask, callerMark);
        }
        if (status == KT_OK) status = GlueMoveLLD(store, kMoveNext, &child, &code);
    }
    if (status != KT_ERR_LL2_NO_OBJECT) return status;
    uint64_t parent = 0;
    return GlueMoveLLD(store, kMoveUp, &parent, &code);
}

StatusCode ScoreParentInTree(EngineInstance *instance, uint64_t position, int32_t stepObject, uint64_t objectMask,
                             uint32_t streetOnly) {
    void *store = instance->sources.store;
    uint32_t code = 0;
    StatusCode status = PositionLLData(store, &code, position);
    uint64_t current = position & ~kTreeScoreMarkBit;
    while (status == KT_OK && code != kTreeScoreStreet && (streetOnly != 0 || !TreeScoreStreetLike(code))) {
        status = GlueMoveLLD(store, kMoveUp, &current, &code);
    }
    if (status == KT_ERR_LL2_NO_OBJECT) return KT_OK;
    if (status != KT_OK) return status;

    uint32_t found = 0;
    status = FindScoredPosition(instance, &found, current, 0);
    if (status != KT_OK || found != 0) return status;
    LLD *lld = nullptr;
    status = GlueReadLLData(store, &lld, 0);
    if (status != KT_OK) return status;
    EngineTrace(instance, 0x1, "\nParent position: %lu\n", TreeScoreLow31(current));
    return ScoreStepPosition(instance, current, lld, stepObject, objectMask, 0, 0);
}

StatusCode RescoreStepPositions(EngineInstance *instance, uint64_t count, const uint64_t *positions,
                                int32_t stepObject, uint64_t objectMask, uint32_t copy) {
    // The item comparisons are made afresh for the rescoring.
    if (instance->compare.scoreRetention != nullptr) KTListReset(instance->compare.scoreRetention);
    StatusCode status = KT_OK;
    for (uint64_t i = 0; i < count && status == KT_OK; ++i) {
        uint32_t code = 0;
        status = PositionLLData(instance->sources.store, &code, positions[i]);
        if (status != KT_OK) break;
        uint32_t found = 0;
        status = FindScoredPosition(instance, &found, positions[i], copy);
        if (status == KT_OK && found == 0) {
            status = TreeScoreCurrent(instance, positions[i] & ~kTreeScoreMarkBit, stepObject, objectMask, 0);
        }
    }
    return status;
}

}  // namespace kt::engine
