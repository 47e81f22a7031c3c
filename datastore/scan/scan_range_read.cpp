// A range object read for the match scans: its items into the frame's range
// storage, the items after the first, their tags and texts into the scan
// pools, the words of its sub-objects added to the items' tags, and the
// items of elements that the scan does not ask for dropped.
// kt-build: own-unit
#include <cstring>
#include <initializer_list>

#include "datastore/match/range_fits.h"
#include "datastore/scan/scan_context.h"
#include "datastore/scan/scan_pool.h"
#include "datastore/words/store_dictionary.h"
#include "datastore/store_instance.h"
#include "datastore/tree/store_tag_cursor.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kt_status_store.h"

namespace kt::store {
namespace {

// Only KT_BITS_END_CODE counts as a failure. A caller that just needs the cursor past the pattern,
// as for the PO box bits, leaves payload null.
bool Decodes(BitCursor &cursor, const BitPattern *table, uint32_t *payload = nullptr) {
    return MatchBitPattern(cursor, table, payload)->dwCode != KT_BITS_END_CODE;
}

StatusCode ReadWord(BitCursor &cursor, const MutTable *dictionary, char (&text)[kRangeScanWordSize]) {
    uint32_t payload = 0;
    const uint32_t kind = MatchBitPattern(cursor, WordTable(dictionary), &payload)->dwCode;
    // Emptied before the end code is tested, so the buffer is a terminated string on that path
    // too, where ReadDict does not run.
    text[0] = '\0';
    if (kind == KT_BITS_END_CODE) return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "range type");
    return ReadDict(payload, kind, text, sizeof text, dictionary);
}

// Splits a start word as the tree decoder does, the prefix tag (match
// number 0) and its text taken from the pools.
StatusCode ParseRangeStartPooled(ScanPool *pools, RangeItem *item, const char *text) {
    RangeStartPrefix prefix;
    StatusCode status = SplitRangeStart(item, text, &prefix);
    if (status != KT_OK || !prefix.present) return status;
    // The prefix lies within a word read into kRangeScanWordSize bytes.
    char tagWord[kRangeScanWordSize];
    std::memcpy(tagWord, prefix.text, prefix.length);
    tagWord[prefix.length] = '\0';
    char *tagText = nullptr;
    void *element = nullptr;
    // Until it is registered below, tagText is a bare pointer into the text pool. That works
    // because the element taken next comes from another pool; a second text appended before the
    // registration could move the bytes and leave the tag pointing at the old place.
    status = AppendText(pools, tagWord, &tagText);
    if (status == KT_OK) status = TakeElement(pools, kTagPool, &element);
    if (status != KT_OK) return status;
    auto *tag = static_cast<LLDTag *>(element);
    *tag = LLDTag{prefix.tagNumber, 0, tagText};
    item->ptTag = tag;
    item->wTagCount = 1;
    status = RegisterPointer(pools, kTagPool, &item->ptTag);
    if (status == KT_OK) status = RegisterPointer(pools, kTextPool, &tag->sTagData);
    return status;
}

// Codes 0 and 1 give the steps 1 and 2, swapped by bIsNumeric: code 0 is step 2 for a numeric item
// and 1 otherwise, code 1 the reverse. Codes 2 and 3 carry the step as payload. ReadItem splits
// the start word before calling this, so that bIsNumeric is settled.
StatusCode ReadStep(BitCursor &cursor, RangeItem *item) {
    uint32_t payload = 0;
    switch (MatchBitPattern(cursor, gatStepBits, &payload)->dwCode) {
        case 0: item->dwStep = item->bIsNumeric != 0 ? 2 : 1; return KT_OK;
        case 1: item->dwStep = item->bIsNumeric != 0 ? 1 : 2; return KT_OK;
        case 2:
        case 3: item->dwStep = payload; return KT_OK;
        default: return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "range item type");
    }
}

// A suffix word into the text pool; the empty word (or one that cannot be
// read) gives none.
StatusCode ReadSuffix(ScanPool *pools, BitCursor &cursor, const MutTable *dictionary, char **suffix) {
    char word[kRangeScanWordSize];
    const StatusCode status = ReadWord(cursor, dictionary, word);
    // Has to come before the next test, which would turn this status into KT_OK and let the read
    // go on from bits that matched no word pattern.
    if (status == KT_ERR_LL2_INCONSISTENT) return status;
    if (status != KT_OK || word[0] == '\0') return KT_OK;
    const StatusCode appended = AppendText(pools, word, suffix);
    return appended == KT_OK ? RegisterPointer(pools, kTextPool, suffix) : appended;
}

// The items of the range: the first in the frame's storage, the others
// from the range item pool, chained.
class ItemReader {
public:
    explicit ItemReader(ScanPool *pools) : pools_(pools) {}
    // The pool knows item_ by its address inside this reader, so the registration must end with
    // the reader; otherwise a later growth of the pool would write into a dead stack object. A
    // copied reader would hold an unregistered pointer, hence the deleted copies.
    ~ItemReader() { UnregisterPointer(pools_, kRangeItemPool, &item_); }
    ItemReader(const ItemReader &) = delete;
    ItemReader &operator=(const ItemReader &) = delete;

    StatusCode Read(BitCursor &cursor, const MutTable *dictionary, RangeObject *range) {
        uint32_t payload = 0, count = 0;
        const uint32_t typeCode = MatchBitPattern(cursor, gatRangeTypeBits, &payload)->dwCode;
        if (typeCode == KT_BITS_END_CODE || !ReadBits(cursor, 1, &range->bIsChildI) ||
            !Decodes(cursor, gatRangeCountBits, &count)) {
            return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "range item");
        }
        // Code 0 is type 0; any other code gives payload + 1, so payload 0 means type 1
        // (fractions) and payload 1 type 2 (suffixes). A payload of 2 or more passes here and is
        // refused by ReadItem, after the item's start word and step have been read.
        range->dwType = typeCode == 0 ? 0 : static_cast<uint64_t>(payload) + 1;
        range->dwCount = count;
        // The item being read may lie in the pool, which moves as it grows.
        item_ = &range->tFirst;
        StatusCode status = RegisterPointer(pools_, kRangeItemPool, &item_);
        while (status == KT_OK) {
            bool more = false;
            status = ReadItem(cursor, dictionary, range->dwType, &more);
            if (status != KT_OK || !more) break;
            void *element = nullptr;
            status = TakeElement(pools_, kRangeItemPool, &element);
            if (status != KT_OK) break;
            // TakeElement may have moved the pool, so the link is written through the registered
            // item_. The new ptNext is registered before item_ steps on, which keeps the chain
            // whole when the pool grows again.
            item_->ptNext = static_cast<RangeItem *>(element);
            status = RegisterPointer(pools_, kRangeItemPool, &item_->ptNext);
            item_ = item_->ptNext;
        }
        return status;
    }

private:
    // Reads in bit order: two bits of byIxType, the start word, the step, then a tail chosen by
    // the range's type. *more is written for type 0 alone, so a range of type 1 or 2 ends after
    // its first item; dwCount plays no part in the length of the chain.
    StatusCode ReadItem(BitCursor &cursor, const MutTable *dictionary, uint64_t type, bool *more) {
        // A plain pointer is enough here: this call takes tags and texts but no range items, so
        // the item's own pool does not move meanwhile.
        RangeItem *item = item_;
        item->wObjType = kNoCode;
        item->wPsMatchMax = kNoCode;
        uint32_t ixType = 0;
        if (!ReadBits(cursor, 2, &ixType)) return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "range item type cut short");
        item->byIxType = static_cast<uint8_t>(ixType);
        char text[kRangeScanWordSize];
        StatusCode status = ReadWord(cursor, dictionary, text);
        if (status == KT_OK) status = ParseRangeStartPooled(pools_, item, text);
        if (status == KT_OK) status = ReadStep(cursor, item);
        if (status != KT_OK) return status;
        switch (type) {
            case 0: {
                uint32_t follows = 0;
                if (!ReadBits(cursor, 1, &follows)) {
                    return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "range item cut short");
                }
                *more = follows != 0;
                return KT_OK;
            }
            case 1:
                // The list follows the order of the values in the bits; changing it would put them
                // into the wrong fields.
                for (uint32_t *fraction : {&item->wStartNumerator, &item->wStartDenominator, &item->wEndNumerator,
                                           &item->wEndDenominator}) {
                    if (!Decodes(cursor, gatRangeFractBits, fraction)) {
                        return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "range fraction");
                    }
                }
                return KT_OK;
            case 2:
                status = ReadSuffix(pools_, cursor, dictionary, &item->psStartSuffix);
                return status == KT_OK ? ReadSuffix(pools_, cursor, dictionary, &item->psEndSuffix) : status;
            default:
                return kt::DataCorrupt(KT_ERR_LL2_BAD_RANGE_TYPE, "range type other than 0, 1 and 2");
        }
    }

    ScanPool *pools_;
    RangeItem *item_ = nullptr;
};

// The words of a sub-object added to its item's tags.
StatusCode AddSubObjectWords(StoreInstance *instance, const CacheObject *sub, RangeItem *item) {
    if (sub->wObjectCode == KT_OBJ_NULL) return KT_OK;
    char word[kRangeScanWordSize];
    if (sub->wObjectCode == KT_OBJ_POBOX) {
        BitCursor cursor = ContentCursor(sub);
        if (!Decodes(cursor, gatPoBoxBits)) return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "PO box bits");
        const StatusCode status = ReadWord(cursor, sub->ptDict, word);
        if (status != KT_OK) return status;
        // AddRangeItemTagWord writes wTagNum whenever it succeeds, so the first tag's own number
        // is handed back to it; a plain 0 would overwrite it. For an item without tags the word
        // becomes a new tag with number 0.
        const uint32_t tagNumber = item->wTagCount != 0 ? item->ptTag[0].wTagNum : 0;
        return AddRangeItemTagWord(instance, word, tagNumber, 0, item);
    }
    BitCursor bits = ContentCursor(sub);
    TagStreamCursor stream(bits, WordTable(sub->ptDict));
    // Counts only words that have text, and serves as both tag number and index, so empty words
    // leave no gap: "a", "", "b" go to the tags 0 and 1. Word 0 joins a prefix tag that is already
    // there and sets its number to 0.
    uint32_t added = 0;
    for (;;) {
        TagStreamEntry entry;
        StatusCode status = stream.Next(&entry);
        if (status != KT_OK) return status;
        if (entry.IsWord()) {
            status = ReadDict(entry.payload, entry.kind, word, sizeof word, sub->ptDict);
            if (status == KT_OK && word[0] != '\0') {
                status = AddRangeItemTagWord(instance, word, added, added, item);
                ++added;
            }
            if (status != KT_OK) return status;
        }
        // Tested after the word, because an entry that ends the stream may also carry a word.
        if (entry.EndsStream()) return KT_OK;
    }
}

// One sub-object per item, directly behind the range's ancillary bytes.
StatusCode ReadSubObjects(StoreInstance *instance, CacheObject *range, RangeObject *contents,
                          SubObjectDecoder decoder) {
    uint64_t offset = range->qwSize + range->qwAncLength;
    StatusCode status = KT_OK;
    for (RangeItem *item = &contents->tFirst; item != nullptr && status == KT_OK; item = item->ptNext) {
        // Items left over when the bytes run out keep what SetRangeElements gave them in
        // MatchRange.
        if (offset >= range->qwDataAvail) break;
        CacheObject sub;
        sub.qwPos = range->qwPos + offset;
        status = decoder(instance, range, range->pbyData + offset, range->qwDataAvail - offset, &sub);
        if (status == KT_OK) {
            SetRangeElement(item, range, sub.wObjectCode, CountSameType);
            status = AddSubObjectWords(instance, &sub, item);
        }
        // Read before sub is cleared. A next offset other than 0 ends the row, and so does size 0,
        // which would leave offset in place and decode the same bytes again for the next item.
        const bool last = sub.qwNextOffset != 0 || sub.qwSize == 0;
        offset += sub.qwSize;
        ClearCacheObject(instance, &sub);
        // Finding no object ends the row without an error. The test stands behind ClearCacheObject
        // so that sub is released on this path too.
        if (status == KT_ERR_LL2_NO_OBJECT) return KT_OK;
        if (last) break;
    }
    return status;
}

// Registers the pointer fields of an item that was copied into place.
StatusCode RegisterItem(ScanPool *pools, RangeItem *item) {
    // A registration belongs to the address of a pointer field, not to its value. A struct copy
    // therefore brings the pointers along but not their registrations, and without new ones they
    // would go stale when a pool moves.
    StatusCode status = KT_OK;
    if (item->ptTag != nullptr) status = RegisterPointer(pools, kTagPool, &item->ptTag);
    if (status == KT_OK && item->ptNext != nullptr) status = RegisterPointer(pools, kRangeItemPool, &item->ptNext);
    for (char **suffix : {&item->psStartSuffix, &item->psEndSuffix}) {
        if (status == KT_OK && *suffix != nullptr) status = RegisterPointer(pools, kTextPool, suffix);
    }
    return status;
}

StatusCode DropIneligibleItems(ScanPool *pools, ScanFrame *frame, const ScanContext *context) {
    RangeObject *range = &frame->tRange;
    auto eligible = [context](const RangeItem *item) {
        return IsObjectLevelEligible(context, item->wObjType, item->wLevelNum) != 0;
    };
    // The first item is left for last, since it lies in the frame and cannot be unlinked. For A,
    // B, C, D with only C and D eligible, the loop unlinks B and tests C in its place; A is then
    // overwritten by C, leaving C, D. After an unlink previous stays put, so neighbouring
    // ineligible items are all caught.
    for (RangeItem *previous = &range->tFirst; previous->ptNext != nullptr;) {
        if (eligible(previous->ptNext)) {
            previous = previous->ptNext;
        } else {
            previous->ptNext = previous->ptNext->ptNext;
        }
    }
    if (eligible(&range->tFirst)) return KT_OK;
    // Any follower still chained has passed the test, so an empty chain here means that no item is
    // left, and the frame loses its range and its relevance.
    if (range->tFirst.ptNext == nullptr) {
        frame->tLevel.ptRange = nullptr;
        frame->bRelevant = 0;
        return KT_OK;
    }
    range->tFirst = *range->tFirst.ptNext;
    return RegisterItem(pools, &range->tFirst);
}

}  // namespace

// A wordIndex below the item's tag count joins the word to that tag's text. Any other index
// appends exactly one tag, at index count, however far beyond the end it lies. wTagCount counts
// only while ptTag is set.
StatusCode AddRangeItemTagWord(StoreInstance *instance, const char *word, uint32_t tagNumber, uint32_t wordIndex,
                               RangeItem *item) {
    ScanPool *pools = instance->atScanPools;
    const uint32_t count = item->ptTag != nullptr ? item->wTagCount : 0;
    LLDTag *tag = nullptr;
    if (wordIndex < count) {
        tag = item->ptTag + wordIndex;
    } else {
        // An item's tags are one array: when other tags were taken since the
        // item's, its tags are copied to the end of the pool first.
        ScanPool &tags = pools[kTagPool];
        // Say two items hold one prefix tag each, in the pool's slots 0 and 1. A second word for
        // the first item finds its tags ending at slot 1 while the pool ends at 2, so its tag is
        // copied to slot 2, the new one takes slot 3, and ptTag moves to slot 2.
        const bool atTop =
            count == 0 || item->ptTag + count == reinterpret_cast<LLDTag *>(tags.pbyElements) + tags.qwCount;
        // Kept as an index because TakeElement may move the pool; the pointer is formed from
        // pbyElements once all elements are taken.
        const uint64_t first = tags.qwCount;
        for (uint32_t i = 0; !atTop && i < count; ++i) {
            void *element = nullptr;
            StatusCode status = TakeElement(pools, kTagPool, &element);
            if (status != KT_OK) return status;
            auto *copy = static_cast<LLDTag *>(element);
            *copy = item->ptTag[i];
            if (copy->sTagData != nullptr) status = RegisterPointer(pools, kTextPool, &copy->sTagData);
            if (status != KT_OK) return status;
        }
        void *element = nullptr;
        StatusCode status = TakeElement(pools, kTagPool, &element);
        if (status != KT_OK) return status;
        if (!atTop || count == 0) {
            item->ptTag = reinterpret_cast<LLDTag *>(tags.pbyElements) + first;
            status = RegisterPointer(pools, kTagPool, &item->ptTag);
            if (status != KT_OK) return status;
        }
        item->wTagCount = count + 1;
        tag = item->ptTag + count;
    }
    // An empty word leaves existing text alone, but a tag that has no text yet still gets its text
    // from the pool.
    if (word[0] != '\0' || tag->sTagData == nullptr) {
        StatusCode status = AppendJoinedText(pools, &tag->sTagData, word);
        if (status == KT_OK) status = RegisterPointer(pools, kTextPool, &tag->sTagData);
        if (status != KT_OK) return status;
    }
    tag->wMatchNum = 0;
    tag->wTagNum = tagNumber;
    return KT_OK;
}

// The order matters: ReadRangeTagNumbers goes on where the item reader left the cursor,
// SetRangeElements runs before ReadSubObjects sets single items anew, and eligibility comes last
// because it reads wObjType and wLevelNum. After a failure the frame still points at a partly read
// range with bRelevant 1, so callers must check the status first.
StatusCode MatchRange(StoreInstance *instance, ScanFrame *frame, const ScanContext *context, SubObjectDecoder decoder,
                      int allTags) {
    ScanPool *pools = instance->atScanPools;
    CacheObject *object = frame->ptObject;
    frame->tRange = RangeObject{};
    frame->tLevel.ptRange = &frame->tRange;
    frame->tLevel.wTagCount = 0;
    frame->tLevel.ptTag = nullptr;
    frame->bRelevant = 1;
    BitCursor cursor = ContentCursor(object);
    StatusCode status;
    {
        // The inner block ends the reader, and with it the registration of item_, before the later
        // steps take more from the pools.
        ItemReader reader(pools);
        status = reader.Read(cursor, frame->ptDict, &frame->tRange);
    }
    if (status == KT_OK) status = ReadRangeTagNumbers(cursor, &frame->tRange);
    if (status != KT_OK) return status;
    SetRangeElements(object, &frame->tRange, CountSameType);
    if (object->qwNextOffset != 0) status = ReadSubObjects(instance, object, &frame->tRange, decoder);
    if (status == KT_OK && allTags == 0) status = DropIneligibleItems(pools, frame, context);
    return status;
}

}  // namespace kt::store
