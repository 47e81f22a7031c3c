// The child walk shared by the callback scan and the match scan: children
// decoded one after another from the block of bytes that holds the scanned
// subtree, each on the call stack while it is visited.
#include <cstring>

#include "datastore/scan/scan_context.h"
#include "datastore/store_instance.h"
#include "datastore/tree/store_ancillary_pass.h"
#include "datastore/tree/store_object_codes.h"
#include "kt_status_store.h"

namespace kt::store {
namespace {

// Decodes the header of the child at bytes (available bytes readable) into
// fields, *bits the bit behind them. False when its object code does not
// decode (fields->code kNoCode) or its offsets do not. The three fields
// are read in one pass (from two words where the bytes allow): every child
// a scan walks is decoded here, many of them twice in a row
// (ScanHeaderMemo), the second time from memo.
bool DecodeChildHeader(ScanHeaderMemo &memo, const uint8_t *bytes, uint64_t available, HeaderFields *fields,
                       uint64_t *bits) {
    if (available < kHeaderMemoBytes) {
        BitCursor cursor{bytes, available, 0};
        const bool decoded = DecodeHeaderFields(cursor, fields);
        *bits = cursor.bit;
        return decoded;
    }
    uint64_t first[2];
    std::memcpy(first, bytes, sizeof first);
    if (memo.bHeld && memo.aqwBytes[0] == first[0] && memo.aqwBytes[1] == first[1]) {
        fields->code = memo.dwCode;
        fields->encapsulating = memo.qwEncapsulating;
        fields->next = memo.qwNext;
        *bits = memo.qwBits;
        return memo.bDecoded;
    }
    BitCursor cursor{bytes, available, 0};
    const bool decoded = DecodeHeaderFromWords(ObjectCodes(), cursor, fields);
    *bits = cursor.bit;
    memo = ScanHeaderMemo{true, {first[0], first[1]}, decoded, fields->code, fields->encapsulating, fields->next,
                          *bits};
    return decoded;
}

StatusCode EndWalk(const EndNotice &end, const StoreInstance *instance, uint64_t stopped) {
    if (end.pfnEnd == nullptr) return KT_OK;
    return end.pfnEnd(end.pvUserData, instance->qwScanEnd, stopped);
}

// What the walk below a parent meets at position: a child of the parent
// (its header in fields and bits), the quiet end (bytes that hold no object
// code) or an end that the end callback hears of (the scanned subtree or
// its bytes end, a header that does not decode, an object of another
// parent: the walk below every leaf ends so, before a record is made of it).
enum class WalkMeets { kChild, kQuietEnd, kNoticedEnd };

WalkMeets MeetAt(StoreInstance *instance, const CacheObject *parent, uint64_t position, const uint8_t *bytes,
                 uint64_t available, HeaderFields *fields, uint64_t *bits) {
    if (position >= instance->qwScanEnd || available == 0) return WalkMeets::kNoticedEnd;
    if (!DecodeChildHeader(instance->tChildHeader, bytes, available, fields, bits)) {
        return fields->code == kNoCode ? WalkMeets::kQuietEnd : WalkMeets::kNoticedEnd;
    }
    if (fields->encapsulating > position || position - fields->encapsulating != parent->qwPos) {
        return WalkMeets::kNoticedEnd;
    }
    return WalkMeets::kChild;
}

}  // namespace

int HasMainChildren(const StoreInstance *instance, const CacheObject *start) {
    if (start->ptAds != nullptr || start->wObjectCode == KT_OBJ_RANGE || start->qwNextOffset == 0) return 0;
    const uint64_t contents = start->qwSize + start->qwAncLength;
    return start->qwPos + contents < InstanceTreeSize(instance) && contents < start->qwDataAvail ? 1 : 0;
}

uint32_t CountSameType(const CacheObject *object, uint32_t code) {
    uint32_t count = 0;
    for (const CacheObject *at = object; at != nullptr; at = at->ptParent) {
        if (at->wObjectCode == code) ++count;
        if (at->wObjectCode == KT_OBJ_ROOT) break;
    }
    return count;
}

StatusCode EndChildlessWalk(StoreInstance *instance, const EndNotice &end, const CacheObject *parent,
                            bool *childless) {
    *childless = true;
    const uint64_t contents = parent->qwSize + parent->qwAncLength;
    if (parent->pbyData == nullptr || contents >= parent->qwDataAvail) {
        return EndWalk(end, instance, parent->qwPos + contents);
    }
    const uint64_t position = parent->qwPos + contents;
    HeaderFields fields;
    uint64_t bits = 0;
    switch (MeetAt(instance, parent, position, parent->pbyData + contents, parent->qwDataAvail - contents, &fields,
                   &bits)) {
        case WalkMeets::kQuietEnd:
            return KT_OK;
        case WalkMeets::kNoticedEnd:
            return EndWalk(end, instance, position);
        case WalkMeets::kChild:
            break;
    }
    *childless = false;
    return KT_OK;
}

StatusCode WalkChildren(StoreInstance *instance, const EndNotice &end, CacheObject *parent, int *leaf,
                        ChildVisitor visit, void *context) {
    const uint64_t contents = parent->qwSize + parent->qwAncLength;
    if (parent->pbyData == nullptr || contents >= parent->qwDataAvail) {
        return EndWalk(end, instance, parent->qwPos + contents);
    }
    uint64_t position = parent->qwPos + contents;
    const uint8_t *bytes = parent->pbyData + contents;
    uint64_t available = parent->qwDataAvail - contents;
    // The stream items of the child being visited, kept by its header
    // decode for the visitor's tag read.
    TagStreamItems held;
    // The children's ancestors are the parent's line: whether any of them
    // carries descriptors is found once, at the first child (the walk below
    // a leaf finds none).
    const CacheObject *described = nullptr;
    bool describedKnown = false;
    for (;;) {
        HeaderFields fields;
        uint64_t bits = 0;
        const WalkMeets meets = MeetAt(instance, parent, position, bytes, available, &fields, &bits);
        if (meets == WalkMeets::kQuietEnd) return KT_OK;
        if (meets == WalkMeets::kNoticedEnd) return EndWalk(end, instance, position);
        CacheObject child;
        child.qwPos = position;
        child.pbyData = bytes;
        child.qwDataAvail = available;
        child.ptDict = instance->ptDict;
        child.ptParent = parent;
        child.ptHeldItems = &held;
        child.wObjectCode = fields.code;
        child.qwEncOffset = fields.encapsulating;
        child.qwNextOffset = fields.next;
        child.qwHeaderBits = bits;
        if (CreateHeldAncillary(&instance->tDataCache, &child, &held) != KT_OK) {
            ClearCacheObject(instance, &child);
            return EndWalk(end, instance, position);
        }
        if (!describedKnown) {
            described = NearestDescribed(parent);
            describedKnown = true;
        }
        CalculateAncillarySize(&child, described);
        *leaf = 0;
        StatusCode status = visit(context, &child);
        const bool last = child.qwNextOffset == kLastChild;
        const uint64_t step = child.qwSize + child.qwAncLength + (last ? 0 : child.qwNextOffset);
        // Most children hold nothing (no descriptors, no slot: the bytes
        // are the scanned block's).
        if (HoldsAnything(&child)) ClearCacheObject(instance, &child);
        if (status != KT_OK || last) return status;
        if (step >= available) {
            available = 0;
        } else {
            bytes += step;
            available -= step;
        }
        position += step;
    }
}

}  // namespace kt::store
