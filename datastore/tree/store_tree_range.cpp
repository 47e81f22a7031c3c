// House-number range objects: their contents into a RangeObject with its
// chain of items (start word split into number or letter and prefix tag,
// step, fractions or suffixes, tag numbers), the elements the items stand
// for, and the range's sub-objects whose tags the items take over.
#include <cstring>

#include "datastore/lld/lld_parts.h"
#include "datastore/tree/store_data_cache.h"
#include "datastore/words/store_dictionary.h"
#include "datastore/store_instance.h"
#include "datastore/tree/store_tree.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"

namespace kt::store {
namespace {

// Range start and suffix words are read into this many bytes (terminator included).
constexpr uint64_t kRangeWordSize = 50;
// In a range start word this byte ends the digits of a tag number; the prefix text follows it.
// SplitRangeStart is its one user here.
constexpr char kNumberSeparator = 18;
// A next offset of exactly this size is still passed to ManageDataCache; a larger one is replaced
// by 0.
constexpr uint64_t kLongestPrefetch = 65536;
// Internal: the walk of a range's sub-objects ends early without error.
constexpr StatusCode kNoSubObjects = 1;

// Switches the index-number display off for a dictionary and its secondary
// table while a range decodes, so that its words read as text.
class DisplayOff {
public:
    // A null table makes the guard do nothing, in the constructor and the destructor alike. The
    // flags are changed in the table itself, so whoever else reads through it while the guard
    // lives also sees the display off.
    explicit DisplayOff(MutTable *table) : table_(table) {
        if (table_ == nullptr) return;
        saved_ = table_->bDisplay;
        table_->bDisplay = 0;
        if (table_->ptSecondary != nullptr) {
            savedSecondary_ = table_->ptSecondary->bDisplay;
            table_->ptSecondary->bDisplay = 0;
        }
    }
    ~DisplayOff() {
        if (table_ == nullptr) return;
        table_->bDisplay = saved_;
        // ptSecondary must be the same table here as in the constructor: one attached in between
        // would receive savedSecondary_'s initial 0 instead of its own flag.
        if (table_->ptSecondary != nullptr) table_->ptSecondary->bDisplay = savedSecondary_;
    }
    // A copy would write the saved flags back a second time, possibly after someone had changed
    // them again.
    DisplayOff(const DisplayOff &) = delete;
    DisplayOff &operator=(const DisplayOff &) = delete;

private:
    MutTable *table_;
    int32_t saved_ = 0;
    int32_t savedSecondary_ = 0;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A new _AllocFixed text of the bytes [begin, end).
char *StoreText(const char *begin, const char *end) {
    // An empty or reversed span gives an empty text, not null, so a null result always means that
    // the allocation failed.
    const uint64_t length = end > begin ? static_cast<uint64_t>(end - begin) : 0;
    auto *text = static_cast<char *>(_AllocFixed(0, length + 1));
    if (text == nullptr) return nullptr;
    if (length != 0) std::memcpy(text, begin, length);
    text[length] = '\0';
    return text;
}

// first + second as a new text.
char *JoinTexts(const char *first, const char *second) {
    // A null text counts as empty, so a tag without text can be joined like the others.
    const uint64_t a = first != nullptr ? std::strlen(first) : 0;
    const uint64_t b = second != nullptr ? std::strlen(second) : 0;
    auto *text = static_cast<char *>(_AllocFixed(0, a + b + 1));
    if (text == nullptr) return nullptr;
    if (a != 0) std::memcpy(text, first, a);
    if (b != 0) std::memcpy(text + a, second, b);
    text[a + b] = '\0';
    return text;
}

// Expects an item whose memory is already zeroed and sets only what must differ from zero or be
// stated. wObjType stays kNoCode until SetRangeElement names an element, so an item that none is
// assigned to can be told apart.
void InitItem(RangeItem *item) {
    item->wObjType = kNoCode;
    item->wPsMatchMax = kNoCode;
    item->psMatch = nullptr;
}

// One word reference of the range's contents, read into text. -2406 when the
// reference does not decode, else ReadDict's status.
StatusCode ReadRangeWord(BitCursor &cursor, const MutTable *dictionary, char (&text)[kRangeWordSize],
                         uint32_t *kind) {
    uint32_t payload = 0;
    *kind = MatchBitPattern(cursor, WordTable(dictionary), &payload)->dwCode;
    if (*kind == KT_BITS_END_CODE) return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "range type");
    // Leaves a valid empty text in place before ReadDict gets the buffer.
    text[0] = '\0';
    return ReadDict(payload, *kind, text, kRangeWordSize, dictionary);
}

// A suffix word: none for the empty word or one that cannot be read.
StatusCode ReadSuffix(BitCursor &cursor, const MutTable *dictionary, char **suffix) {
    char text[kRangeWordSize];
    uint32_t kind = 0;
    const StatusCode status = ReadRangeWord(cursor, dictionary, text, &kind);
    // A reference that does not decode must fail the range, because the position of the following
    // bits is then unknown. Other read failures come after the reference was consumed, so the next
    // field can still be read and the suffix just stays null.
    if (status == KT_ERR_LL2_INCONSISTENT) return status;
    if (status != KT_OK || text[0] == '\0') return KT_OK;
    *suffix = StoreText(text, text + std::strlen(text));
    return *suffix != nullptr ? KT_OK : _ErrorSignal(KT_ERR_NO_MEMORY, "CreateRangeFromData", 1);
}

// The short codes give a step that depends on the kind of member: code 0 means 2 for numbers and 1
// for letters, code 1 the reverse. Codes 2 and 3 carry the step as payload. bIsNumeric must
// therefore be set before this is called.
StatusCode ReadStep(BitCursor &cursor, RangeItem *item) {
    uint32_t payload = 0;
    switch (MatchBitPattern(cursor, gatStepBits, &payload)->dwCode) {
        case 0:
            item->dwStep = item->bIsNumeric != 0 ? 2 : 1;
            return KT_OK;
        case 1:
            item->dwStep = item->bIsNumeric != 0 ? 1 : 2;
            return KT_OK;
        case 2:
        case 3:
            item->dwStep = payload;
            return KT_OK;
        default:
            return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "range item");
    }
}

// The range's type, child flag, member count and its chain of items.
StatusCode ReadItems(BitCursor &cursor, const MutTable *dictionary, RangeObject *range) {
    uint32_t payload = 0;
    const uint32_t typeCode = MatchBitPattern(cursor, gatRangeTypeBits, &payload)->dwCode;
    if (typeCode == KT_BITS_END_CODE) return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "range type");
    // Type 0 has a code of its own; the other codes store the type less one, so payload 0 gives
    // type 1 and payload 1 gives type 2. Larger payloads get through here and are refused in the
    // switch below, after the first item's start and step were read.
    range->dwType = typeCode == 0 ? 0 : static_cast<uint64_t>(payload) + 1;
    uint32_t count = 0;
    if (!ReadBits(cursor, 1, &range->bIsChildI) ||
        MatchBitPattern(cursor, gatRangeCountBits, &count)->dwCode == KT_BITS_END_CODE) {
        return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "range type");
    }
    // The count is only stored. The length of the chain comes from the follow bit behind each item
    // of a type 0 range, not from this number.
    range->dwCount = count;

    for (RangeItem *item = &range->tFirst;;) {
        InitItem(item);
        uint32_t ixType = 0, kind = 0;
        if (!ReadBits(cursor, 2, &ixType)) return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "range item type cut short");
        item->byIxType = static_cast<uint8_t>(ixType);
        char text[kRangeWordSize];
        StatusCode status = ReadRangeWord(cursor, dictionary, text, &kind);
        // The start word has to be parsed before the step is read, since ReadStep needs to know
        // whether the member is a number or a letter.
        if (status == KT_OK) status = ParseRangeStart(item, text);
        if (status == KT_OK) status = ReadStep(cursor, item);
        if (status != KT_OK) return status;
        // Only type 0 goes round the loop again. Types 1 and 2 return from inside the switch, so
        // they have exactly one item, with two fractions or two suffixes behind it.
        switch (range->dwType) {
            case 1: {
                uint32_t *fractions[] = {&item->wStartNumerator, &item->wStartDenominator, &item->wEndNumerator,
                                         &item->wEndDenominator};
                for (uint32_t *fraction : fractions) {
                    if (MatchBitPattern(cursor, gatRangeFractBits, fraction)->dwCode == KT_BITS_END_CODE) {
                        return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "range item");
                    }
                }
                return KT_OK;
            }
            case 0: {
                uint32_t follows = 0;
                if (!ReadBits(cursor, 1, &follows)) {
                    return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "range item cut short");
                }
                if (follows == 0) return KT_OK;
                auto *next = static_cast<RangeItem *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(RangeItem)));
                if (next == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "CreateRangeFromData", 1);
                // The new item is linked in while still empty, so that it already belongs to the
                // range if reading it fails and CreateRangeFromData destroys the whole range.
                item->ptNext = next;
                item = next;
                break;
            }
            case 2:
                status = ReadSuffix(cursor, dictionary, &item->psStartSuffix);
                if (status == KT_OK) status = ReadSuffix(cursor, dictionary, &item->psEndSuffix);
                return status;
            default:
                return kt::DataCorrupt(KT_ERR_LL2_BAD_RANGE_TYPE, "range type other than 0, 1 and 2");
        }
    }
}

// Chooses the decoder for a range's sub-object. A range within a range is refused, so decoding
// never recurses, and a null object adds no tags, which AttachRangeItemTags accepts.
StatusCode DecodeSubContents(CacheObject *child, StoreInstance *instance) {
    switch (child->wObjectCode) {
        case KT_OBJ_POBOX:
            return CreatePOBoxFromData(child, instance);
        case KT_OBJ_NULL:
            return KT_OK;
        case KT_OBJ_RANGE:
            return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "range item");
        default:
            return DecodeTags(child, instance);
    }
}

// One sub-object of the range at the running position for item: its tags
// go to the item, and the running position moves past it. kNoSubObjects when
// the first candidate of a last child is no child of the range.
StatusCode DecodeSubObject(CacheObject *object, RangeItem *item, CacheObject *child, StoreInstance *instance,
                           uint64_t *running) {
    // qwEncOffset is the distance back to the parent: for a range at 100, a child at 130 must hold
    // 30. The first comparison keeps the unsigned subtraction from wrapping around.
    if (child->qwEncOffset > child->qwPos || child->qwPos - child->qwEncOffset != object->qwPos) {
        // A last child has a non-zero next offset whether or not sub-objects follow, so a foreign
        // object at the first candidate position just means there are none. For later items, or a
        // range that is not a last child, the same mismatch is an error.
        const bool none = object->qwNextOffset == kLastChild && item == &object->ptRange->tFirst;
        return none ? kNoSubObjects : kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "range without sub-objects");
    }
    child->qwAncLength = 0;
    // The parent link is needed while decoding, because the alias lookup in AppendTagWord counts
    // levels from it. It is taken off again below, on success and failure alike.
    child->ptParent = object;
    StatusCode status = DecodeSubContents(child, instance);
    if (status == KT_OK) {
        // The element code must be set before the tags are attached: AttachRangeItemTags joins
        // them differently for a PO box.
        SetRangeElement(item, object, child->wObjectCode, CountSameTypeAncestors);
        status = AttachRangeItemTags(item, child);
    }
    child->ptParent = nullptr;
    if (status != KT_OK) return status;
    // Gives the next item a provisional premise code. If the walk reaches that item and decodes
    // its sub-object, the real code replaces it; if not, the premise stays.
    if (item->ptNext != nullptr && item->ptNext->wObjType != KT_OBJ_PREMISE) {
        SetRangeElement(item->ptNext, object, KT_OBJ_PREMISE, CountSameTypeAncestors);
    }
    // A next offset of 0 means that the next object starts right behind this one. A child at 130
    // with size 12 moves the running position to 142.
    if (child->qwNextOffset == 0) {
        *running = child->qwPos + child->qwSize;
        return KT_OK;
    }
    // A last child is accepted only for the last item; with items left over, or with any other
    // offset, the chain and the sub-objects do not match.
    if (child->qwNextOffset == kLastChild && item->ptNext == nullptr) return KT_OK;
    return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "range sub-objects");
}

// The range's sub-objects, one per item, directly behind its ancillary
// bytes. Each step either ends the walk or moves the running position past
// a sub-object of at least one byte, and there is at most one per item.
StatusCode ReadSubObjects(CacheObject *object, StoreInstance *instance) {
    RangeObject *range = object->ptRange;
    const uint64_t next = object->qwNextOffset;
    ManageDataCache(&instance->tDataCache, object->qwPos, next == kLastChild || next > kLongestPrefetch ? 0 : next,
                    nullptr, nullptr, nullptr, 0);
    uint64_t running = object->qwPos + object->qwSize + object->qwAncLength;
    StatusCode status = KT_OK;
    CacheObject child;  // one sub-object at a time, on the stack
    for (RangeItem *item = &range->tFirst; item != nullptr && status == KT_OK; item = item->ptNext) {
        // The sub-objects of a main-tree range lie in the main tree: what
        // follows the tree's last byte belongs to the additional data sets.
        if (object->ptAds == nullptr && running >= InstanceTreeSize(instance)) {
            status = kt::DataCorrupt(KT_ERR_LL2_BEYOND_DATA, "range sub-object past the tree");
            break;
        }
        status = InitCacheObject(&child, instance, running);
        if (status == KT_OK) status = DecodeSubObject(object, item, &child, instance, &running);
        // Runs after each turn, failed ones included, as the same stack object is filled again for
        // the next item. Tags handed to the item are no longer in the child by then.
        ClearCacheObject(instance, &child);
    }
    // Running out of data ends the walk without failing the range: items not reached keep the
    // elements and tags they already have.
    return status == KT_ERR_LL2_BEYOND_DATA || status == kNoSubObjects ? KT_OK : status;
}

}  // namespace

// Expects the cursor right behind the last item. One leading bit sets the width for the whole
// chain: 1 bit per item when set, giving numbers 0 to 1, else 4 bits, giving 0 to 15.
StatusCode ReadRangeTagNumbers(BitCursor &cursor, RangeObject *range) {
    uint32_t narrow = 0;
    if (!ReadBits(cursor, 1, &narrow)) return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "range tag width cut short");
    const uint32_t width = narrow != 0 ? 1 : 4;
    for (RangeItem *item = &range->tFirst; item != nullptr; item = item->ptNext) {
        if (!ReadBits(cursor, width, &item->wTagNumber)) {
            return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "range tag cut short");
        }
    }
    return KT_OK;
}

void SetRangeElement(RangeItem *item, const CacheObject *range, uint32_t code, LevelCounter counter) {
    item->wObjType = code;
    item->wLevelNum = counter(range, code);
}

// Assigns elements from the length of the chain alone: exactly two items are a postcode and a PO
// box, otherwise the last item is a premise. In a chain of three, the first two items are left as
// they were.
void SetRangeElements(const CacheObject *range, RangeObject *contents, LevelCounter counter) {
    RangeItem *first = &contents->tFirst;
    if (first->ptNext != nullptr && first->ptNext->ptNext == nullptr) {
        SetRangeElement(first, range, KT_OBJ_POSTCODE, counter);
        SetRangeElement(first->ptNext, range, KT_OBJ_POBOX, counter);
        return;
    }
    RangeItem *last = first;
    while (last->ptNext != nullptr) last = last->ptNext;
    SetRangeElement(last, range, KT_OBJ_PREMISE, counter);
}

// Splits a start word from its end. For "3", byte 18, "AB12", the member is the number 12 with
// bySize 2, the tag number is 3 and the prefix is "AB". For "12B" the member is the letter B and
// the prefix "12" has tag number 0. The prefix points into text, so it must be used or copied
// while text lives.
StatusCode SplitRangeStart(RangeItem *item, const char *text, RangeStartPrefix *prefix) {
    const uint64_t length = std::strlen(text);
    if (length == 0) return kt::DataCorrupt(KT_ERR_LL2_EMPTY_RANGE_START, "empty range start word");
    const char *end = text + length;
    // The member: the trailing digits as a number, else the last character.
    const char *prefixEnd = end - 1;
    if (!IsDigit(*prefixEnd)) {
        item->bIsNumeric = 0;
        // The cast to an unsigned byte keeps characters above 127 from being sign-extended into a
        // huge number.
        item->dwNum = static_cast<uint8_t>(*prefixEnd);
    } else {
        while (prefixEnd > text && IsDigit(prefixEnd[-1])) --prefixEnd;
        uint64_t number = 0;
        for (const char *digit = prefixEnd; digit < end; ++digit) {
            number = number * 10 + static_cast<uint64_t>(*digit - '0');
        }
        item->bIsNumeric = 1;
        item->dwNum = number;
        // Keeps the written width, which the number alone loses: "007" gives dwNum 7 and bySize 3.
        item->bySize = static_cast<uint8_t>(end - prefixEnd);
    }
    *prefix = RangeStartPrefix{};
    if (prefixEnd == text) return KT_OK;
    prefix->present = true;
    prefix->text = text;
    // Only the part before the member is searched. Without a separator the whole part is prefix
    // text and the tag number remains 0.
    const auto *separator = static_cast<const char *>(std::memchr(text, kNumberSeparator, prefixEnd - text));
    if (separator != nullptr) {
        for (const char *digit = text; digit < separator && IsDigit(*digit); ++digit) {
            prefix->tagNumber = prefix->tagNumber * 10 + static_cast<uint32_t>(*digit - '0');
        }
        prefix->text = separator + 1;
    }
    // This can be 0 when the separator stands directly before the member; the prefix still counts
    // as present and becomes a tag with an empty text.
    prefix->length = static_cast<uint64_t>(prefixEnd - prefix->text);
    return KT_OK;
}

// Turns the prefix into the item's single tag, with its own copy of the text since the caller's
// word buffer is short-lived. The earlier ptTag is overwritten without being freed, so the item
// must not own one yet.
StatusCode ParseRangeStart(RangeItem *item, const char *text) {
    RangeStartPrefix prefix;
    const StatusCode status = SplitRangeStart(item, text, &prefix);
    if (status != KT_OK) return status;
    item->ptTag = nullptr;
    item->wTagCount = 0;
    if (!prefix.present) return KT_OK;
    auto *tag = static_cast<LLDTag *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(LLDTag)));
    char *tagText = tag != nullptr ? StoreText(prefix.text, prefix.text + prefix.length) : nullptr;
    // Covers both failures, as tagText is also null when the tag itself could not be allocated.
    if (tagText == nullptr) {
        KTFreeFixed(tag);
        return _ErrorSignal(KT_ERR_NO_MEMORY, "ParseRangeStart", 1);
    }
    *tag = LLDTag{prefix.tagNumber, KT_LLD_UNMATCHED, tagText};
    item->ptTag = tag;
    item->wTagCount = 1;
    return KT_OK;
}

// Moves the child's tag array into the item and leaves the child with none, so that just one of
// them owns it. A prefix tag the item already has is merged in first, its text in front: prefix
// "A" and child text "12" give "A12". When an allocation fails, the child keeps its tags.
StatusCode AttachRangeItemTags(RangeItem *item, CacheObject *child) {
    if (child->wTagCount == 0 || child->ptTag == nullptr) return KT_OK;
    if (item->wTagCount == 0) {
        KTFreeFixed(item->ptTag);
        item->ptTag = child->ptTag;
        item->wTagCount = child->wTagCount;
        child->ptTag = nullptr;
        child->wTagCount = 0;
        return KT_OK;
    }
    LLDTag &own = item->ptTag[0];
    uint32_t count = child->wTagCount;
    if (item->wObjType == KT_OBJ_POBOX) {
        char *joined = JoinTexts(own.sTagData, child->ptTag[0].sTagData);
        if (joined == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "AttachRangeItemTags", 1);
        KTFreeFixed(child->ptTag[0].sTagData);
        child->ptTag[0].sTagData = joined;
        child->ptTag[0].wTagNum = own.wTagNum;
        // The item keeps its own tag count; tags of the child beyond it are dropped.
        if (item->wTagCount < count) {
            // With one item tag and three child tags, the texts at 1 and 2 are freed and the count
            // becomes 1.
            for (uint32_t i = item->wTagCount; i < count; ++i) KTFreeFixed(child->ptTag[i].sTagData);
            count = item->wTagCount;
        }
        FreeTags(item->ptTag, item->wTagCount);
    } else {
        // For other elements the prefix belongs in front of the child's tag number 0, wherever
        // that stands in the array. The joined tag keeps number 0, and the prefix's own tag number
        // is dropped.
        LLDTag *numberZero = nullptr;
        for (uint32_t i = 0; i < count && numberZero == nullptr; ++i) {
            if (child->ptTag[i].wTagNum == 0) numberZero = &child->ptTag[i];
        }
        if (numberZero != nullptr) {
            char *joined = JoinTexts(own.sTagData, numberZero->sTagData);
            if (joined == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "AttachRangeItemTags", 1);
            KTFreeFixed(numberZero->sTagData);
            numberZero->sTagData = joined;
            FreeTags(item->ptTag, item->wTagCount);
        } else {
            // Without a tag number 0 there is nothing to join to, so the prefix tag is kept whole,
            // number included, in one extra place at the end of the child's array.
            void *grown = _ReAllocFixed(child->ptTag, 0, (static_cast<uint64_t>(count) + 1) * sizeof(LLDTag));
            if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "AttachRangeItemTags", 1);
            child->ptTag = static_cast<LLDTag *>(grown);
            child->ptTag[count++] = own;  // the text moves with the tag
            // The text now belongs to the moved tag; clearing it here keeps FreeTags from
            // releasing it with the old array.
            own.sTagData = nullptr;
            FreeTags(item->ptTag, item->wTagCount);
        }
    }
    item->ptTag = child->ptTag;
    item->wTagCount = count;
    child->ptTag = nullptr;
    child->wTagCount = 0;
    return KT_OK;
}

// Rebuilds the range from the object's bytes, replacing an earlier one. The steps follow the order
// of the bits: items, then tag numbers, and then the sub-objects, which lie outside the contents.
// On failure the object ends up without a range.
StatusCode CreateRangeFromData(CacheObject *object, StoreInstance *instance) {
    KTLL2_DestroyRangeObject(object->ptRange);
    object->ptRange = nullptr;
    // Stays in force until the function returns, so it also covers the words read for sub-objects
    // through the same dictionary.
    DisplayOff display(object->ptDict);
    auto *range = static_cast<RangeObject *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(RangeObject)));
    if (range == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "CreateRangeFromData", 1);
    // The range is attached before it is filled, because ReadSubObjects and DecodeSubObject reach
    // it through the object.
    object->ptRange = range;

    BitCursor cursor = ContentCursor(object);
    StatusCode status = ReadItems(cursor, object->ptDict, range);
    if (status == KT_OK) status = ReadRangeTagNumbers(cursor, range);
    if (status == KT_OK) {
        // These elements are the defaults from the chain's length; decoded sub-objects then
        // overwrite them with their actual codes.
        SetRangeElements(object, range, CountSameTypeAncestors);
        // With a next offset of 0 the next object follows directly, which leaves no room for
        // sub-objects.
        if (object->qwNextOffset != 0) status = ReadSubObjects(object, instance);
    }
    if (status != KT_OK) {
        KTLL2_DestroyRangeObject(range);
        object->ptRange = nullptr;
    }
    return status;
}

}  // namespace kt::store
