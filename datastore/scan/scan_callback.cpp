// The callback scan (request code 8): every object below the start whose
// tag words contain the search text, as the caller's match function judges
// it, is reported to the hit callback; ranges go through ScanRange.
// kt-build: own-unit
#include "datastore/scan/scan_context.h"
#include "datastore/scan/scan_requests.h"
#include "datastore/scan/scan_tag_text.h"
#include "datastore/words/store_dictionary.h"
#include "datastore/store_instance.h"
#include "datastore/tree/store_tag_cursor.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kt_status_store.h"
#include "kt_string.h"

namespace kt::store {
namespace {

// The walk of one level: depth is that of the children it visits (the
// start's children are at depth 1).
struct CallbackWalk {
    StoreInstance *instance;
    LL2Request *request;
    EndNotice end;
    uint32_t depth;
};

// A zero mask selects every code. Otherwise bit n stands for code n, so mask 0x5 selects codes 0
// and 2. The bound check comes before the shift, which would be undefined from 64 on, so a nonzero
// mask never selects such codes.
bool Selected(uint64_t mask, uint32_t code) { return mask == 0 || (code < 64 && ((mask >> code) & 1) != 0); }

// Recurses through WalkChildren, so hits below a child are reported before the child itself. The
// first status other than KT_OK ends the whole walk.
StatusCode VisitChild(void *context, CacheObject *child) {
    auto *walk = static_cast<CallbackWalk *>(context);
    StoreInstance *instance = walk->instance;
    LL2Request *request = walk->request;
    // Depth 32 is still visited; a child at depth 33 fails here, which also bounds the recursion
    // on the call stack.
    if (walk->depth > kMaxScanDepth) return KT_ERR_LL2_TOO_MANY_POS;
    int leaf = 1;
    StatusCode status = KT_OK;
    // Set objects below the child are scanned ahead of its main-tree children. Either kind clears
    // leaf, so leaf is final only once both walks are done.
    if (instance->ptAdsChain != nullptr) status = AdsScanLeaf(instance, child, request, &leaf);
    if (status != KT_OK) return status;
    // A range is handed over whole: its sub-objects are not walked as children here, and the
    // object mask is not consulted before the call.
    if (child->wObjectCode == KT_OBJ_RANGE) {
        return ScanRange(instance, child, request, DecodeRangeSubObject, ScanUserData(request), leaf);
    }
    CallbackWalk inner{instance, request, walk->end, walk->depth + 1};
    status = WalkChildren(instance, walk->end, child, &leaf, VisitChild, &inner);
    if (status != KT_OK) return status;
    // The mask is tested only after the descent: it suppresses the report of this object, not of
    // the objects below it.
    if (!Selected(ScanObjectMask(request), child->wObjectCode)) return KT_OK;
    return ScanObject(instance, child, request, leaf);
}

// The PO box word, read through the dictionary's row of the word table.
StatusCode ReadPoBoxWord(const CacheObject *object, char (&word)[kRangeScanWordSize]) {
    // The PO box bits must be consumed first, because the word's kind and payload follow them in
    // the same bit stream.
    BitCursor cursor = ContentCursor(object);
    uint32_t payload = 0;
    if (MatchBitPattern(cursor, gatPoBoxBits, nullptr)->dwCode == KT_BITS_END_CODE) {
        return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "PO box bits");
    }
    const uint32_t kind = MatchBitPattern(cursor, WordTable(object->ptDict), &payload)->dwCode;
    if (kind == KT_BITS_END_CODE) return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "tag kind");
    return ReadDict(payload, kind, word, sizeof word, object->ptDict);
}

// Tests the tag stream's words in turn until one fits.
StatusCode TestTagStream(const CacheObject *object, const SearchParts &search, TagTextMatch *match, int *found) {
    BitCursor bits = ContentCursor(object);
    TagStreamCursor cursor(bits, WordTable(object->ptDict));
    for (;;) {
        TagStreamEntry entry;
        StatusCode status = cursor.Next(&entry);
        if (status != KT_OK) return status;
        // An entry can carry a word and also end the stream, so its word is tested before the end
        // is checked; the other order would lose the last word.
        if (entry.IsWord()) {
            char word[kRangeScanWordSize];
            status = ReadDict(entry.payload, entry.kind, word, sizeof word, object->ptDict);
            if (status == KT_OK) status = TestTagText(search, word, match, found);
            if (status != KT_OK || *found != 0) return status;
        }
        if (entry.EndsStream()) return KT_OK;
    }
}

}  // namespace

StatusCode DefaultMatch(void *userData, uint32_t part, uint32_t objectCode, const char *searchPart,
                        const char *dataPart, int *result, void **userPointer) {
    (void)userData;
    (void)part;
    (void)objectCode;
    *result = _StrICmp(searchPart, dataPart) == 0 ? 1 : 0;
    *userPointer = nullptr;
    return KT_OK;
}

// Returns KT_OK both for a miss and for a reported hit whose callback agreed; a hit's status is
// that of ReportHit.
StatusCode ScanObject(StoreInstance *instance, const CacheObject *object, LL2Request *request, int leaf) {
    const char *search = ScanSearchText(request);
    TagTextMatch match{ScanMatchFunction(request), ScanUserData(request), object->wObjectCode, nullptr};
    int found = 0;
    StatusCode status = KT_OK;
    // This test precedes the null object check, so an empty search reports null objects too,
    // without reading words or calling the match function.
    if (search == nullptr || search[0] == '\0') {
        found = 1;
    } else if (object->wObjectCode == KT_OBJ_NULL) {
        return KT_OK;
    } else {
        SearchParts parts;
        SplitSearch(search, &parts);
        if (object->wObjectCode == KT_OBJ_POBOX) {
            char word[kRangeScanWordSize];
            status = ReadPoBoxWord(object, word);
            if (status == KT_OK) status = TestTagText(parts, word, &match, &found);
        } else {
            status = TestTagStream(object, parts, &match, &found);
        }
    }
    if (status != KT_OK || found == 0) return status;
    return ReportHit(instance, object->qwPos, request, match.pvUserPointer, 0, search, 0, leaf);
}

// The start itself is never tested, only what lies below it. Its additional data sets are scanned
// even when it has no main-tree children to walk.
StatusCode CallbackScan(StoreInstance *instance, CacheObject *start, LL2Request *request) {
    int leaf = 1;
    StatusCode status = AdsScanLeaf(instance, start, request, &leaf);
    if (status != KT_OK || HasMainChildren(instance, start) == 0) return status;
    CallbackWalk walk{instance, request, EndNotice{ScanEndCallback(request), ScanUserData(request)}, 1};
    return WalkChildren(instance, walk.end, start, &leaf, VisitChild, &walk);
}

}  // namespace kt::store
