// The contents of tagged objects: tag stream items, the assembly of tag
// texts from dictionary words and their alias forms, PO box contents, and
// the dispatch of an object's contents decoder by its object code.
#include <cstring>

#include "datastore/lld/lld_parts.h"
#include "datastore/store_block_recycler.h"
#include "datastore/words/store_dictionary.h"
#include "datastore/store_instance.h"
#include "datastore/store_string_buffer.h"
#include "datastore/tree/store_tag_cursor.h"
#include "datastore/tree/store_tree.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"

namespace kt::store {
namespace {

// Room for one word and its terminator at the end of a tag text.
constexpr uint64_t kWordRoom = kMaxWordLength + 1;

constexpr char kJoin5 = 5;
constexpr char kJoin11 = 11;

// Alias flags: where a form is joined and after which separator it is used.
constexpr uint32_t kAliasJoin5 = 0x01;
constexpr uint32_t kAliasJoin5Unless11 = 0x02;
constexpr uint32_t kAliasAfter11 = 0x04;
constexpr uint32_t kAliasAfter5 = 0x08;
constexpr uint32_t kAliasAfterOther = 0x10;

struct AliasAppend {
    StringBuffer *buffer;
    uint32_t previous;  // separator code of the item before the word
    StatusCode status;
};

// Appends one alias form behind its joining byte.
int AppendAliasForm(void *context, uint32_t flags, const char *form) {
    auto *append = static_cast<AliasAppend *>(context);
    if (!AliasFormUsable(flags, append->previous)) return 0;
    StatusCode status = StringBuffer_AppendChar(append->buffer, AliasJoinByte(flags, append->previous));
    if (status == KT_OK) status = StringBuffer_AppendStr(append->buffer, form);
    if (status == KT_OK) return 0;
    append->status = status;
    return 1;
}

}  // namespace

bool AliasFormUsable(uint32_t flags, uint32_t previous) {
    if ((flags & (kAliasAfter11 | kAliasAfter5 | kAliasAfterOther)) == 0) return true;
    return ((flags & kAliasAfter11) != 0 && previous == kSepJoin11) ||
           ((flags & kAliasAfter5) != 0 && previous == kSepJoin5) ||
           ((flags & kAliasAfterOther) != 0 && previous != kSepJoin5 && previous != kSepJoin11);
}

char AliasJoinByte(uint32_t flags, uint32_t previous) {
    const bool join5 = (flags & kAliasJoin5) != 0 || ((flags & kAliasJoin5Unless11) != 0 && previous != kSepJoin11);
    return join5 ? kJoin5 : kJoin11;
}

namespace {

void FreeObjectTags(CacheObject *object, BlockRecycler *recycler) {
    RecycleTags(recycler, object->ptTag, object->wTagCount);
    object->ptTag = nullptr;
    object->wTagCount = 0;
    object->bTagsPending = false;
}

// Pass 1 of a tag stream: its items (while they fit) and the number of tags
// it names (words that end a tag or the stream) into items. -2406 for a
// stream that does not decode or names none.
StatusCode CountTags(const CacheObject *object, const BitPattern *words, TagStreamItems *items) {
    BitCursor bits = ContentCursor(object);
    TagStreamCursor cursor(bits, words);
    TagStreamRecorder recorder(items);
    items->ptOwner = nullptr;
    TagStreamEntry entry;
    do {
        const StatusCode status = cursor.Next(&entry);
        if (status != KT_OK) return status;
        recorder.Add(entry);
    } while (!entry.EndsStream());
    recorder.Hold(object, object->qwPos, object->pbyData);
    return KT_OK;
}

// Pass 2: the words of the stream in tag order, from the items of the count
// pass when it kept them all, else decoded again from the object's bytes.
// Sink receives each word (Word, with the index of the tag it goes to), the
// joining bytes behind words (Join) and the end of each tag (EndTag); Open
// tells whether a tag has received a word since the last EndTag. tagRoom is
// the number of tags the count pass named. On return *used holds the number
// of tags ended.
template <class Sink>
StatusCode WalkTagWords(const CacheObject *object, const BitPattern *words, const TagStreamItems &items,
                        uint32_t tagRoom, Sink &sink, uint32_t *used) {
    BitCursor bits = ContentCursor(object);
    TagStreamCursor cursor(bits, words, items);
    uint32_t current = 0;
    uint32_t currentNumber = 0;  // tag number of the last word of the current tag
    *used = 0;
    for (;;) {
        TagStreamEntry entry;
        StatusCode status = cursor.Next(&entry);
        if (status != KT_OK) return status;
        if (entry.IsDescriptor()) {
            if (entry.EndsStream()) break;
            continue;
        }
        if (entry.IsSkip()) {
            if (entry.FollowsJoin()) return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "join separator twice");
            continue;
        }
        if (sink.Open() && currentNumber != entry.tagNumber) {
            status = sink.EndTag(current);
            if (status != KT_OK) return status;
            if (++current >= tagRoom) return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "more tags than room");
        }
        currentNumber = entry.tagNumber;
        status = sink.Word(current, entry.kind, entry.payload, entry.tagNumber, entry.previous);
        if (status == KT_OK && entry.separator == kSepJoin5) status = sink.Join(kJoin5);
        if (status == KT_OK && entry.separator == kSepJoin11) status = sink.Join(kJoin11);
        if (status != KT_OK) return status;
        if (entry.EndsStream()) break;
    }
    const StatusCode status = sink.EndTag(current);
    if (status != KT_OK) return status;
    *used = current + 1;
    return KT_OK;
}

// Reads every word of the stream as the assembly would, without keeping a
// text: the same words fail the same way. Notes whether any word is empty
// (a premise's one empty tag is flagged, which needs its whole text).
class TagWordCheck {
public:
    TagWordCheck(const CacheObject *object, WordCache *wordCache) : object_(object), wordCache_(wordCache) {}

    bool Open() const { return open_; }
    StatusCode Word(uint32_t, uint32_t kind, uint32_t payload, uint32_t, uint32_t) {
        const MutTable *dictionary = object_->ptDict;
        if (dictionary == nullptr) return KT_ERR_LL2_BAD_WORD;
        open_ = true;
        // A word the cache holds was read without fault before.
        if (WordCacheServes(wordCache_, dictionary)) {
            if (const CachedWord *hit = wordCache_->Find(dictionary, kind, payload)) {
                if (hit->byLength == 0) emptyWord_ = true;
                return KT_OK;
            }
        }
        char word[kWordRoom];
        uint64_t length = 0;
        const StatusCode status = ReadTagWord(wordCache_, payload, kind, dictionary, word, &length);
        if (status != KT_OK) return status;
        if (length == 0) emptyWord_ = true;
        return KT_OK;
    }
    StatusCode Join(char) { return KT_OK; }
    StatusCode EndTag(uint32_t) {
        open_ = false;
        return KT_OK;
    }
    bool EmptyWord() const { return emptyWord_; }

private:
    const CacheObject *object_;
    WordCache *wordCache_;
    bool open_ = false;
    bool emptyWord_ = false;
};

// Assembles each tag's text in the instance's text buffer and hands it to
// a reader's sink.
class ForwardingSink {
public:
    ForwardingSink(const CacheObject *object, StringBuffer *text, WordCache *wordCache, TagTextSink &sink)
        : object_(object), text_(text), wordCache_(wordCache), sink_(sink) {
        StringBuffer_SetNull(text_);
    }
    ~ForwardingSink() { StringBuffer_SetNull(text_); }
    ForwardingSink(const ForwardingSink &) = delete;
    ForwardingSink &operator=(const ForwardingSink &) = delete;

    bool Open() const { return !StringBuffer_IsNull(text_); }
    StatusCode Word(uint32_t, uint32_t kind, uint32_t payload, uint32_t tagNumber, uint32_t previous) {
        tagNumber_ = tagNumber;
        return AppendTagWord(text_, kind, payload, object_, tagNumber, previous, wordCache_);
    }
    StatusCode Join(char byte) { return StringBuffer_AppendChar(text_, byte); }
    StatusCode EndTag(uint32_t index) {
        const char *text = StringBuffer_GetStr(text_);
        const uint64_t size = text != nullptr ? static_cast<uint64_t>(StringBuffer_GetEnd(text_) - text) + 1 : 0;
        const StatusCode status = sink_.Put(index, tagNumber_, text, size);
        StringBuffer_SetNull(text_);
        return status;
    }

private:
    const CacheObject *object_;
    StringBuffer *text_;
    WordCache *wordCache_;
    TagTextSink &sink_;
    uint32_t tagNumber_ = 0;
};

// The held items of the object's stream, or its stream counted again into
// a slot of the instance. -2406 for a stream that does not decode or names
// no tag.
StatusCode ObjectStreamItems(const CacheObject *object, StoreInstance *instance, const BitPattern *words,
                             const TagStreamItems **out) {
    // The header decode has mostly read the stream already.
    TagStreamItems *held = instance->tTagStreams.Find(object, object->qwPos, object->pbyData, object->ptHeldItems);
    if (held == nullptr) {
        held = &instance->tTagStreams.Take();
        const StatusCode status = CountTags(object, words, held);
        if (status != KT_OK) return status;
    }
    if (held->dwTags == 0) return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "object without its tags");
    *out = held;
    return KT_OK;
}

}  // namespace

StatusCode ReadUncachedTagWord(WordCache *cache, uint32_t payload, uint32_t kind, const MutTable *dictionary,
                               char *word, uint64_t *length) {
    const StatusCode status = ReadDict(payload, kind, word, kWordRoom, dictionary);
    if (status != KT_OK) return status;
    *length = std::strlen(word);
    if (WordCacheServes(cache, dictionary)) cache->Keep(dictionary, kind, payload, word, *length);
    return KT_OK;
}

StatusCode AppendTagWord(StringBuffer *buffer, uint32_t kind, uint32_t payload, const CacheObject *object,
                         uint32_t tagNumber, uint32_t previousSeparator, WordCache *words) {
    MutTable *dictionary = object->ptDict;
    if (dictionary == nullptr) return KT_ERR_LL2_BAD_WORD;
    StatusCode status = StringBuffer_ReserveForConCat(buffer, kWordRoom);
    if (status != KT_OK) return status;
    char *word = StringBuffer_GetEnd(buffer);
    uint64_t length = 0;
    status = ReadTagWord(words, payload, kind, dictionary, word, &length);
    if (status != KT_OK) {
        *word = '\0';
        return status;
    }
    StringBuffer_AdvanceEnd(buffer, length);
    if (dictionary->pbyAlias == nullptr || dictionary->tAlias.ptLevels == nullptr) return KT_OK;
    // The forms go behind the word and may move the buffer: look up a copy.
    char key[kWordRoom];
    std::memcpy(key, word, length + 1);
    AliasAppend append{buffer, previousSeparator, KT_OK};
    const uint32_t level = CountSameTypeAncestors(object->ptParent, object->wObjectCode);
    LookupAlias(&dictionary->tAlias, object->wObjectCode, level, tagNumber, AppendAliasForm, key, &append);
    return append.status;
}

namespace {

// Keeps the tag texts in the object's own tag array, from the instance's
// kept blocks.
class ObjectTagTexts final : public TagTextSink {
public:
    ObjectTagTexts(CacheObject *object, BlockRecycler *recycler) : object_(object), recycler_(recycler) {}
    ObjectTagTexts(const ObjectTagTexts &) = delete;
    ObjectTagTexts &operator=(const ObjectTagTexts &) = delete;

    StatusCode Begin(uint32_t count) override {
        void *block = RecycledAlloc(recycler_, static_cast<uint64_t>(count) * sizeof(LLDTag), true);
        if (block == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "DecodeTags", 1);
        object_->ptTag = static_cast<LLDTag *>(block);
        object_->wTagCount = count;
        for (uint32_t i = 0; i < count; ++i) object_->ptTag[i].wMatchNum = KT_LLD_UNMATCHED;
        return KT_OK;
    }
    StatusCode Put(uint32_t index, uint32_t tagNumber, const char *text, uint64_t size) override {
        LLDTag &tag = object_->ptTag[index];
        tag.wTagNum = tagNumber;
        if (text == nullptr) return KT_OK;
        tag.sTagData = static_cast<char *>(RecycledStore(recycler_, text, size));
        return tag.sTagData != nullptr ? KT_OK : _ErrorSignal(KT_ERR_NO_MEMORY, "Cloning StringBuffer", 1);
    }

private:
    CacheObject *object_;
    BlockRecycler *recycler_;
};

}  // namespace

StatusCode DecodeTags(CacheObject *object, StoreInstance *instance) {
    BlockRecycler *recycler = &instance->tRecycler;
    FreeObjectTags(object, recycler);
    object->dwFlags &= ~kPremiseEmptyTag;
    ObjectTagTexts texts(object, recycler);
    uint32_t used = 0;
    const StatusCode status = AssembleTags(instance, object, texts, &used);
    if (status != KT_OK) {
        FreeObjectTags(object, recycler);
        return status;
    }
    // Every tag that the count pass named receives a text; the count keeps
    // to the filled ones all the same, so no reader ever meets a tag without.
    object->wTagCount = used;
    if (object->wObjectCode == KT_OBJ_PREMISE && used == 1 && object->ptTag[0].sTagData[0] == '\0') {
        object->dwFlags |= kPremiseEmptyTag;
    }
    return KT_OK;
}

StatusCode CheckTags(CacheObject *object, StoreInstance *instance) {
    FreeObjectTags(object, &instance->tRecycler);
    object->dwFlags &= ~kPremiseEmptyTag;
    // The bytes of an additional data set's object are read through a window
    // that later reads move: its tags are assembled now.
    if (object->ptAds != nullptr) return DecodeTags(object, instance);
    const BitPattern *words = WordTable(object->ptDict);
    const TagStreamItems *items = nullptr;
    StatusCode status = ObjectStreamItems(object, instance, words, &items);
    if (status != KT_OK) return status;
    TagWordCheck check(object, InstanceWordCache(instance));
    const TagStreamItem &first = items->atItem[0];
    if (items->bWhole && items->dwCount == 1 && first.dwSeparator == kSepEndStream && first.dwKind != kNoCode &&
        first.dwKind != kKindAncillary) {
        // A stream of one word, as most premises have: the walk over it
        // comes down to that word's check.
        status = check.Word(0, first.dwKind, first.dwPayload, 0, kNoCode);
    } else {
        uint32_t used = 0;
        status = WalkTagWords(object, words, *items, items->dwTags, check, &used);
    }
    if (status != KT_OK) return status;
    if (object->wObjectCode == KT_OBJ_PREMISE && check.EmptyWord()) return DecodeTags(object, instance);
    object->bTagsPending = true;
    return KT_OK;
}

StatusCode EnsureObjectTags(StoreInstance *instance, const CacheObject *object) {
    if (!object->bTagsPending) return KT_OK;
    // The tags are a decoding of the object's own bytes that was put off
    // until a reader asked for them: filling them in changes nothing else.
    auto *pending = const_cast<CacheObject *>(object);
    pending->bTagsPending = false;
    const StatusCode status = DecodeTags(pending, instance);
    if (status != KT_OK) pending->bTagsPending = true;
    return status;
}

StatusCode AssembleTags(StoreInstance *instance, const CacheObject *object, TagTextSink &sink, uint32_t *used) {
    *used = 0;
    const BitPattern *words = WordTable(object->ptDict);
    const TagStreamItems *items = nullptr;
    StatusCode status = ObjectStreamItems(object, instance, words, &items);
    if (status == KT_OK) status = sink.Begin(items->dwTags);
    if (status != KT_OK) return status;
    ForwardingSink forward(object, &instance->tTagText, InstanceWordCache(instance), sink);
    return WalkTagWords(object, words, *items, items->dwTags, forward, used);
}

StatusCode EnsureStackTags(StoreInstance *instance) {
    for (const CacheObject *object = instance->ptStack; object != nullptr; object = object->ptParent) {
        const StatusCode status = EnsureObjectTags(instance, object);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

StatusCode CreatePOBoxFromData(CacheObject *object, StoreInstance *instance) {
    FreeObjectTags(object, &instance->tRecycler);
    BitCursor cursor = ContentCursor(object);
    uint32_t box = 0, payload = 0;
    if (MatchBitPattern(cursor, gatPoBoxBits, &box)->dwCode == KT_BITS_END_CODE) {
        return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "PO box bits");
    }
    const uint32_t kind = MatchBitPattern(cursor, WordTable(object->ptDict), &payload)->dwCode;
    if (kind == KT_BITS_END_CODE) return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "tag kind");

    auto *tag = static_cast<LLDTag *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(LLDTag)));
    if (tag == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "CreatePOBoxFromData", 1);
    tag->wTagNum = box;
    tag->wMatchNum = KT_LLD_UNMATCHED;
    StringBuffer *text = &instance->tTagText;
    StringBuffer_SetNull(text);
    StatusCode status = AppendTagWord(text, kind, payload, object, box, kSepEndStream);
    if (status == KT_OK) status = StringBuffer_Clone(text, &tag->sTagData);
    StringBuffer_SetNull(text);
    if (status != KT_OK) {
        FreeTags(tag, 1);
        return status;
    }
    object->ptTag = tag;
    object->wTagCount = 1;
    return KT_OK;
}

StatusCode DecodeObjectContents(CacheObject *object, StoreInstance *instance, bool deferTags) {
    switch (object->wObjectCode) {
        case KT_OBJ_POBOX:
            return CreatePOBoxFromData(object, instance);
        case KT_OBJ_RANGE:
            return CreateRangeFromData(object, instance);
        case KT_OBJ_NULL:
            object->wTagCount = 0;
            return KT_OK;
        case KT_OBJ_ROOT: {
            const uint64_t treeSize = InstanceTreeSize(instance);
            object->qwNextOffset = treeSize > object->qwSize ? treeSize - object->qwSize : 0;
            object->wTagCount = 0;
            return KT_OK;
        }
        default:
            return deferTags ? CheckTags(object, instance) : DecodeTags(object, instance);
    }
}

}  // namespace kt::store
