// The place information of the tokens saved after the exact stage and given
// back to the tolerant stage: each token's flags and deep copies of the data
// groups its place lookup found, with the first selected group chosen again.
#include <cstring>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/stages/engine_place_lookup.h"
#include "verify/engine/rules/aus/rules_aus_search_state.h"

namespace kt::engine {
namespace {

// Keeps one deep copy of the place lookup of the address tokens and puts it back later, both ways
// through the same copy routine. The copy routine frees nothing in its destination, so the save
// first clears the records it kept and the restore clears a token's record just before filling it.
// The save publishes its record count as the last step, and the restore trusts only that count.
// Between searches the backup keeps its record array, which grows but does not shrink here.
constexpr uint64_t kPlaceBackupMaxEntries = UINT64_MAX / (2 * sizeof(uint64_t));
// The same texts for the backup and the restore: a group array, a group's entries.
constexpr const char *kPlaceBackupArrayFailure = "VOV: AUS place data info exact restore";
constexpr const char *kPlaceBackupEntriesFailure = "VOV : AUS place data info offsets exact restore";

// A kernel copy of count records of T, or nullptr (also for count 0).
template <typename T>
T *PlaceBackupDuplicate(const T *from, uint64_t count) {
    // Dividing the limit keeps the check itself from overflowing: for 8-byte records a count above
    // 2^61 - 1 is refused before the product could wrap to a small block.
    if (from == nullptr || count == 0 || count > UINT64_MAX / sizeof(T)) return nullptr;
    auto *copy = static_cast<T *>(_AllocFixed(0, count * sizeof(T)));
    if (copy != nullptr) std::memcpy(copy, from, count * sizeof(T));
    return copy;
}

// Deep-copies from into to (to must be empty). On failure to holds what was
// copied so far, consistently counted, and -1001 is signalled.
StatusCode PlaceBackupCopy(const PlaceLookupInfo &from, PlaceLookupInfo *to, const char *arrayDetail,
                           const char *entriesDetail) {
    to->flags = from.flags;
    if (from.groups != nullptr && from.groupCount != 0) {
        to->groups = static_cast<PlaceLookupGroup *>(
            _AllocFixed(KT_ALLOC_ZERO, uint64_t{from.groupCount} * sizeof(PlaceLookupGroup)));
        if (to->groups == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, arrayDetail, 1);
        for (uint32_t g = 0; g < from.groupCount; ++g) {
            PlaceLookupGroup group = from.groups[g];
            // The struct copy also brought the source's pointer; dropping it keeps two records
            // from owning the same block.
            group.positions = nullptr;
            if (from.groups[g].positions != nullptr && group.count != 0) {
                group.positions = PlaceBackupDuplicate(from.groups[g].positions, group.count);
                if (group.positions == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, entriesDetail, 1);
            } else {
                // A group without positions must not claim any, so its count goes to 0 along with
                // the null pointer.
                group.count = 0;
            }
            // Counted only once its positions are copied, so after a failure groupCount covers
            // complete groups and nothing else.
            to->groups[to->groupCount++] = group;
        }
    }
    if (from.dataGroups != nullptr && from.dataGroupCount != 0) {
        to->dataGroups = static_cast<MVSPlaceList **>(
            _AllocFixed(KT_ALLOC_ZERO, uint64_t{from.dataGroupCount} * sizeof(MVSPlaceList *)));
        if (to->dataGroups == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, arrayDetail, 1);
        for (uint32_t g = 0; g < from.dataGroupCount; ++g) {
            const MVSPlaceList *source = from.dataGroups[g];
            // Null slots are dropped and the rest close up: source slots A, null, B become A, B
            // with a count of 2.
            if (source == nullptr) continue;
            auto *group = static_cast<MVSPlaceList *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(MVSPlaceList)));
            if (group == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, arrayDetail, 1);
            *group = *source;
            group->pqwEntries = nullptr;
            // Attached before its entries are copied, so that if that copy fails the new group
            // still belongs to the destination and is not lost.
            to->dataGroups[to->dataGroupCount++] = group;
            if (source->pqwEntries == nullptr || source->qwCount == 0) {
                group->qwCount = 0;
                continue;
            }
            // Entries are {start, end} pairs.
            if (source->qwCount > kPlaceBackupMaxEntries) {
                // The group is already attached, so its count is zeroed before the error leaves;
                // otherwise it would announce entries behind a null pointer.
                group->qwCount = 0;
                return _ErrorSignal(KT_ERR_NO_MEMORY, entriesDetail, 1);
            }
            // The count is in pairs, so it is doubled: 3 pairs are copied as 6 values, 48 bytes.
            group->pqwEntries = PlaceBackupDuplicate(source->pqwEntries, source->qwCount * 2);
            if (group->pqwEntries == nullptr) {
                group->qwCount = 0;
                return _ErrorSignal(KT_ERR_NO_MEMORY, entriesDetail, 1);
            }
        }
    }
    // The selection is not copied as a pointer, since that would refer to the source's own group.
    // Object and level of the first selected group serve to find its counterpart in the copy, and
    // further selected groups are not carried over. If no counterpart is found, the copy succeeds
    // with nothing selected.
    if (from.selected == nullptr || from.selectedCount == 0 || from.selected[0] == nullptr) return KT_OK;
    MVSPlaceList *chosen = MatchesDataInfo(to, from.selected[0]->byObject, from.selected[0]->byLevel);
    return chosen != nullptr ? StoreDataGroup(to, chosen, 0) : KT_OK;
}

}  // namespace

StatusCode AusSavePlaceInfos(EngineInstance *instance, AusSearchBackup *backup) {
    // Zeroed before anything can fail: after an error the count stays 0, and a restore then leaves
    // the tokens cleared instead of half filled.
    backup->placeCount = 0;
    // Records kept from an earlier search give their groups back first.
    for (uint64_t i = 0; backup->placeInfos != nullptr && i < backup->placeCapacity; ++i)
        ClearPlaceInfo(&backup->placeInfos[i]);
    const EngineTokenArray &tokens = instance->input.address;
    const uint64_t count = tokens.records != nullptr ? tokens.count : 0;
    if (count > backup->placeCapacity) {
        auto *grown = static_cast<PlaceLookupInfo *>(
            _ReAllocFixed(backup->placeInfos, 0, count * sizeof(PlaceLookupInfo)));
        if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: AUS place info exact backup", 1);
        // The new tail must read as empty records, because the clearing loop above runs over the
        // whole capacity. Growing from 4 to 6 zeroes records 4 and 5.
        std::memset(static_cast<void *>(grown + backup->placeCapacity), 0,
                    (count - backup->placeCapacity) * sizeof(PlaceLookupInfo));
        backup->placeInfos = grown;
        backup->placeCapacity = count;
    }
    for (uint64_t i = 0; i < count; ++i) {
        const StatusCode status = PlaceBackupCopy(tokens.records[i].placeLookup, &backup->placeInfos[i],
                                                  kPlaceBackupArrayFailure, kPlaceBackupEntriesFailure);
        // Records filled up to here stay allocated; the next save or the freeing of the state
        // clears them, as both go by capacity and not by count.
        if (status != KT_OK) return status;
    }
    backup->placeCount = count;
    return KT_OK;
}

StatusCode AusRestorePlaceInfos(EngineInstance *instance, const AusSearchBackup &backup) {
    EngineTokenArray &tokens = instance->input.address;
    if (tokens.records == nullptr) return KT_OK;
    for (uint32_t i = 0; i < tokens.count; ++i) {
        PlaceLookupInfo &info = tokens.records[i].placeLookup;
        ClearPlaceInfo(&info);
        // Tokens beyond the saved count were cleared just above and stay empty.
        if (i >= backup.placeCount || backup.placeInfos == nullptr) continue;
        const StatusCode status =
            PlaceBackupCopy(backup.placeInfos[i], &info, kPlaceBackupArrayFailure, kPlaceBackupEntriesFailure);
        // Stopping here leaves the tokens after this one with the lookups they had before the
        // restore.
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

}  // namespace kt::engine
