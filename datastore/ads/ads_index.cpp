// The block index of an additional data set: blocks of bit-packed entries
// that tie main-tree positions to blocks of the set's data area. Each entry
// is a local offset delta and a main-tree position delta (bit 31: the entry
// has a child block, whose offset follows in 32 bits); its keys are the sum
// of the deltas before it in its block, starting from the keys the block
// was entered with. An entry whose deltas are both 0 ends its block.
//
// One block is kept per depth with the state where the last search in it
// stopped, so that ascending searches read and decode each block once.
#include <algorithm>

#include "datastore/ads/ads_reader.h"
#include "datastore/tree/store_tree.h"
#include "kernel/files/kt_file_positional.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"

namespace kt::store {
namespace {

constexpr uint64_t kChildFlag = 0x80000000ull;
constexpr uint64_t kDeltaMask = 0x7fffffffull;
constexpr uint32_t kChildOffsetBits = 32;
// Entries one search may decode. A search of a sound index decodes at most
// the rest of one block per depth; a damaged one could send it through the
// same child blocks again and again, which the budget stops (-2415).
constexpr uint64_t kSearchBudget = 1u << 16;

struct Search {
    AdsRecord *record;
    uint64_t budget = kSearchBudget;
};

struct Entry {
    uint64_t p = 0;  // position key
    uint64_t o = 0;  // offset key
    uint64_t g = 0;  // position delta, without the child flag
    uint64_t h = 0;  // offset delta
    bool hasChild = false;
    uint64_t child = kAdsNone;
    uint64_t bit = 0;      // where the entry starts in its block
    uint64_t nextBit = 0;  // where the following entry starts

    bool Last() const { return g == 0 && h == 0; }
};

// The first row whose prefix equals the next bits, then its payload. The
// next bits are peeked once; each row compares its prefix with their top.
bool ReadDelta(BitCursor &cursor, const DeltaCompressionTable &table, uint64_t *value) {
    const uint64_t total = cursor.size * 8;
    const uint64_t left = cursor.bit < total ? total - cursor.bit : 0;
    const uint32_t held = static_cast<uint32_t>(std::min<uint64_t>(left, 32));
    BitCursor peek = cursor;
    uint32_t window = 0;
    ReadBits(peek, held, &window);
    for (uint64_t i = 0; i < table.qwRows; ++i) {
        const DeltaRow &row = table.ptRows[i];
        const uint32_t length = row.byPrefixLength;
        if (length > held) continue;
        const uint64_t prefix = length == 0 ? 0 : window >> (held - length);
        if (prefix != row.qwPrefix) continue;
        BitCursor probe = cursor;
        probe.bit += length;
        uint32_t payload = 0;
        if (!ReadBits(probe, static_cast<uint32_t>(row.qwPayloadBits), &payload)) return false;
        cursor = probe;
        *value = row.qwBase + payload;
        return true;
    }
    return false;
}

// Decodes the entry at e->bit of the slot's block (keys already in e).
// -2415 when a delta matches no row or the entry runs past the block's
// bytes; an entry of no bits at all is refused alike, as it would repeat
// for ever.
StatusCode DecodeEntry(const AdsRecord *record, const IndexBlockSlot &slot, Entry *e) {
    BitCursor cursor{slot.pbyBuffer, slot.qwLength, e->bit};
    uint64_t position = 0;
    if (!ReadDelta(cursor, record->tOffsetDeltas, &e->h) || !ReadDelta(cursor, record->tPositionDeltas, &position) ||
        position > 0xffffffffull) {
        return kt::DataCorrupt(KT_ERR_LL2_ADS_BAD_DELTA, "index entry");
    }
    e->hasChild = (position & kChildFlag) != 0;
    e->g = position & kDeltaMask;
    e->child = kAdsNone;
    if (e->hasChild) {
        uint32_t child = 0;
        if (!ReadBits(cursor, kChildOffsetBits, &child)) {
            return kt::DataCorrupt(KT_ERR_LL2_ADS_BAD_DELTA, "index child offset cut short");
        }
        e->child = child;
    }
    if (cursor.bit == e->bit) return kt::DataCorrupt(KT_ERR_LL2_ADS_BAD_DELTA, "index entry without a child");
    e->nextBit = cursor.bit;
    return KT_OK;
}

void Save(IndexBlockSlot &slot, const Entry &e) {
    slot.tSaved = IndexDecodeState{e.p, e.o, e.bit, e.g, e.h, e.child};
    slot.bSaved = 1;
}

void Advance(Entry &e) {
    e.p += e.g;
    e.o += e.h;
    e.bit = e.nextBit;
}

// Makes the block at offset (from H) the slot of depth, reading it unless
// the slot holds it already. -2415 for an index deeper than the slots.
StatusCode EnterBlock(AdsRecord *record, uint32_t depth, uint64_t block, IndexBlockSlot **out) {
    if (depth >= kAdsMaxDepth || depth > record->dwSlotsInUse) {
        return kt::DataCorrupt(KT_ERR_LL2_ADS_BAD_DELTA, "index nested too deep");
    }
    if (depth == record->dwSlotsInUse) {
        record->atIndexSlots[depth].qwBlock = kAdsNone;
        record->atIndexSlots[depth].bSaved = 0;
        ++record->dwSlotsInUse;
    }
    IndexBlockSlot &slot = record->atIndexSlots[depth];
    *out = &slot;
    if (slot.qwBlock == block) return KT_OK;
    if (slot.qwCapacity < kAdsIndexBlockBytes) {
        auto *grown = static_cast<uint8_t *>(_ReAllocFixed(slot.pbyBuffer, 0, kAdsIndexBlockBytes));
        if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Additional data set index block", 1);
        slot.pbyBuffer = grown;
        slot.qwCapacity = kAdsIndexBlockBytes;
    }
    slot.qwBlock = kAdsNone;
    slot.bSaved = 0;
    slot.qwLength = 0;
    const int64_t got =
        kt::files::ReadAt(record->tDataCache.hFile, record->dwHeaderEnd + block, slot.pbyBuffer, kAdsIndexBlockBytes);
    if (got < 0) return _ErrorSignal(KT_ERR_READ_SEEK, "Additional data set index block", 1);
    slot.qwLength = static_cast<uint64_t>(got);
    slot.qwBlock = block;
    return KT_OK;
}

// The entry a search starts from: the saved one when the key searched for
// does not lie before it, else the block's first.
Entry StartEntry(const IndexBlockSlot &slot, uint64_t p0, uint64_t o0, bool before) {
    Entry e;
    if (slot.bSaved != 0 && !before) {
        e.p = slot.tSaved.qwPositionKey;
        e.o = slot.tSaved.qwOffsetKey;
        e.bit = slot.tSaved.qwBit;
    } else {
        e.p = p0;
        e.o = o0;
        e.bit = 0;
    }
    return e;
}

// Decodes the entry at e->bit and saves it as where the search stopped.
StatusCode NextEntry(Search &search, IndexBlockSlot &slot, Entry *e) {
    if (search.budget == 0) return kt::DataCorrupt(KT_ERR_LL2_ADS_BAD_DELTA, "index search does not end");
    --search.budget;
    const StatusCode status = DecodeEntry(search.record, slot, e);
    if (status == KT_OK) Save(slot, *e);
    return status;
}

StatusCode SearchDts(Search &search, uint32_t depth, uint64_t block, uint64_t p0, uint64_t o0, uint64_t x,
                     uint64_t y, uint64_t *start, uint64_t *end) {
    IndexBlockSlot *slot = nullptr;
    StatusCode status = EnterBlock(search.record, depth, block, &slot);
    if (status != KT_OK) return status;
    const IndexDecodeState &saved = slot->tSaved;
    const bool before = x < saved.qwPositionKey ||
                        (x == saved.qwPositionKey && (y == kAdsNone || y < saved.qwOffsetKey));
    Entry e = StartEntry(*slot, p0, o0, before);
    for (;;) {
        status = NextEntry(search, *slot, &e);
        if (status != KT_OK) return status;
        if (e.hasChild) {
            const bool pass = e.child == kAdsNone ||
                              (!e.Last() && (e.p + e.g < x || (y != kAdsNone && y >= e.o + e.h)));
            if (!pass) {
                const uint64_t enclosing = *end;
                if (e.h != 0) *end = e.o + e.h;
                status = SearchDts(search, depth + 1, e.child, e.p, e.o, x, y, start, end);
                if (status != KT_ERR_LL2_ADS_NO_ENTRY) return status;
                if (x < e.p + e.g || e.Last()) return status;
                *end = enclosing;
            }
        } else if (e.p == x && (y == kAdsNone || y < e.o)) {
            *start = e.o;
            if (e.h != 0) *end = e.o + e.h;
            return KT_OK;
        } else if (e.p > x) {
            *end = e.o;
            return KT_ERR_LL2_ADS_NO_ENTRY;
        }
        if (e.Last()) return KT_ERR_LL2_ADS_NO_ENTRY;
        Advance(e);
    }
}

StatusCode SearchAds(Search &search, uint32_t depth, uint64_t block, uint64_t p0, uint64_t o0, uint64_t local,
                     uint64_t *start, uint64_t *end, uint64_t *position) {
    IndexBlockSlot *slot = nullptr;
    StatusCode status = EnterBlock(search.record, depth, block, &slot);
    if (status != KT_OK) return status;
    Entry e = StartEntry(*slot, p0, o0, local < slot->tSaved.qwOffsetKey);
    for (;;) {
        status = NextEntry(search, *slot, &e);
        if (status != KT_OK) return status;
        if (e.hasChild) {
            const bool pass = e.child == kAdsNone || (!e.Last() && local >= e.o + e.h);
            if (!pass) {
                if (e.h != 0) *end = e.o + e.h;
                return SearchAds(search, depth + 1, e.child, e.p, e.o, local, start, end, position);
            }
        } else if (e.o == local || local < e.o + e.h || (e.Last() && local < *end)) {
            *start = e.o;
            if (e.h != 0) *end = e.o + e.h;
            *position = e.p;
            return KT_OK;
        }
        if (e.Last()) return KT_ERR_LL2_ADS_NO_BLOCK;
        Advance(e);
    }
}

}  // namespace

StatusCode LookupDeltaDts(AdsRecord *record, uint64_t position, uint64_t after, uint64_t *start, uint64_t *end) {
    *end = AdsDataLength(record);
    Search search{record};
    return SearchDts(search, 0, record->qwIndexStart, 0, 0, position, after, start, end);
}

StatusCode LookupDeltaAds(AdsRecord *record, uint64_t local, uint64_t *start, uint64_t *end, uint64_t *position) {
    *end = AdsDataLength(record);
    Search search{record};
    return SearchAds(search, 0, record->qwIndexStart, 0, 0, local, start, end, position);
}

}  // namespace kt::store
