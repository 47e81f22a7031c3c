// Bitmaps of second-stage entries: gap lists of table entries with their
// marks, decoded into the 12 slots an index keeps between steps.
#include <algorithm>
#include <new>

#include "drilldown/svi_internal.h"
#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_status_kernel.h"

namespace kt::svi {

namespace {

// Turns stored gap lists into lists of table entries and keeps the decoded lists in each index's
// slots, so that a later request for the same kind and position costs no reading. A request first
// resets the active lists and in-use flags, then looks up or decodes a slot for each link and
// kind, and records the slots that hold a bitmap as active. Slots claimed during one request are
// not replaced until a later request releases them.
constexpr const char *kBitmapDetail = "SIX : reading bitmap";
constexpr uint8_t kMarkAll = 1;
constexpr uint8_t kMarkListed = 2;

// Keeps at least the starting capacity; a list that shrank to less than
// half its capacity gives the excess back.
void TrimCapacity(kt::Vector<SviBitmapEntry> *entries) {
    // A capacity of 10000 with 3000 entries shrinks to 3000, with 100 entries to 2048; with 5000
    // entries it stays.
    if (entries->capacity() <= kSviBitmapStartCapacity || entries->capacity() <= 2 * entries->size()) return;
    kt::Vector<SviBitmapEntry> trimmed;
    trimmed.reserve(std::max<size_t>(entries->size(), kSviBitmapStartCapacity));
    trimmed.assign(entries->begin(), entries->end());
    entries->swap(trimmed);
}

StatusCode DecodeInto(const SieveIndexContext &context, uint32_t kind, uint32_t position, BitmapSlot *slot) {
    const uint64_t tableCount = context.header.counts[kind];
    SviCursor cursor(context.block, uint64_t{context.header.bitmaps[kind]} + position);
    kt::Vector<SviBitmapEntry> &entries = slot->entries;
    entries.clear();
    if (entries.capacity() < kSviBitmapStartCapacity) entries.reserve(kSviBitmapStartCapacity);
    StatusCode status = KT_OK;
    // The sum starts at 1, so a first gap of 0 means entry 0. With 10 table entries, gaps 3, 2, 5
    // give sums 4, 6, 11: entries 3 and 5, then the end. The gap that passes the table is consumed
    // too, leaving the cursor on the mark byte.
    for (uint64_t running = 1;;) {
        uint64_t gap = 0;
        if ((status = NextCompressed(&cursor, &gap, kBitmapDetail)) != KT_OK) return status;
        running += gap;
        if (running > tableCount) break;
        entries.push_back(SviBitmapEntry{static_cast<uint32_t>(running - 1), 0});
    }
    TrimCapacity(&entries);
    if ((status = cursor.Ensure(1, kBitmapDetail)) != KT_OK) return status;
    const uint8_t markKind = cursor.Data()[0];
    cursor.Advance(1);
    if (markKind == kMarkAll) {
        for (SviBitmapEntry &entry : entries) entry.mark = 1;
    } else if (markKind == kMarkListed) {
        // These gaps count places in the decoded list, not table entries, and start from 0. With
        // three entries, gaps 1 and 2 mark the second one and then end the list.
        for (uint64_t at = 0;;) {
            uint64_t gap = 0;
            if ((status = NextCompressed(&cursor, &gap, kBitmapDetail)) != KT_OK) return status;
            at += gap;
            if (at >= entries.size()) break;
            entries[at].mark = 1;
        }
    }
    return KT_OK;
}

void AddActive(SieveIndexContext *context, uint32_t slot) {
    // Links may share a bitmap; listing its slot once also keeps the count within the array.
    for (uint32_t i = 0; i < context->activeCount; ++i) {
        if (context->active[i] == slot) return;
    }
    context->active[context->activeCount++] = slot;
}

// Finds or decodes the bitmap (kind, position) into a slot of the index.
StatusCode WantBitmap(SieveIndexContext *context, uint32_t kind, uint32_t position) {
    for (uint32_t i = 0; i < kSviBitmapSlots; ++i) {
        BitmapSlot &slot = context->slots[i];
        if (slot.used && slot.kind == kind && slot.position == position) {
            slot.inUse = true;
            // An absent bitmap occupies a slot as well, but never becomes active.
            if (position == kSviNone) return kSviNoBitmap;
            AddActive(context, i);
            return KT_OK;
        }
    }
    for (uint32_t tries = 0; tries < kSviBitmapSlots; ++tries) {
        const uint32_t i = (context->cursor + tries) % kSviBitmapSlots;
        BitmapSlot &slot = context->slots[i];
        // Another link of this request relies on this slot, so its list must stay.
        if (slot.inUse) continue;
        context->cursor = (i + 1) % kSviBitmapSlots;
        if (!slot.used) ++context->slotsEverUsed;
        slot.position = position;
        slot.kind = kind;
        slot.inUse = true;
        slot.used = true;
        // The remembered search range refers to places in the list being replaced.
        slot.low = slot.high = slot.lastExact = 0;
        const StatusCode status = DecodeBitmap(*context, kind, position, &slot);
        if (status == KT_OK) {
            AddActive(context, i);
        } else if (status != kSviNoBitmap) {
            // A partly decoded list must not answer a later step as if whole.
            slot.used = false;
        }
        return status;
    }
    return kSviAllSlotsInUse;
}

}  // namespace

StatusCode DecodeBitmap(const SieveIndexContext &context, uint32_t kind, uint32_t position, BitmapSlot *slot) {
    if (position == kSviNone) {
        slot->entries.clear();
        return kSviNoBitmap;
    }
    // A larger kind would index past the three header fields.
    if (kind > kSviPoBox) return SviCorrupt(kBitmapDetail);
    return kt::NoMemoryStatus([&] { return DecodeInto(context, kind, position, slot); },
                              [] { return SviNoMemory("Bitmap allocation"); });
}

StatusCode ReadBitmaps(std::span<SieveIndexContext *const> allContexts, std::span<const BitmapWant> links,
                       uint32_t kind) {
    if (kind > kSviStreetAndOrg) return kSviNoBitmap;
    for (SieveIndexContext *context : allContexts) context->activeCount = 0;
    // All flags are cleared before the first lookup: links can share an index, and clearing
    // between links would free slots just claimed.
    for (const BitmapWant &link : links) {
        for (BitmapSlot &slot : link.context->slots) slot.inUse = false;
    }
    bool anyBitmap = false;
    for (const BitmapWant &link : links) {
        const uint32_t first = kind == kSviStreetAndOrg ? uint32_t{kSviStreet} : kind;
        const uint32_t last = kind == kSviStreetAndOrg ? uint32_t{kSviOrganisation} : kind;
        for (uint32_t k = first; k <= last; ++k) {
            if (link.positions[k] != kSviNone) anyBitmap = true;
            const StatusCode status = WantBitmap(link.context, k, link.positions[k]);
            // One link without a bitmap is no failure; the request reports none only when every
            // link lacks one.
            if (status == kSviNoBitmap) continue;
            if (status != KT_OK) return status;
        }
    }
    return anyBitmap ? KT_OK : kSviNoBitmap;
}

}  // namespace kt::svi
