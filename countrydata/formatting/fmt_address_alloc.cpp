// Life of a FormattedAddress: allocation with its line, visible-element and
// hit arrays, the visible-element record, and KTFAddr_Delete.
#include <cstring>

#include "countrydata/formatting/fmt_address.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::cdf {

// Makes, fills and frees a FormattedAddress, which owns its three arrays and the texts in its
// lines and visible elements. The structure starts zeroed and each count is set only after its
// array exists, so KTFAddr_Delete can take an address at any stage of construction. FAddrAllocate
// relies on this for its own failures, and AddVisibleElement keeps to the same order when it
// appends.
StatusCode FAddrAllocate(uint32_t lineCount, uint32_t visibleCapacity, uint32_t hitCount, FormattedAddress **out) {
    *out = nullptr;
    auto *addr = static_cast<FormattedAddress *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(FormattedAddress)));
    if (addr == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Failed to create address", 1);
    // With no lines one slot is still requested, so the request is never for zero bytes;
    // dwLineCount stays 0 and the slot is not counted.
    const uint32_t lineSlots = lineCount == 0 ? 1 : lineCount;
    addr->ptLines = static_cast<FormattedLine *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(FormattedLine) * lineSlots));
    if (addr->ptLines == nullptr) {
        KTFAddr_Delete(addr);
        return _ErrorSignal(KT_ERR_NO_MEMORY, "Failed to create address array", 1);
    }
    addr->dwLineCount = lineCount;
    if (hitCount != 0) {
        addr->ptHits =
            static_cast<FormattedOverlayHit *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(FormattedOverlayHit) * hitCount));
        if (addr->ptHits == nullptr) {
            KTFAddr_Delete(addr);
            return _ErrorSignal(KT_ERR_NO_MEMORY, "Failed to create Overlay Hit counts", 1);
        }
        addr->dwHitCount = hitCount;
    }
    if (visibleCapacity != 0) {
        addr->ptVisible =
            static_cast<VisibleElement *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(VisibleElement) * visibleCapacity));
        if (addr->ptVisible == nullptr) {
            KTFAddr_Delete(addr);
            return _ErrorSignal(KT_ERR_NO_MEMORY, "AddVisibleElement", 1);
        }
        // Only the room is set here; dwVisibleCount stays 0 until AddVisibleElement fills a slot.
        addr->dwVisibleRoom = visibleCapacity;
    }
    *out = addr;
    return KT_OK;
}

StatusCode AddVisibleElement(FormattedAddress *addr, uint32_t object, uint32_t level, uint32_t item,
                             const char *text) {
    // A full array doubles, or starts at 8 when it had no room: 0, 8, 16. The new pointer and room
    // are stored only on success, so a failure leaves the address's fields as they were.
    if (addr->dwVisibleCount == addr->dwVisibleRoom) {
        const uint32_t room = addr->dwVisibleRoom == 0 ? 8 : addr->dwVisibleRoom * 2;
        void *grown = _ReAllocFixed(addr->ptVisible, 0, sizeof(VisibleElement) * room);
        if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "AddVisibleElement", 1);
        addr->ptVisible = static_cast<VisibleElement *>(grown);
        addr->dwVisibleRoom = room;
    }
    const size_t length = std::strlen(text);
    // The copy is made before the count goes up, so running out of memory here leaves no counted
    // record without its text.
    auto *copy = static_cast<char *>(KTStoreFixed(text, length + 1));
    if (copy == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "AddVisibleElement", 1);
    VisibleElement &slot = addr->ptVisible[addr->dwVisibleCount++];
    slot.dwObject = object;
    slot.dwLevel = level;
    slot.dwItem = item;
    slot.psText = copy;
    return KT_OK;
}

}  // namespace kt::cdf

// Texts go before the arrays that hold their pointers, and the structure goes last. The result is
// NULL in each case, so a caller can assign it back to its own pointer.
extern "C" KT_API FormattedAddress *KTFAddr_Delete(FormattedAddress *ptAddress) {
    if (ptAddress == nullptr) return nullptr;
    if (ptAddress->ptLines != nullptr) {
        for (uint32_t i = 0; i < ptAddress->dwLineCount; ++i) KTFreeFixed(ptAddress->ptLines[i].psText);
    }
    KTFreeFixed(ptAddress->ptLines);
    // This needs no NULL check like the one for the lines, because the count is above 0 only when
    // ptVisible exists.
    for (uint32_t i = 0; i < ptAddress->dwVisibleCount; ++i) KTFreeFixed(ptAddress->ptVisible[i].psText);
    KTFreeFixed(ptAddress->ptVisible);
    // The hits' ptItem pointers lead into the layout's Overlay items, so only the array itself is
    // freed.
    KTFreeFixed(ptAddress->ptHits);
    KTFreeFixed(ptAddress);
    return nullptr;
}
