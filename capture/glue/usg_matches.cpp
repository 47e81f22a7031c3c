// The glue's match list: a position-ordered array of matches that scans
// merge into by binary search, so that a position found twice (under two
// references, or through a range and a secondary match) stays one entry,
// and the ascending list of primary points of hierarchical scans.
#include <cstring>

#include "capture/glue/usg_refine.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_capture.h"
#include "kt_status_kernel.h"

namespace kt::capture::glue {
namespace {

// Keeps the matches of a search in one sorted array, and the primary points in another, both free
// of duplicates. Adding looks up the place by binary search, grows the array when it is full,
// shifts the tail and writes the new entry into the gap. Each match entry owns its text and item
// copies, so removing, emptying and freeing release these before the entry goes. The match, exact
// and allocated counters must change together with the array, since searches and shifts rely on
// them.
constexpr uint64_t kMatchesGrowBy = 1000;
constexpr uint64_t kPrimPointsGrowBy = 100;

// Order of the list: position ascending (whole 64-bit values), then an
// entry without text, then texts in byte order.
int MatchesCompare(const UFGlueMatch &entry, uint64_t position, const char *text) {
    // The result places the entry relative to the key: -1 when the entry comes first. Positions
    // are compared, not subtracted, because a 64-bit difference would not fit an int.
    if (entry.dwDataPos != position) return entry.dwDataPos < position ? -1 : 1;
    if (entry.psMatch == nullptr) return text == nullptr ? 0 : -1;
    if (text == nullptr) return 1;
    const int order = std::strcmp(entry.psMatch, text);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// Adds room for a fixed 1000 entries: a full list of 1000 gets a capacity of 2000. Pointer and
// capacity are stored only after the allocation succeeded, so they keep agreeing with each other
// on failure.
StatusCode MatchesGrow(UFGlueSearch &search) {
    const uint64_t capacity = search.dwAllocated + kMatchesGrowBy;
    void *grown = _ReAllocFixed(search.ptMatches, 0, capacity * sizeof(UFGlueMatch));
    if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Couldn't allocate for UF glue match", 1);
    search.ptMatches = static_cast<UFGlueMatch *>(grown);
    search.dwAllocated = capacity;
    return KT_OK;
}

void MatchesFreeEntry(UFGlueMatch &entry) {
    KTFreeFixed(entry.psMatch);
    KTFreeFixed(entry.ptMatchItem);
    // Cleared pointers let the entry be freed again without a double release.
    entry.psMatch = nullptr;
    entry.ptMatchItem = nullptr;
    entry.dwMatchItems = 0;
}

// Fills a new entry's owned copies: the range text and the items that
// carry a match state. Nothing is kept on failure.
StatusCode MatchesFillCopies(UFGlueMatch &entry, const char *text, const MatchItem *items, uint32_t count) {
    entry.psMatch = nullptr;
    entry.ptMatchItem = nullptr;
    entry.dwMatchItems = 0;
    if (text != nullptr) {
        entry.psMatch = static_cast<char *>(KTStoreFixed(text, std::strlen(text) + 1));
        if (entry.psMatch == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Couldn't allocate for range match", 1);
    }
    uint32_t kept = 0;
    // The first pass only counts, so the array is allocated at its exact size; of three items with
    // two in a match state, two are stored. With none, the pointer stays null and the count 0.
    for (uint32_t i = 0; i < count; ++i) kept += (items[i].dwFlags & kUsgMatchStateBits) != 0 ? 1 : 0;
    if (kept == 0) return KT_OK;
    entry.ptMatchItem = static_cast<MatchItem *>(_AllocFixed(0, uint64_t{kept} * sizeof(MatchItem)));
    if (entry.ptMatchItem == nullptr) {
        MatchesFreeEntry(entry);
        return _ErrorSignal(KT_ERR_NO_MEMORY, "Allocating element array", 1);
    }
    for (uint32_t i = 0; i < count; ++i) {
        // dwMatchItems doubles as the write index and ends equal to kept, because both passes test
        // the same bits.
        if ((items[i].dwFlags & kUsgMatchStateBits) != 0) entry.ptMatchItem[entry.dwMatchItems++] = items[i];
    }
    return KT_OK;
}

}  // namespace

// Without a hit the result is the index where the key has to be inserted. For positions 10, 20, 30
// and key 25, middle 1 moves low to 2, middle 2 moves high to 2, and 2 is returned. An empty list
// gives 0.
uint64_t UsgFindMatch(const UFGlueSearch &search, uint64_t position, const char *text, bool *found) {
    uint64_t low = 0;
    uint64_t high = search.dwMatchCount;
    *found = false;
    while (low < high) {
        const uint64_t middle = low + (high - low) / 2;
        const int order = MatchesCompare(search.ptMatches[middle], position, text);
        if (order == 0) {
            *found = true;
            return middle;
        }
        if (order < 0) low = middle + 1;
        else high = middle;
    }
    return low;
}

StatusCode UsgAddMatch(UFGlueSearch &search, uint64_t position, const char *rangeText, uint32_t score,
                       uint32_t rangeObjType, uint64_t flags, const MatchItem *items, uint32_t count) {
    // The text belongs to the key only with the range text flag; otherwise one position has a
    // single entry without text, whatever rangeText holds.
    const char *text = (flags & kUsgFlagRangeText) != 0 ? rangeText : nullptr;
    bool found = false;
    const uint64_t index = UsgFindMatch(search, position, text, &found);
    if (found) {
        UFGlueMatch &entry = search.ptMatches[index];
        // An exact hit upgrades an inexact entry once and counts it once; its text and items stay
        // as first stored. A repeated exact hit can only add person flags.
        if ((flags & kUsgFlagExact) != 0 && (entry.dwFlags & kUsgFlagExact) == 0) {
            entry.wScore = score;
            entry.wRangeMatchObjType = rangeObjType;
            entry.dwFlags = flags;
            ++search.dwExactMatches;
        }
        entry.dwFlags |= flags & (kUsgFlagPerson | kUsgFlagPersonTop);
        return KT_OK;
    }
    // Growing comes before the copies are made, so a failure here has nothing to release. The
    // index stays valid, but the slot address must be taken afterwards because the array may have
    // moved.
    if (search.dwMatchCount == search.dwAllocated) {
        const StatusCode status = MatchesGrow(search);
        if (status != KT_OK) return status;
    }
    UFGlueMatch entry{};
    entry.dwDataPos = position;
    entry.wRangeMatchObjType = rangeObjType;
    entry.wScore = score;
    entry.dwFlags = flags;
    const StatusCode status = MatchesFillCopies(entry, text, items, items != nullptr ? count : 0);
    if (status != KT_OK) return status;
    UFGlueMatch *slot = search.ptMatches + index;
    // Source and target overlap, hence memmove. With 5 entries and index 2, three entries move up
    // by one.
    std::memmove(slot + 1, slot, (search.dwMatchCount - index) * sizeof(UFGlueMatch));
    *slot = entry;
    ++search.dwMatchCount;
    if ((flags & kUsgFlagExact) != 0) ++search.dwExactMatches;
    // The limit is tested on primary points, not on matches, and after the insertion: the new
    // entry stays in the list although the caller gets an error status.
    if (search.bStepIn != 0 && search.dwPrimPointCount > search.dwMaxMatches) return KT_ERR_UF_GLUE_TOO_MANY;
    return KT_OK;
}

// Later entries move down by one, so a caller walking the list must look at the same index again.
// The capacity is kept.
void UsgRemoveMatch(UFGlueSearch &search, uint64_t index) {
    if (index >= search.dwMatchCount) return;
    UFGlueMatch *slot = search.ptMatches + index;
    if ((slot->dwFlags & kUsgFlagExact) != 0 && search.dwExactMatches != 0) --search.dwExactMatches;
    MatchesFreeEntry(*slot);
    std::memmove(slot, slot + 1, (search.dwMatchCount - index - 1) * sizeof(UFGlueMatch));
    --search.dwMatchCount;
}

void UsgEmptyMatches(UFGlueSearch &search) {
    for (uint64_t i = 0; i < search.dwMatchCount; ++i) MatchesFreeEntry(search.ptMatches[i]);
    KTFreeFixed(search.ptMatches);
    search.ptMatches = nullptr;
    search.dwMatchCount = 0;
    search.dwExactMatches = 0;
    search.dwAllocated = 0;
    // Only the count is reset; the primary point array and its capacity remain for the next scan.
    search.dwPrimPointCount = 0;
}

StatusCode UsgAddPrimPoint(UFGlueSearch &search, uint64_t position) {
    uint64_t low = 0;
    uint64_t high = search.dwPrimPointCount;
    while (low < high) {
        const uint64_t middle = low + (high - low) / 2;
        const uint64_t value = search.pdwPrimPoints[middle];
        // A point already present counts as success and changes nothing. Otherwise low ends at the
        // insertion index: adding 7 to 5 and 9 gives 1.
        if (value == position) return KT_OK;
        if (value < position) low = middle + 1;
        else high = middle;
    }
    if (search.dwPrimPointCount == search.dwPrimPointsAllocated) {
        const uint64_t capacity = search.dwPrimPointsAllocated + kPrimPointsGrowBy;
        void *grown = _ReAllocFixed(search.pdwPrimPoints, 0, capacity * sizeof(uint64_t));
        if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "allocating more prim point positions", 1);
        search.pdwPrimPoints = static_cast<uint64_t *>(grown);
        search.dwPrimPointsAllocated = capacity;
    }
    uint64_t *slot = search.pdwPrimPoints + low;
    std::memmove(slot + 1, slot, (search.dwPrimPointCount - low) * sizeof(uint64_t));
    *slot = position;
    ++search.dwPrimPointCount;
    return KT_OK;
}

void UsgFreeSearch(UFGlueSearch &search) {
    UsgEmptyMatches(search);
    KTFreeFixed(search.pdwPrimPoints);
    KTFreeFixed(search.pwSortOrder);
    KTFreeFixed(search.ptItemOrder);
    // Resets the settings along with the pointers and counters, so no freed address remains and
    // the search can be filled anew.
    search = UFGlueSearch{};
}

}  // namespace kt::capture::glue
