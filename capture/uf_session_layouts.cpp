/*
 * Manages the layout array a session owns, together with its room, its count and its current
 * index. CheckLayoutAllocated is meant to run before an entry is added and creates the array when
 * there is none; it leaves the count for its caller to raise. Full deletion goes through the
 * partial one, then drops the array itself.
 */
#include "capture/uf_session_layouts.h"

#include <cstring>

#include "kt_format.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::capture {

UFLayoutLineInfo *&LayoutLineInfo(UFInstance *session) { return session->ptLayoutLines; }
AddressRecord &ExampleAddress(UFInstance *session) { return session->tExampleAddress; }

StatusCode EnsureLayoutArray(UFInstance *session) {
    if (session->ptLayouts != nullptr) return KT_OK;
    session->ptLayouts = static_cast<UFLayout *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(UFLayout) * kLayoutGrowth));
    if (session->ptLayouts == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "UFW: Allocating layouts", 1);
    session->dwLayoutRoom = kLayoutGrowth;
    session->dwLayoutCount = 0;
    session->dwCurrentLayout = 0;
    return KT_OK;
}

StatusCode CheckLayoutAllocated(UFInstance *session) {
    if (session->ptLayouts == nullptr) return EnsureLayoutArray(session);
    const uint32_t room = session->dwLayoutRoom;
    if (session->dwLayoutCount < room) return KT_OK;
    const uint64_t grown = uint64_t{room} + kLayoutGrowth;
    // The result goes into a local first, so a failure leaves the session's pointer, room and
    // count untouched.
    auto *layouts = static_cast<UFLayout *>(_ReAllocFixed(session->ptLayouts, 0, sizeof(UFLayout) * grown));
    if (layouts == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Reallocating layout block", 1);
    // Only the new tail is cleared: growing from 10 to 20 clears entries 10 to 19.
    std::memset(layouts + room, 0, sizeof(UFLayout) * kLayoutGrowth);
    session->ptLayouts = layouts;
    session->dwLayoutRoom = static_cast<uint32_t>(grown);
    return KT_OK;
}

void DeleteLayoutArray(UFInstance *session, uint32_t keep) {
    UFLayoutLineInfo *&lines = LayoutLineInfo(session);
    KTFreeFixed(lines);
    lines = nullptr;
    if (session->ptLayouts == nullptr) return;
    for (uint32_t i = session->dwLayoutCount; i > keep; --i) {
        UFLayout &layout = session->ptLayouts[i - 1];
        KTFormat_DeleteSpec(layout.ptSpec);
        std::memset(&layout, 0, sizeof layout);
    }
    if (session->dwLayoutCount > keep) session->dwLayoutCount = keep;
    // An index past the kept entries falls back to 0: with four layouts, current 3 and keep 1, the
    // count becomes 1 and current 0.
    if (session->dwCurrentLayout >= session->dwLayoutCount) session->dwCurrentLayout = 0;
}

void DeleteLayoutArray(UFInstance *session) {
    // This must come before the array is freed, because the specifications are reached through its
    // entries.
    DeleteLayoutArray(session, 0);
    KTFreeFixed(session->ptLayouts);
    session->ptLayouts = nullptr;
    session->dwLayoutRoom = 0;
    session->dwLayoutCount = 0;
    session->dwCurrentLayout = 0;
    // The example record's address belongs to the country data, which goes
    // with the layouts.
    session->tExampleAddress = AddressRecord{};
}

}  // namespace kt::capture
