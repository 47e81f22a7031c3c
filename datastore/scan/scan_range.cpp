// The callback scan's test of a range object: the words of its sub-objects,
// item by item, against the search text (RangeWordTest), then the items
// that have no sub-object with the empty word.
#include "datastore/match/range_fits.h"
#include "datastore/scan/scan_context.h"
#include "datastore/scan/scan_requests.h"
#include "datastore/words/store_dictionary.h"
#include "datastore/store_instance.h"
#include "datastore/tree/store_tag_cursor.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kt_status_store.h"

namespace kt::store {
namespace {

// Tests one range object for a callback scan and reports at most one hit. ScanRange first counts
// the items, then walks the sub-objects stored behind the range's own data, and turns to the bare
// items only if no word fitted and items are left over. One RangeScan travels through these steps
// and carries the search and the hit; a nonzero hit.found stops further tests. Errors pass up
// through the returned status, and a hit is reported only when that status is KT_OK.
constexpr uint32_t kTypePlain = 0;
constexpr uint32_t kTypeFractions = 1;
constexpr uint32_t kTypeSuffixes = 2;

// Reads one code from the cursor and is false at the table's end code. Callers chain these reads
// with ||, so their order of evaluation is the order of the fields in the bits.
bool Decodes(BitCursor &cursor, const BitPattern *table, uint32_t *payload = nullptr) {
    return MatchBitPattern(cursor, table, payload)->dwCode != KT_BITS_END_CODE;
}

// A mask of 0 selects every code; otherwise bit n selects code n, so 0x14 selects 2 and 4. The
// bound comes before the shift, as shifting a 64-bit value by 64 or more is undefined; such codes
// pass only with mask 0.
bool Selected(uint64_t mask, uint32_t code) { return mask == 0 || (code < 64 && ((mask >> code) & 1) != 0); }

// The number of the range's items: its header, then the items until one
// says that none follows.
StatusCode CountRangeItems(const CacheObject *range, uint32_t *count) {
    BitCursor cursor = ContentCursor(range);
    const BitPattern *words = WordTable(range->ptDict);
    uint32_t payload = 0;
    const uint32_t typeCode = MatchBitPattern(cursor, gatRangeTypeBits, &payload)->dwCode;
    // The count code in the header is decoded only to get past it; the number of items comes from
    // walking them.
    if (typeCode == KT_BITS_END_CODE || !SkipBits(cursor, 1) || !Decodes(cursor, gatRangeCountBits)) {
        return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "range item");
    }
    // With a nonzero type code, payload 0 gives kTypeFractions and payload 1 gives kTypeSuffixes.
    const uint32_t type = typeCode == 0 ? kTypePlain : payload + 1;
    *count = 0;
    // Only the plain type has a bit telling whether another item follows, so the other types count
    // exactly one. Plain items with the bits 1, 1, 0 count three.
    for (bool more = true; more;) {
        ++*count;
        more = false;
        if (!SkipBits(cursor, 2) || !Decodes(cursor, words) || !Decodes(cursor, gatStepBits)) {
            return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "range item");
        }
        if (type == kTypeFractions) {
            for (int i = 0; i < 4; ++i) {
                if (!Decodes(cursor, gatRangeFractBits)) {
                    return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "range fraction");
                }
            }
        } else if (type == kTypePlain) {
            uint32_t follows = 0;
            if (!ReadBits(cursor, 1, &follows)) return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "range item cut short");
            more = follows != 0;
        } else if (type == kTypeSuffixes) {
            if (!Decodes(cursor, words) || !Decodes(cursor, words)) {
                return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "range words");
            }
        }
    }
    return KT_OK;
}

// One range under test: its bytes, the search, the hit.
struct RangeScan {
    CacheObject *range;
    RangeWordSearch search;
    RangeWordHit hit;
};

StatusCode TestWord(RangeScan &scan, uint32_t item, const char *word, uint32_t code) {
    // The search is shared by all tests of the range, so the code is set anew before each one.
    scan.search.objectCode = code;
    const CacheObject *range = scan.range;
    return RangeWordTest(range->ptDict, range->pbyData, range->qwDataAvail, range->qwHeaderBits, item, word,
                         scan.search, &scan.hit);
}

// The words of sub-object (standing for item) in turn until one fits.
StatusCode TestSubObject(RangeScan &scan, const CacheObject *sub, uint32_t item) {
    // An empty sub-object has no words, but the caller still counts it, which keeps the item
    // numbers in step.
    if (sub->wObjectCode == KT_OBJ_NULL) return KT_OK;
    const MutTable *dictionary = sub->ptDict;
    char word[kRangeScanWordSize];
    // A PO box holds a single dictionary entry behind its own bits; other sub-objects hold a
    // stream of entries.
    if (sub->wObjectCode == KT_OBJ_POBOX) {
        BitCursor cursor = ContentCursor(sub);
        uint32_t payload = 0;
        if (!Decodes(cursor, gatPoBoxBits)) return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "PO box bits");
        const uint32_t kind = MatchBitPattern(cursor, WordTable(dictionary), &payload)->dwCode;
        if (kind == KT_BITS_END_CODE) return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "tag kind");
        const StatusCode status = ReadDict(payload, kind, word, sizeof word, dictionary);
        return status != KT_OK ? status : TestWord(scan, item, word, KT_OBJ_POBOX);
    }
    BitCursor bits = ContentCursor(sub);
    TagStreamCursor stream(bits, WordTable(dictionary));
    for (;;) {
        TagStreamEntry entry;
        StatusCode status = stream.Next(&entry);
        if (status != KT_OK) return status;
        if (entry.IsWord()) {
            status = ReadDict(entry.payload, entry.kind, word, sizeof word, dictionary);
            if (status == KT_OK) status = TestWord(scan, item, word, sub->wObjectCode);
            // Leaving at the first hit keeps a later word from overwriting it.
            if (status != KT_OK || scan.hit.found != 0) return status;
        }
        // Asked after the word test, because an entry can be a word and end the stream at once.
        if (entry.EndsStream()) return KT_OK;
    }
}

// The sub-objects in turn, item k for the k-th; *tested the number decoded.
StatusCode TestSubObjects(StoreInstance *instance, RangeScan &scan, SubObjectDecoder decoder, uint64_t mask,
                          uint32_t *tested, uint32_t *lastCode) {
    CacheObject *range = scan.range;
    // For a range at position 1000 with qwSize 40 and qwAncLength 8, the first sub-object is at
    // 1048; if that one has size 20, the next is at 1068.
    uint64_t offset = range->qwSize + range->qwAncLength;
    for (;;) {
        if (offset >= range->qwDataAvail) return KT_OK;
        CacheObject sub;
        sub.qwPos = range->qwPos + offset;
        StatusCode status = decoder(instance, range, range->pbyData + offset, range->qwDataAvail - offset, &sub);
        if (status == KT_OK) {
            *lastCode = sub.wObjectCode;
            if (Selected(mask, sub.wObjectCode)) status = TestSubObject(scan, &sub, *tested);
        }
        // A zero qwNextOffset in a sub-object means that another one follows. This and the size
        // are copied before the object is cleared, which happens on every path, failures included.
        const bool more = sub.qwNextOffset == 0;
        const uint64_t size = sub.qwSize;
        ClearCacheObject(instance, &sub);
        // Finding no object ends the walk normally and leaves *tested unchanged.
        if (status == KT_ERR_LL2_NO_OBJECT) return KT_OK;
        if (status != KT_OK) return status;
        ++*tested;
        // A size of 0 would leave the offset where it is and decode the same bytes forever.
        if (!more || scan.hit.found != 0 || size == 0) return KT_OK;
        offset += size;
    }
}

// The items that have no sub-object, with the empty word: the first stands
// for a postcode (two items) or a premise (one item), the second for a PO
// box (two items) or a premise, later ones for premises.
StatusCode TestBareItems(RangeScan &scan, uint64_t mask, uint32_t tested, uint32_t items, uint32_t lastCode) {
    StatusCode status = KT_OK;
    if (tested == 0) {
        if (items == 2 && Selected(mask, KT_OBJ_POSTCODE)) {
            status = TestWord(scan, 0, "", KT_OBJ_POSTCODE);
        } else if (items == 1 && Selected(mask, KT_OBJ_PREMISE)) {
            status = TestWord(scan, 0, "", KT_OBJ_PREMISE);
        } else if (items != 1 && items != 2 && mask == 0) {
            // For other item counts the first item is tried only without a mask, under the code
            // the caller supplies, which is KT_OBJ_PREMISE if no sub-object was decoded.
            status = TestWord(scan, 0, "", lastCode);
        }
    }
    if (status != KT_OK || scan.hit.found != 0) return status;
    if (tested == 0 && items == 2 && Selected(mask, KT_OBJ_POBOX)) {
        status = TestWord(scan, 1, "", KT_OBJ_POBOX);
    } else if (tested == 1 && Selected(mask, KT_OBJ_PREMISE)) {
        status = TestWord(scan, 1, "", KT_OBJ_PREMISE);
    } else if (tested > 1 && Selected(mask, KT_OBJ_PREMISE)) {
        // Items count from 0, so tested is also the index of the first item past the sub-objects:
        // three of them stand for items 0 to 2, and this tests item 3.
        status = TestWord(scan, tested, "", KT_OBJ_PREMISE);
    }
    return status;
}

}  // namespace

StatusCode ScanRange(StoreInstance *instance, CacheObject *range, LL2Request *request, SubObjectDecoder decoder,
                     void *user, int leaf) {
    uint32_t items = 0;
    // Counting decodes the items first, so a corrupt one fails the range before any word is
    // tested.
    StatusCode status = CountRangeItems(range, &items);
    if (status != KT_OK) return status;
    const uint64_t mask = ScanObjectMask(request);
    RangeScan scan{range, RangeWordSearch{ScanSearchText(request), ScanMatchFunction(request), user, 0}, {}};
    uint32_t tested = 0;
    uint32_t lastCode = KT_OBJ_PREMISE;
    // A range whose qwNextOffset is 0 has no sub-objects to walk, and tested stays 0.
    if (range->qwNextOffset != 0) status = TestSubObjects(instance, scan, decoder, mask, &tested, &lastCode);
    if (status == KT_OK && scan.hit.found == 0 && tested < items) {
        status = TestBareItems(scan, mask, tested, items, lastCode);
    }
    if (status != KT_OK || scan.hit.found == 0) return status;
    // The position reported is the range's own, even when a sub-object's word fitted; the item
    // number tells which part it was.
    return ReportHit(instance, range->qwPos, request, scan.hit.userPointer, scan.hit.item, scan.hit.rest,
                     scan.hit.restLength, leaf);
}

}  // namespace kt::store
