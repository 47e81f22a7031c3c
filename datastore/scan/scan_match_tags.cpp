// The tags of a scan frame's object, read into the instance's scan pools:
// a tag's words (with their alias forms) are joined in the text pool, and
// the frame's tag records follow one another in the tag pool. Only the
// tags that the scan's elements ask for are built.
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

constexpr char kJoin5 = 5;
constexpr char kJoin11 = 11;

struct AliasAppend {
    ScanPool *pools;
    uint32_t previous;  // separator code of the item before the word
    StatusCode status;
};

// Appends one alias form behind its joining byte to the text being built.
int AppendAliasForm(void *context, uint32_t flags, const char *form) {
    auto *append = static_cast<AliasAppend *>(context);
    if (!AliasFormUsable(flags, append->previous)) return 0;
    SetLastTextByte(append->pools, AliasJoinByte(flags, append->previous));
    append->status = AppendText(append->pools, form, nullptr);
    return append->status != KT_OK ? 1 : 0;
}

// Adds a tag record (match number 0) to the frame's tags, which follow one
// another in the tag pool.
StatusCode AddFrameTag(ScanPool *pools, ScanFrame *frame, uint32_t tagNumber, char *text) {
    void *element = nullptr;
    StatusCode status = TakeElement(pools, kTagPool, &element);
    if (status != KT_OK) return status;
    auto *tag = static_cast<LLDTag *>(element);
    *tag = LLDTag{tagNumber, 0, text};
    if (frame->tLevel.wTagCount++ == 0) {
        frame->tLevel.ptTag = tag;
        status = RegisterPointer(pools, kTagPool, &frame->tLevel.ptTag);
    }
    if (status == KT_OK) status = RegisterPointer(pools, kTextPool, &tag->sTagData);
    return status;
}

StatusCode ReadPoBoxTag(StoreInstance *instance, ScanFrame *frame) {
    const CacheObject *object = frame->ptObject;
    BitCursor cursor = ContentCursor(object);
    uint32_t box = 0, payload = 0;
    if (MatchBitPattern(cursor, gatPoBoxBits, &box)->dwCode == KT_BITS_END_CODE) {
        return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "PO box bits");
    }
    const uint32_t kind = MatchBitPattern(cursor, WordTable(frame->ptDict), &payload)->dwCode;
    if (kind == KT_BITS_END_CODE) return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "tag kind");
    char word[kRangeScanWordSize];
    StatusCode status = ReadDict(payload, kind, word, sizeof word, frame->ptDict);
    char *text = nullptr;
    if (status == KT_OK) status = AppendText(instance->atScanPools, word, &text);
    if (status == KT_OK) status = AddFrameTag(instance->atScanPools, frame, box, text);
    return status;
}

// Builds the wanted tags of a frame's object from its tag stream. The text
// being built is registered with the text pool while it grows, and given up
// on every way out.
class FrameTagBuilder {
public:
    FrameTagBuilder(StoreInstance *instance, ScanFrame *frame, const ScanContext *context, int allTags)
        : pools_(instance->atScanPools),
          words_(InstanceWordCache(instance)),
          frame_(frame),
          context_(context),
          allTags_(allTags) {}
    ~FrameTagBuilder() { StopBuilding(); }
    FrameTagBuilder(const FrameTagBuilder &) = delete;
    FrameTagBuilder &operator=(const FrameTagBuilder &) = delete;

    StatusCode Read() {
        const CacheObject *object = frame_->ptObject;
        BitCursor bits = ContentCursor(object);
        // The walk that decoded the object's header kept its stream's items.
        const TagStreamItems *held = object->ptHeldItems;
        TagStreamCursor cursor = held != nullptr && held->ptOwner == object && held->qwPos == object->qwPos &&
                                         held->pbyData == object->pbyData
                                     ? TagStreamCursor(bits, WordTable(frame_->ptDict), *held)
                                     : TagStreamCursor(bits, WordTable(frame_->ptDict));
        for (;;) {
            TagStreamEntry entry;
            StatusCode status = cursor.Next(&entry);
            if (status != KT_OK) return status;
            if (entry.IsDescriptor()) {
                if (entry.EndsStream()) return KT_OK;
                continue;
            }
            if (entry.IsSkip()) {
                if (entry.FollowsJoin()) return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "join separator twice");
            } else {
                status = Word(entry);
                if (status != KT_OK) return status;
            }
            if (entry.EndsStream()) return KT_OK;
        }
    }

private:
    bool Wanted(uint32_t tagNumber) const {
        return allTags_ != 0 ||
               IsTagEligible(context_, frame_->wObjectCode, frame_->tLevel.wLevelNum, tagNumber) != 0;
    }

    void StopBuilding() {
        if (followsPool_) UnregisterPointer(pools_, kTextPool, &building_);
        building_ = nullptr;
        followsPool_ = false;
    }

    StatusCode Word(const TagStreamEntry &entry) {
        StatusCode status = KT_OK;
        if (Wanted(entry.tagNumber)) {
            status = AppendWord(entry.kind, entry.payload, entry.tagNumber, entry.previous, entry.EndsTag());
            if (status == KT_OK && entry.separator == kSepJoin5) SetLastTextByte(pools_, kJoin5);
            if (status == KT_OK && entry.separator == kSepJoin11) SetLastTextByte(pools_, kJoin11);
            if (status == KT_OK && entry.EndsTag()) {
                status = AddFrameTag(pools_, frame_, entry.tagNumber, building_);
                StopBuilding();
            }
        }
        return status;
    }

    // lastWord: the word ends its tag, whose record is added right behind it.
    StatusCode AppendWord(uint32_t kind, uint32_t payload, uint32_t tagNumber, uint32_t previous, bool lastWord) {
        MutTable *dictionary = frame_->ptDict;
        char word[kMaxWordLength + 1];
        uint64_t length = 0;
        StatusCode status = ReadTagWord(words_, payload, kind, dictionary, word, &length);
        if (status != KT_OK) return status;
        char *text = nullptr;
        status = AppendText(pools_, word, length, &text);
        const bool aliases = dictionary->pbyAlias != nullptr && dictionary->tAlias.ptLevels != nullptr;
        if (status == KT_OK && building_ == nullptr) {
            building_ = text;
            // Texts appended behind it (the tag's next word, alias forms)
            // may move the text pool: then it follows. A one-word tag
            // without alias forms is added before the text pool can grow
            // (adding its record grows the tag pool only).
            if (!lastWord || aliases) {
                status = RegisterPointer(pools_, kTextPool, &building_);
                followsPool_ = status == KT_OK;
            }
        }
        if (status != KT_OK || !aliases) return status;
        AliasAppend append{pools_, previous, KT_OK};
        LookupAlias(&dictionary->tAlias, frame_->wObjectCode, frame_->tLevel.wLevelNum, tagNumber, AppendAliasForm,
                    word, &append);
        return append.status;
    }

    ScanPool *pools_;
    WordCache *words_;
    ScanFrame *frame_;
    const ScanContext *context_;
    int allTags_;
    char *building_ = nullptr;  // the text being built, in the text pool
    bool followsPool_ = false;  // building_ is registered with the text pool
};

}  // namespace

StatusCode MatchTags(StoreInstance *instance, ScanFrame *frame, const ScanContext *context, int allTags) {
    frame->tLevel.wTagCount = 0;
    frame->tLevel.ptTag = nullptr;
    frame->bRelevant = 0;
    StatusCode status = KT_OK;
    switch (frame->wObjectCode) {
        case KT_OBJ_NULL:
            frame->bRelevant = 1;
            return KT_OK;
        case KT_OBJ_POBOX:
            status = ReadPoBoxTag(instance, frame);
            break;
        default: {
            FrameTagBuilder reader(instance, frame, context, allTags);
            status = reader.Read();
            break;
        }
    }
    if (frame->tLevel.wTagCount != 0) frame->bRelevant = 1;
    return status;
}

}  // namespace kt::store
