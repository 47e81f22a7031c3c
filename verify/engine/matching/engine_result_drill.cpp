// The walk through only children below a street candidate, the scoring of
// one leaf and the visited lists of the result scan.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"
#include "kt_vireon_glue.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_country_result_hooks.h"
#include "verify/engine/matching/engine_result_scan.h"
#include "verify/engine/matching/engine_result_seams.h"
#include "verify/engine/engine_store.h"
#include "verify/engine/scoring/engine_tree_score.h"

namespace kt::engine {
namespace {

constexpr uint32_t kDrillPostcodeStep = KT_OBJ_POSTCODE;

// Grows both arrays of the list, doubling them (from kVisitedGrowth
// entries) so that a search visiting n positions copies them O(n) times in
// all; the list is unchanged on failure.
StatusCode DrillGrowVisited(VisitedList *list) {
    const uint64_t capacity = list->capacity + std::max<uint64_t>(kVisitedGrowth, list->capacity);
    auto *positions = static_cast<uint64_t *>(_AllocFixed(0, capacity * sizeof(uint64_t)));
    if (positions == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Data point visited reallocation", 1);
    auto *ambiguity = static_cast<int32_t *>(_AllocFixed(0, capacity * sizeof(int32_t)));
    if (ambiguity == nullptr) {
        KTFreeFixed(positions);
        return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Data point street ambiguity reallocation", 1);
    }
    if (list->count != 0) {
        std::memcpy(positions, list->positions, list->count * sizeof(uint64_t));
        std::memcpy(ambiguity, list->ambiguity, list->count * sizeof(int32_t));
    }
    KTFreeFixed(list->positions);
    KTFreeFixed(list->ambiguity);
    list->positions = positions;
    list->ambiguity = ambiguity;
    list->capacity = capacity;
    return KT_OK;
}

// Lists up to this many entries are searched from the start; longer ones
// through their index.
constexpr uint64_t kVisitedLinearMost = 16;

uint64_t VisitedHash(uint64_t position) {
    position *= 0x9E3779B97F4A7C15ull;  // Fibonacci hashing spreads neighbouring positions
    return position ^ (position >> 29);
}

// The slot that holds the entry of position, or the empty slot where it
// would go.
uint64_t *VisitedSlot(const VisitedList &list, uint64_t position) {
    const uint64_t mask = list.indexCapacity - 1;
    for (uint64_t at = VisitedHash(position) & mask;; at = (at + 1) & mask) {
        uint64_t *slot = &list.index[at];
        if (*slot == 0 || list.positions[*slot - 1] == position) return slot;
    }
}

// Brings entries [indexed, count) into the index, growing the table so
// that it stays at most half full.
StatusCode VisitedCatchUp(VisitedList *list) {
    if (list->indexed > list->count) ForgetVisitedIndex(list);  // the list was cut back
    if (list->count * 2 >= list->indexCapacity) {
        uint64_t capacity = list->indexCapacity != 0 ? list->indexCapacity : 64;
        while (list->count * 2 >= capacity) capacity *= 2;
        auto *slots = static_cast<uint64_t *>(_AllocFixed(KT_ALLOC_ZERO, capacity * sizeof(uint64_t)));
        if (slots == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Data point visited index allocation", 1);
        KTFreeFixed(list->index);
        list->index = slots;
        list->indexCapacity = capacity;
        list->indexed = 0;
    }
    for (; list->indexed < list->count; ++list->indexed) {
        uint64_t *slot = VisitedSlot(*list, list->positions[list->indexed]);
        if (*slot == 0) *slot = list->indexed + 1;
    }
    return KT_OK;
}

// Whether the list holds the position: short lists are searched in order,
// longer ones through the index. 0 or -1001 (no room for the index).
StatusCode VisitedHolds(VisitedList *list, uint64_t position, bool *holds) {
    *holds = false;
    if (list->count <= kVisitedLinearMost) {
        // Indexing starts above kVisitedLinearMost entries, and every entry
        // is added after a check: an index held here is that of entries
        // since emptied (the list was set to 0 entries).
        if (list->indexed != 0) ForgetVisitedIndex(list);
        for (uint64_t i = 0; i < list->count; ++i) {
            if (list->positions[i] == position) {
                *holds = true;
                return KT_OK;
            }
        }
        return KT_OK;
    }
    const StatusCode status = VisitedCatchUp(list);
    if (status != KT_OK) return status;
    *holds = *VisitedSlot(*list, position) != 0;
    return KT_OK;
}

// Moves back to the position after a scoring, which may move the store.
StatusCode DrillReturnTo(void *store, uint64_t position) { return PositionLLData(store, nullptr, position); }

}  // namespace

VisitedList *DefaultVisitedList(EngineInstance *instance) {
    const bool postcodeStep = instance->scan.context.stepObject == static_cast<int32_t>(kDrillPostcodeStep);
    return postcodeStep && instance->settings.sieveScoreGeneric == 0 ? &instance->scan.visited[0]
                                                                     : &instance->scan.visited[1];
}

StatusCode VisitDataPoint(EngineInstance *instance, VisitedList *list, uint64_t position, int32_t streetAmbiguity,
                          uint32_t *visited) {
    *visited = 0;
    bool holds = false;
    StatusCode status = VisitedHolds(list, position, &holds);
    if (status != KT_OK) return status;
    if (holds) {
        *visited = 1;
        return KT_OK;
    }
    if (list->count >= list->capacity) {
        status = DrillGrowVisited(list);
        if (status != KT_OK) return status;
    }
    list->positions[list->count] = position;
    list->ambiguity[list->count] = streetAmbiguity;
    ++list->count;
    if (list->count % kVisitedProgressStep != 0) return KT_OK;
    char text[48];
    std::snprintf(text, sizeof text, "Drilling (level %ld)", static_cast<long>(list->count));
    return ReportProgress(instance, text, KT_VRG_MSG_PROGRESS);
}

StatusCode ScoreLeaf(EngineInstance *instance, uint64_t position, int32_t streetAmbiguity, uint32_t didMarking) {
    void *store = instance->sources.store;
    uint32_t objectCode = 0;
    StatusCode status = PositionLLData(store, &objectCode, position);
    if (status != KT_OK) return status;
    LLD *lld = nullptr;
    const bool merged = instance->additionalSets[0] != '\0' || instance->settings.suppressionCount != 0;
    status = merged ? GlueReadMergedLLData(store, &lld, 0) : GlueReadLLData(store, &lld, 0);
    if (status != KT_OK) return status;
    if (instance->settings.country == kCountryAus && didMarking != 0) {
        uint32_t flags = 0;
        status = AusAddDIDPosition(instance, lld, 1ull << (objectCode & 63u), position, &flags);
        if (status != KT_OK || (flags & kAusDidBelow) != 0) return status;
    }
    SuppressionResult *suppression =
        instance->settings.suppressionCount != 0 ? ChooseSuppression(instance, lld) : nullptr;
    VisitedList *list = suppression != nullptr ? &suppression->visited : DefaultVisitedList(instance);
    uint32_t visited = 0;
    status = VisitDataPoint(instance, list, position, streetAmbiguity, &visited);
    if (status != KT_OK || visited != 0) return status;
    LLD *copy = nullptr;
    status = CopyLLData(lld, &copy);  // a failed copy may leave a part to free
    ScanContext &context = instance->scan.context;
    if (status == KT_OK) status = ScoreResult(instance, context.map, &context.mapCount, context.stepObject,
                                              reinterpret_cast<uint32_t *>(&context.stepValue), copy, position, 0, 0);
    KTLL2_DestroyData(&copy);
    return status;
}

StatusCode DrillForResults(EngineInstance *instance, uint64_t position, int32_t streetAmbiguity,
                           uint32_t nullsWanted) {
    void *store = instance->sources.store;
    StatusCode status = PositionLLData(store, nullptr, position);
    if (status != KT_OK) return status;
    uint64_t at = 0;
    uint32_t code = 0;
    status = GlueMoveLLD(store, kMoveDown, &at, &code);
    if (status == KT_ERR_LL2_NO_OBJECT) return ScoreLeaf(instance, position, streetAmbiguity, 0);
    if (status != KT_OK || code == KT_OBJ_PERSON) return KT_OK;

    bool firstPass = true;
    bool nulls = nullsWanted != 0;
    status = KT_OK;
    while (status == KT_OK && instance->scan.stop == 0 && (firstPass || nulls)) {
        if (nulls && code == KT_OBJ_NULL) {
            nulls = false;
            status = ScoreLeaf(instance, at, streetAmbiguity, 1);
            if (status == KT_OK) status = DrillReturnTo(store, at);
            if (status != KT_OK || !firstPass) break;
        }
        status = GlueMoveLLD(store, kMoveNext, &at, &code);
        if (status == KT_OK) {
            firstPass = false;
            continue;
        }
        if (status != KT_ERR_LL2_NO_OBJECT) break;
        nulls = false;
        if (!firstPass) break;
        // The node has no further sibling: the chain goes on below it.
        status = GlueMoveLLD(store, kMoveDown, &at, &code);
        if (status == KT_OK && code != KT_OBJ_PERSON) continue;
        if (status == KT_OK) status = GlueMoveLLD(store, kMoveUp, &at, &code);
        if (status != KT_OK && status != KT_ERR_LL2_NO_OBJECT) break;
        status = GlueMoveLLD(store, kMoveNext, &at, &code);
        if (status == KT_ERR_LL2_NO_OBJECT) {
            status = ScoreLeaf(instance, at, streetAmbiguity, code == KT_OBJ_NULL ? 1u : 0u);
            firstPass = false;
        } else if (status == KT_OK) {
            firstPass = false;
        }
    }
    return status == KT_ERR_LL2_NO_OBJECT ? KT_OK : status;
}

}  // namespace kt::engine
