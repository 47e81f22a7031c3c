// Life cycle of the match record: blanking, resetting, copying, storing its
// maps, and the release of the instance's match state.
#include <algorithm>
#include <cstring>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_engine.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matching/engine_match.h"

namespace kt::engine {
namespace {

// Frees the five blocks a record owns and nulls their pointers, so no stale address stays behind.
// Counts and capacities keep their old values, so the record must be blanked or overwritten before
// they are read again.
void RecordsFreeOwned(MatchRecord *record) {
    if (record->lld != nullptr) KTLL2_DestroyData(&record->lld);
    KTFreeFixed(record->map);
    KTFreeFixed(record->secondMap);
    record->lld = nullptr;
    record->map = nullptr;
    record->secondMap = nullptr;
    KTFreeFixed(record->frx.retainItems);
    KTFreeFixed(record->frx.incorrectElements);
    record->frx.retainItems = nullptr;
    record->frx.incorrectElements = nullptr;
}

}  // namespace

void BlankMatch(MatchRecord *record) {
    if (record == nullptr) return;
    // Overwrites the pointers without freeing their blocks, so a record that owns any has to go
    // through ResetMatch instead.
    std::memset(static_cast<void *>(record), 0, sizeof *record);
    record->confidenceCeiling = kNoConfidenceCeiling;
}

void ResetMatch(MatchRecord *record) {
    if (record == nullptr) return;
    RecordsFreeOwned(record);
    BlankMatch(record);
}

void FreeMatchOwned(MatchRecord *record) {
    if (record != nullptr) RecordsFreeOwned(record);
}

// Copies in three parts: the bytes before suffixes, the suffix entries, then the bytes from map to
// the end. This leans on the member order of MatchRecord: a new member placed between suffixes and
// map would not be copied. With share set both records hold the same pointers, so only one of them
// may free the blocks.
void CopyVOVMatch(MatchRecord *destination, const MatchRecord *source, uint32_t freeFirst, uint32_t share) {
    if (destination == nullptr || source == nullptr || destination == source) return;
    // With freeFirst zero the old pointers are just overwritten, so the destination must own
    // nothing. With it set, the two records must not already share blocks, or the source's would
    // be freed too.
    if (freeFirst != 0) RecordsFreeOwned(destination);
    std::memcpy(static_cast<void *>(destination), source, offsetof(MatchRecord, suffixes));
    // Keeps the copy inside the array whatever count the source carries; entries past it are
    // zeroed, so none survive from the old contents.
    const uint32_t suffixes = std::min(source->suffixCount, kMatchSuffixEntries);
    destination->suffixCount = suffixes;
    std::memset(static_cast<void *>(destination->suffixes), 0, sizeof destination->suffixes);
    std::copy_n(source->suffixes, suffixes, destination->suffixes);
    std::memcpy(reinterpret_cast<char *>(destination) + offsetof(MatchRecord, map),
                reinterpret_cast<const char *>(source) + offsetof(MatchRecord, map),
                sizeof(MatchRecord) - offsetof(MatchRecord, map));
    if (share == 0) {
        // Without sharing the copy owns nothing of the source's: both maps
        // and the LLD stay with it.
        destination->lld = nullptr;
        destination->map = nullptr;
        // The count falls to zero with the pointer, so no reader walks a missing array; StoreMap
        // allocates a new one on finding the null.
        destination->mapCount = 0;
        destination->mapTranslated = 0;
        destination->secondMap = nullptr;
        destination->secondMapCount = 0;
        destination->frx.retainItems = nullptr;
        destination->frx.retainCount = 0;
        destination->frx.retainCapacity = 0;
        destination->frx.incorrectElements = nullptr;
        destination->frx.incorrectCount = 0;
        destination->frx.incorrectCapacity = 0;
    }
}

StatusCode StoreMap(EngineInstance *instance, MatchRecord *record, uint32_t count, const MapEntry *entries,
                    uint32_t secondMap) {
    if (instance == nullptr || record == nullptr || (count != 0 && entries == nullptr))
        return _ErrorSignal(KT_ERR_VOV_INVALID_VALUE, "VOV: Invalid map", 1);
    const uint32_t capacity = secondMap != 0 ? kSecondMapEntries : instance->settings.maxMapEntries;
    if (count > capacity) return _ErrorSignal(KT_ERR_VOV_INVALID_VALUE, "VOV: Map larger than its capacity", 1);
    MapEntry *&array = secondMap != 0 ? record->secondMap : record->map;
    uint32_t &stored = secondMap != 0 ? record->secondMapCount : record->mapCount;
    // Allocated once at full capacity, so after a first store of 3 entries a later one of 10
    // reuses the array. Raising maxMapEntries afterwards does not enlarge an array already held.
    if (array == nullptr && count != 0) {
        auto *fresh = static_cast<MapEntry *>(_AllocFixed(KT_ALLOC_ZERO, uint64_t{capacity} * sizeof(MapEntry)));
        if (fresh == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Unable to allocate map", 1);
        array = fresh;
    }
    // The entries may lie in the record's own array, so the copy has to allow overlap.
    if (count != 0) std::memmove(array, entries, uint64_t{count} * sizeof(MapEntry));
    stored = count;
    // Fresh entries hold positions of the working text.
    if (secondMap == 0) record->mapTranslated = 0;
    return KT_OK;
}

// Takes the greatest dwPos among the levels that some entry names by object code and level number.
// Zero also stands for no mapped level.
uint64_t HighestMap(const LLD *lld, const MapEntry *entries, uint32_t count) {
    if (lld == nullptr || lld->pptObj == nullptr || entries == nullptr) return 0;
    uint64_t highest = 0;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->pptLevel == nullptr) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level == nullptr) continue;
            const bool mapped = std::any_of(entries, entries + count, [&](const MapEntry &entry) {
                return entry.objectCode == object->wObjectCode && entry.level == level->wLevelNum;
            });
            if (mapped) highest = std::max(highest, level->dwPos);
        }
    }
    return highest;
}

void ReleaseMatchState(EngineInstance *instance) {
    if (instance == nullptr) return;
    EngineMatches &matches = instance->matches;
    ResetMatch(&matches.best);
    ResetMatch(&matches.frxBestWithSuffix);
    ResetMatch(&matches.frxBestWithoutSuffix);
    if (matches.list != nullptr) {
        for (uint32_t i = 0; i < std::min(matches.count, matches.capacity); ++i) ResetMatch(&matches.list[i]);
        KTFreeFixed(matches.list);
    }
    matches = EngineMatches{};
    StepMatchArray &steps = instance->steps;
    if (steps.entries != nullptr) {
        // Runs to capacity, not count, so a map kept in a slot past the current count is freed
        // too.
        for (uint64_t i = 0; i < steps.capacity; ++i) KTFreeFixed(steps.entries[i].map);
        KTFreeFixed(steps.entries);
    }
    // Comes before the assignment below, which would drop whatever index steps still refers to.
    ReleaseStepIndex(steps);
    steps = StepMatchArray{};
    ReleaseScanState(&instance->scan);
    MatrixWork &matrix = instance->matrix;
    KTFreeFixed(matrix.scoreItems);
    KTFreeFixed(matrix.cells);
    KTFreeFixed(matrix.order);
    KTFreeFixed(matrix.scoreTracing);
    KTFreeFixed(matrix.conflictArray);
    KTFreeFixed(matrix.stageDontScore.items);
    std::memset(static_cast<void *>(&matrix), 0, sizeof matrix);
}

}  // namespace kt::engine
