// The one reader of an object's tag stream that every walker uses (tag
// decode, header pass, scans): a cursor bounded by the object's bytes that
// yields the stream's items one by one with their tag numbers, and the
// recorder that keeps a pass's items for a later replay. Inline: the match
// scans walk a stream per candidate object.
//
// A stream is a run of items, each a separator code (gatTagBits) and, but
// for a skip, a word reference (gatIxBitPrefix from the dictionary's entry
// row): a word of index kind 0 to 7, or kind 8, an ancillary descriptor,
// whose 32 bits (object code, level, size) follow the reference. Separator
// 3 is a skip: no word, the tag number passes on. A word's separator says
// what follows it: 2 and 4 the next word of its tag (joined by the byte 5
// or 11), 1 the next tag, 0 the end of the stream.
#pragma once

#include <cstdint>

#include "datastore/tree/store_object_codes.h"
#include "datastore/tree/store_tag_stream.h"
#include "datastore/tree/store_tree.h"
#include "datastore/words/store_dictionary.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kt_status_store.h"

namespace kt::store {

// One item of a tag stream as the cursor yields it (every field is set by
// each Next that succeeds; none before).
struct TagStreamEntry {
    uint32_t kind;        // index kind of the word; kKindAncillary: a descriptor; a skip: kKindEmptyWord
    uint32_t separator;   // kSep* code behind the item
    uint32_t payload;     // the word reference's payload (0 for a skip or a descriptor)
    uint32_t descriptor;  // a descriptor's 32 bits: code << 24 | level << 16 | size; 0 for other items
    uint32_t tagNumber;   // the tag a word belongs to (a skip: the number it passes over)
    uint32_t previous;    // separator of the word or skip before it (descriptors aside); kNoCode first

    bool IsDescriptor() const { return kind == kKindAncillary; }
    bool IsSkip() const { return separator == kSepSkipTag; }
    // A dictionary word (the empty word included).
    bool IsWord() const { return kind != kKindAncillary && separator != kSepSkipTag; }
    bool EndsStream() const { return separator == kSepEndStream; }
    // A word that closes its tag (the stream's last word closes one too).
    bool EndsTag() const { return separator == kSepEndStream || separator == kSepEndTag; }
    bool Joined() const { return separator == kSepJoin5 || separator == kSepJoin11; }
    bool FollowsJoin() const { return previous == kSepJoin5 || previous == kSepJoin11; }
};

// Walks one object's tag stream from its first item. Each Next decodes one
// item from the object's bytes through a bit cursor that the walker owns
// (ContentCursor of the object; the cursor moves it on and never reads at
// or past its bytes), or replays it from the items a pass over the same
// stream held. The cursor does not stop by itself at the stream's end: each
// walker decides when it has read enough (most stop at the item that
// EndsStream). The bit cursor lies outside so that a walk keeps the
// cursor's own state in registers (the prefix decoder is called with the
// bit cursor only).
class TagStreamCursor {
public:
    // Over the stream at bits, its words entering words (WordTable of the
    // object's dictionary). bits must outlive the cursor.
    TagStreamCursor(BitCursor &bits, const BitPattern *words)
        : bits_(&bits), words_(words), items_(ItemTableOf(ObjectCodes(), words)) {}
    // The same, replaying the items of held when it holds the whole stream
    // (bits then stay where they are, and the direct table is not needed).
    TagStreamCursor(BitCursor &bits, const BitPattern *words, const TagStreamItems &held)
        : bits_(&bits), words_(words), items_(held.bWhole ? nullptr : ItemTableOf(ObjectCodes(), words)),
          held_(held.bWhole ? &held : nullptr) {}

    // The next item into *entry. KT_OK; KT_ERR_LL2_INCONSISTENT (through
    // the corruption funnel) when the bits do not decode as an item (no
    // separator or no word reference matches, or the bytes end within one or
    // within a descriptor's bits), or when a replay would go past the held
    // items.
    StatusCode Next(TagStreamEntry *entry) {
        uint32_t kind, separator, payload, descriptor = 0;  // InfoType sets the first three
        if (held_ != nullptr) {
            if (next_ >= held_->dwCount) return Corrupt("tag stream past its items");
            const TagStreamItem &item = held_->atItem[next_++];
            kind = item.dwKind;
            separator = item.dwSeparator;
            payload = item.dwPayload;
            if (kind == kKindAncillary) {
                // A descriptor's bits are held in place of its (empty) payload.
                descriptor = payload;
                payload = 0;
            }
        } else {
            // InfoType, its one-word read inline (most items lie far from
            // the end of the bytes).
            if (items_ != nullptr && BitsLeft(*bits_) >= 64) {
                ReadItemFromWord(*items_, *bits_, &kind, &separator, &payload);
            } else {
                InfoType(*bits_, words_, &kind, &separator, &payload);
            }
            if (kind == kNoCode) return Corrupt("tag kind");
            if (kind == kKindAncillary && !ReadBits(*bits_, kDescriptorBits, &descriptor)) {
                return Corrupt("tag descriptor cut short");
            }
        }
        entry->kind = kind;
        entry->separator = separator;
        entry->payload = payload;
        entry->descriptor = descriptor;
        entry->tagNumber = tagNumber_;
        entry->previous = previous_;
        if (kind != kKindAncillary) {
            // A skip and a tag's last word pass the tag number on.
            if (separator != kSepJoin5 && separator != kSepJoin11) ++tagNumber_;
            previous_ = separator;
        }
        return KT_OK;
    }

private:
    // Passes the damage through the corruption funnel; the status is always
    // the store's corruption status (which lets the compiler see that an
    // entry is filled whenever Next gives KT_OK).
    [[gnu::cold]] static StatusCode Corrupt(const char *what) {
        kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, what);
        return KT_ERR_LL2_INCONSISTENT;
    }

    BitCursor *bits_;
    const BitPattern *words_;
    const ItemTable *items_;  // the direct table of words_, or none
    const TagStreamItems *held_ = nullptr;
    uint32_t next_ = 0;
    uint32_t tagNumber_ = 0;
    uint32_t previous_ = kNoCode;
};

// Keeps the items of one pass over a stream in a TagStreamItems (while they
// fit its room) for TagStreamCursor to replay, and counts the tags that the
// stream names (the words that end a tag or the stream).
class TagStreamRecorder {
public:
    explicit TagStreamRecorder(TagStreamItems *items) : items_(items) {}

    void Add(const TagStreamEntry &entry) {
        if (entry.IsDescriptor()) {
            Keep(TagStreamItem{entry.kind, entry.separator, entry.descriptor});
            return;
        }
        if (entry.EndsTag()) ++tags_;
        Keep(TagStreamItem{entry.kind, entry.separator, entry.payload});
    }

    // Records in the items that they are those of owner's stream (at pos,
    // bytes data).
    void Hold(const CacheObject *owner, uint64_t pos, const uint8_t *data) {
        if (items_ != nullptr) items_->Hold(owner, pos, data, tags_, held_, whole_);
    }

private:
    void Keep(const TagStreamItem &item) {
        if (items_ == nullptr) return;
        if (held_ < kTagStreamItemRoom) {
            items_->atItem[held_++] = item;
        } else {
            whole_ = false;
        }
    }

    TagStreamItems *items_;
    uint32_t held_ = 0;
    uint32_t tags_ = 0;
    bool whole_ = true;
};

}  // namespace kt::store
