// The entry arrays a session keeps from one search to the next. Every
// search takes an array of at least 64 entries (70 KB) for its list and one
// for the final address of the entry it hands out; given back to the heap
// when the search ends, such a block at the top of the heap is returned to
// the system and taken again by the next search, a few system calls and
// page faults an address. The session keeps the emptied arrays instead (a
// few, each of bounded size) and lends them to the next searches' lists.
#include <algorithm>
#include <cstdint>

#include "capture/picklist/uf_takeover.h"
#include "capture/records/uf_records.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::capture {

namespace {

// An array with room for more entries than this (about 360 KB) goes back
// to the heap: one search of very many results does not pin its memory.
constexpr uint64_t kSpareMostRoom = 324;

// The entries an array of a list that holds count entries has room for at
// least: every array is made with room for PicklistCapacity of a count of
// one or more, and grows only with its count.
uint64_t SpareRoomOf(uint64_t count) { return PicklistCapacity(std::max<uint64_t>(count, 1)); }

// Keeps the emptied array in a free slot, or in place of a smaller kept
// one, or frees it.
void SpareStore(UFInstance *session, PicklistItem *items, uint64_t room) {
    if (room > kSpareMostRoom) {
        KTFreeFixed(items);
        return;
    }
    uint32_t slot = 0;
    for (uint32_t s = 1; s < kSpareItemArrays; ++s)
        if (session->adwSpareRoom[s] < session->adwSpareRoom[slot]) slot = s;
    if (session->aptSpareItems[slot] != nullptr && session->adwSpareRoom[slot] >= room) {
        KTFreeFixed(items);
        return;
    }
    KTFreeFixed(session->aptSpareItems[slot]);
    session->aptSpareItems[slot] = items;
    session->adwSpareRoom[slot] = room;
}

}  // namespace

void SpareKeepItems(UFInstance *session, Picklist *list) {
    if (list == nullptr || list->ptItems == nullptr) return;
    for (uint64_t i = 0; i < list->dwExactMatches; ++i) {
        PicklistItem &entry = list->ptItems[i];
        SpareKeepItems(session, &entry.tChild);
        ClearMatchHead(&entry.tChild);
        ClearMatchItem(&entry);
    }
    PicklistItem *items = list->ptItems;
    const uint64_t room = SpareRoomOf(list->dwExactMatches);
    list->ptItems = nullptr;
    list->dwExactMatches = 0;
    SpareStore(session, items, room);
}

bool SpareLendItems(UFInstance *session, Picklist *list, uint64_t needed) {
    if (needed > UINT64_MAX / sizeof(PicklistItem)) return false;
    // The smallest kept array with room enough, else the largest one, grown.
    int32_t chosen = -1;
    for (uint32_t s = 0; s < kSpareItemArrays; ++s) {
        if (session->aptSpareItems[s] == nullptr) continue;
        if (chosen < 0) {
            chosen = static_cast<int32_t>(s);
            continue;
        }
        const uint64_t room = session->adwSpareRoom[s], best = session->adwSpareRoom[chosen];
        const bool fits = room >= needed, bestFits = best >= needed;
        if (fits ? !bestFits || room < best : !bestFits && room > best) chosen = static_cast<int32_t>(s);
    }
    void *items = nullptr;
    if (chosen < 0) {
        items = _AllocFixed(0, needed * sizeof(PicklistItem));
    } else {
        items = session->aptSpareItems[chosen];
        // A kept array may have more room than it counts (its count gives
        // the least): growing it to what it already holds costs nothing.
        if (session->adwSpareRoom[chosen] < needed) items = _ReAllocFixed(items, 0, needed * sizeof(PicklistItem));
        // A refused growth leaves the kept array as it was, and kept.
        if (items != nullptr) {
            session->aptSpareItems[chosen] = nullptr;
            session->adwSpareRoom[chosen] = 0;
        }
    }
    if (items == nullptr) return false;
    list->ptItems = static_cast<PicklistItem *>(items);
    list->dwExactMatches = 0;
    return true;
}

StatusCode SpareAppendEntry(UFInstance *session, Picklist *list, const char *failureText, PicklistItem **entry) {
    if (list->ptItems == nullptr && !SpareLendItems(session, list, PicklistCapacity(1)))
        return _ErrorSignal(KT_ERR_NO_MEMORY, failureText, 1);
    return TakeoverAppendEntry(list, failureText, entry);
}

void SpareFreeItems(UFInstance *session) {
    for (uint32_t s = 0; s < kSpareItemArrays; ++s) {
        KTFreeFixed(session->aptSpareItems[s]);
        session->aptSpareItems[s] = nullptr;
        session->adwSpareRoom[s] = 0;
    }
}

}  // namespace kt::capture
