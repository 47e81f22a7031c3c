// The match matrix: its arrays, the object order and the call's outline.
#include "verify/engine/matrix/engine_matrix.h"

#include <algorithm>
#include <cstring>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_engine.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matrix/engine_compare_memo.h"
#include "verify/engine/matrix/engine_matrix_build.h"
#include "verify/engine/settings/engine_settings_compare.h"

namespace kt::engine {

namespace {

// Grows a kernel block of elementSize entries from oldCount to newCount,
// zeroing the new space; false (block unchanged) on failure.
template <typename T>
bool MatrixGrow(T *&block, uint64_t oldCount, uint64_t newCount) {
    // The caller's pointer changes only after the reallocation has succeeded, so a failure leaves
    // the old block in use with its old capacity.
    void *grown = _ReAllocFixed(block, 0, newCount * sizeof(T));
    if (grown == nullptr) return false;
    block = static_cast<T *>(grown);
    // Only the added tail is cleared and existing entries keep their contents. newCount must not
    // be below oldCount, or the unsigned difference wraps; every caller returns early when the
    // capacity already suffices.
    std::memset(static_cast<void *>(block + oldCount), 0, (newCount - oldCount) * sizeof(T));
    return true;
}

// Grows the tracing array to 32 entries per item, and at least one per cell.
StatusCode MatrixReserveTracing(EngineInstance *instance, uint64_t items, uint64_t tokens) {
    // With 40 items and 10 tokens the floor of 32 per item wins (1280 against 400); with 50 tokens
    // the cell count wins (2000 against 1280). One entry per cell is the least allowed, because
    // FinishMatrix indexes this array by cell.
    uint64_t wanted = std::max(items * kScoreTracingPerItem, items * tokens);
    if (instance->matrix.scoreTracingCapacity >= wanted) return 0;
    if (!MatrixGrow(instance->matrix.scoreTracing, instance->matrix.scoreTracingCapacity, wanted))
        return _ErrorSignal(-1001, "VOV: Unable to allocate score tracing array", 1);
    // Set only after the growth, since the failure path of BuildMatchMatrix clears this many
    // entries.
    instance->matrix.scoreTracingCapacity = wanted;
    return 0;
}

}  // namespace

// Growth may move the array, so a DataItem pointer or reference taken before this call must be
// fetched again afterwards. From capacity 0, a request for 17 items ends at 32.
StatusCode ReserveDataItems(EngineInstance *instance, uint64_t count) {
    uint64_t capacity = instance->matrix.scoreItemCapacity;
    if (capacity >= count) return 0;
    while (capacity < count) capacity += kScoreItemStep;
    if (!MatrixGrow(instance->matrix.scoreItems, instance->matrix.scoreItemCapacity, capacity))
        return _ErrorSignal(-1001, "Unable to reallocate score array", 1);
    instance->matrix.scoreItemCapacity = capacity;
    return 0;
}

StatusCode ReserveMatrix(EngineInstance *instance, uint64_t cells) {
    // The capacity is kept as an int32_t, so a larger cell count is refused before anything is
    // allocated.
    if (cells > static_cast<uint64_t>(INT32_MAX)) return _ErrorSignal(-1001, "Failed to allocate match matrix", 1);
    uint64_t old = instance->matrix.capacity > 0 ? static_cast<uint64_t>(instance->matrix.capacity) : 0;
    if (cells <= old) return 0;
    if (!MatrixGrow(instance->matrix.cells, old, cells)) return _ErrorSignal(-1001, "Failed to allocate match matrix", 1);
    // The capacity is recorded once both arrays hold it, so a failed order
    // growth leaves the old capacity valid for both.
    if (!MatrixGrow(instance->matrix.order, old, cells)) return _ErrorSignal(-1001, "Failed to allocate matrix order", 1);
    instance->matrix.capacity = static_cast<int32_t>(cells);
    return 0;
}

// A selection by swapping: the slots before front are settled, and each match is exchanged with
// the object at front. With the order {3, 1} and objects 1, 2, 3, the first round gives 3, 2, 1
// and the second 3, 1, 2. Several objects of one code all move forward, but objects outside the
// list may change their relative order.
void OrderObjects(const EngineInstance *instance, LLD *lld) {
    if (lld == nullptr || lld->pptObj == nullptr) return;
    const EngineScoringSettings &scoring = instance->scoring;
    uint32_t front = 0;
    for (uint32_t k = 0; k < scoring.scoreObjectOrderCount && scoring.scoreObjectOrder != nullptr; ++k) {
        for (uint32_t i = front; i < lld->wObjCount; ++i) {
            if (lld->pptObj[i] == nullptr || lld->pptObj[i]->wObjectCode != scoring.scoreObjectOrder[k]) continue;
            std::swap(lld->pptObj[i], lld->pptObj[front]);
            ++front;
        }
    }
}

// The scan stops at the first fit, so an earlier entry with instance 0xffff wins over a later one
// that names the exact instance. Level and tag have no wildcard here. *position is left untouched
// when nothing fits.
uint32_t FindOrderPosition(const EngineInstance *instance, uint32_t objectCode, uint32_t level, uint32_t tag,
                           uint32_t instanceNumber, uint32_t *position) {
    const EngineSettings &settings = instance->settings;
    for (uint32_t i = 0; i < settings.itemOrderCount && settings.itemOrder != nullptr; ++i) {
        const ItemOrderRecord &entry = settings.itemOrder[i];
        if (entry.objectCode != objectCode || entry.level != level || entry.tag != tag) continue;
        if (entry.instance != 0xffff && entry.instance != instanceNumber) continue;
        *position = i;
        return 1;
    }
    return 0;
}

// The two codes differ only for range items, whose holder code is 1 while their own code is the
// range node's type.
OLT MatrixItemElement(const DataItem &item, bool holder) {
    return OLT{holder ? item.holderObjectCode : item.objectCode, item.levelNumber, item.tagNumber};
}

bool MatrixElementListed(const ElementArray &array, const OLT &element) {
    if (array.count == 0 || array.items == nullptr) return false;
    // The mask only rules elements out: codes 2 and 66 share bit 2, so a set bit still needs the
    // scan below. A mask of 0 means no filter, not an empty array.
    if (array.mask != 0 && ((array.mask >> (element.wObjectCode % 64)) & 1) == 0) return false;
    for (uint32_t i = 0; i < array.count; ++i) {
        const OLT &e = array.items[i];
        if (e.wObjectCode != element.wObjectCode) continue;
        // 0xffff is a wildcard only in the array's entry; in the element asked for it is an
        // ordinary value.
        if ((e.wLevel == 0xffff || e.wLevel == element.wLevel) && (e.wTag == 0xffff || e.wTag == element.wTag))
            return true;
    }
    return false;
}

uint8_t *MatrixBlockByte(uint8_t *block, uint32_t objectCode, uint32_t level, uint32_t tag, uint32_t instance) {
    // Level, tag and instance are checked one by one, because a value too large would otherwise
    // land on another element's byte. The ObjectCode is the leading factor, so the final index
    // check bounds it.
    if (block == nullptr || level >= 4 || tag >= 13 || instance >= kMatrixBlockInstances) return nullptr;
    // ObjectCode 3, level 1, tag 2, instance 0 gives ((3 x 4 + 1) x 13 + 2) x 5 = 855; ObjectCode
    // 12 starts at 3120, just past the end.
    uint64_t index = ((static_cast<uint64_t>(objectCode) * 4 + level) * 13 + tag) * kMatrixBlockInstances + instance;
    return index < kMatrixBlockSize ? block + index : nullptr;
}

// The element is read from the cell itself, so the cell must already have been stamped by
// MatrixCompare.
bool MatrixCellReaches(const EngineInstance *instance, const MatrixCell &cell, uint32_t useMinimum) {
    return CheckThresholdScore(instance, cell.objectCode, cell.level, cell.tag, cell.instance, cell.score,
                               useMinimum) != 0;
}

StatusCode BuildMatchMatrix(EngineInstance *instance, LLD *lld, EngineToken *tokens, uint64_t tokenCount,
                            uint8_t *standardBlock, uint64_t *itemCount, uint64_t *orderCount,
                            uint32_t *ambiguousRange, uint32_t *premiseMismatches, uint32_t atStreet,
                            uint32_t partialKind) {
    *itemCount = 0;
    *orderCount = 0;
    if (instance->matrix.conflictArray == nullptr) {
        // Kept by the instance: no allocation per candidate once made.
        void *block = _AllocFixed(KT_ALLOC_ZERO, kConflictArrayEntries * sizeof(ConflictEntry));
        if (block == nullptr) return _ErrorSignal(-1001, "VOV: Conflict array", 1);
        instance->matrix.conflictArray = static_cast<ConflictEntry *>(block);
    }
    // The call's state (with its score stack) lives on the stack: nothing is
    // allocated per candidate.
    // The tokens stay as they are while the matrix is built: each one's
    // print for the comparison memo is made once.
    const CompareMemoTokenScope tokenScope(InstanceCompareMemo(instance), *instance);
    MatrixBuild state;
    MatrixBuild *build = &state;
    build->instance = instance;
    build->lld = lld;
    build->tokens = tokens;
    // A null token array counts as no tokens, so none of the loops here touches it.
    build->tokenCount = tokens != nullptr ? tokenCount : 0;
    build->standardBlock = standardBlock;
    build->ambiguousRange = ambiguousRange;
    build->atStreet = atStreet;
    build->partialKind = partialKind;
    build->frx = instance->settings.country == kCountryFrx;
    // FinishMatrix sets a mask only for tokens that match in full, so masks from an earlier
    // candidate have to go first.
    for (uint64_t t = 0; t < build->tokenCount; ++t) tokens[t].searchObjectMask = 0;
    instance->matrix.displacementCount = 0;
    instance->matrix.duplicateSwapCount = 0;
    instance->matrix.scoreItemCount = 0;
    instance->matrix.tokenCount = build->tokenCount;
    // Must come before BuildMatrixItems, which creates the items in object order; that order
    // decides the row of each item in the matrix.
    OrderObjects(instance, lld);

    StatusCode status = BuildMatrixItems(*build);
    *itemCount = build->itemCount;
    // Recorded before the status is looked at, so the count also covers the items made before a
    // failure.
    instance->matrix.scoreItemCount = build->itemCount;
    // Cells lie row by row, one row per item: item x tokenCount + token. They are not cleared
    // here; FinishMatrix trusts a cell only where its tracing entry is nonzero.
    uint64_t cells = build->itemCount * build->tokenCount;
    if (status == 0 && static_cast<uint64_t>(std::max(instance->matrix.capacity, 0)) < cells)
        status = ReserveMatrix(instance, cells);
    if (status == 0) status = MatrixReserveTracing(instance, build->itemCount, build->tokenCount);
    for (uint64_t k = 0; status == 0 && k < build->tokenCount; ++k) {
        // tokenScore 1 takes the tokens from first to last, other values from last to first: with
        // four tokens 3, 2, 1, 0. FinishMatrix walks each row in the same direction.
        uint64_t token = instance->settings.tokenScore == 1 ? k : build->tokenCount - 1 - k;
        status = ScoreMatrixToken(*build, token);
    }
    // The repairs work on the result of all token passes, and FinishMatrix must follow them
    // because it consumes the tracing entries.
    if (status == 0) status = DisplacementPass(*build);
    if (status == 0) status = DuplicateSwapPass(*build);
    if (status == 0 && build->frx) SplitFrenchPremise(*build);
    if (status == 0) {
        // On success FinishMatrix zeroes the tracing entries as it reads them, so only the failure
        // branch has to clear the array as a whole.
        FinishMatrix(*build, orderCount, premiseMismatches);
    } else if (instance->matrix.scoreTracing != nullptr) {
        // The tracing array is all zero between candidates.
        std::memset(instance->matrix.scoreTracing, 0, instance->matrix.scoreTracingCapacity * sizeof(int32_t));
    }
    return status;
}

}  // namespace kt::engine
