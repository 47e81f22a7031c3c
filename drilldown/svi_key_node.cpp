// Key records: the nodes of the key tree (with link-info references) and the
// front-coded keys of the second-stage tables. A record is read whole before
// it is decoded; its text takes its first (shared count) characters from the
// following record's text, so a node is completed backwards.
#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "drilldown/svi_internal.h"
#include "kernel/log/kt_no_memory.h"
#include "kt_status_kernel.h"

namespace kt::svi {

namespace {

constexpr uint8_t kSharedMask = 0x3F;
constexpr uint8_t kHasExtra = 0x40;
constexpr uint8_t kLastRecord = 0x80;
constexpr const char *kKeyDetail = "SIX : reading stage key";

// The length and flags of the record at the cursor, which is then ensured
// whole (the cursor does not move). -1012 for a length of 0 or one shorter
// than the record's fields, or a record past the block's end.
StatusCode ReadKeyRecordHead(SviCursor *cursor, bool withLinkRef, uint8_t *length, uint8_t *flags) {
    StatusCode status = cursor->Ensure(2, kKeyDetail);
    if (status != KT_OK) return status;
    *length = cursor->Data()[0];
    *flags = cursor->Data()[1];
    const uint32_t fields = 2 + (withLinkRef ? 4 : 0) + ((*flags & kHasExtra) ? 4 : 0);
    if (*length == 0 || *length < fields) return SviCorrupt(kKeyDetail);
    return cursor->Ensure(*length, kKeyDetail);
}

// Decodes the record at the cursor (ensured whole) into record, its own
// bytes placed behind the shared characters' place and cut at 159
// characters; the cursor moves past it. -1012 as ReadKeyRecordHead.
StatusCode ReadKeyRecordAt(SviCursor *cursor, bool withLinkRef, StageKeyRecord *record) {
    uint8_t length = 0;
    uint8_t flags = 0;
    const StatusCode status = ReadKeyRecordHead(cursor, withLinkRef, &length, &flags);
    if (status != KT_OK) return status;
    const uint8_t *bytes = cursor->Data();
    auto u32 = [bytes](uint32_t at) {
        return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
               uint32_t{bytes[at + 3]} << 24;
    };
    uint32_t at = 2;
    record->length = length;
    record->flags = flags;
    record->linkRef = withLinkRef ? u32(at) : 0;
    if (withLinkRef) at += 4;
    record->hasExtra = (flags & kHasExtra) != 0;
    record->extra = record->hasExtra ? u32(at) : 0;
    if (record->hasExtra) at += 4;
    record->last = (flags & kLastRecord) != 0;
    record->shared = flags & kSharedMask;
    const uint32_t own = std::min<uint32_t>(length - at, kSviMaxKeyChars - std::min(record->shared, kSviMaxKeyChars));
    // The shared characters are filled in later; the text ends at its
    // length (at most 159, so the NUL fits).
    std::memcpy(record->text + record->shared, bytes + at, own);
    record->textLength = record->shared + own;
    record->text[record->textLength] = '\0';
    cursor->Advance(length);
    return KT_OK;
}

}  // namespace

StatusCode ReadKeyNode(SieveIndexContext *context, uint32_t level, uint64_t offset) {
    if (level >= kSviLevels) return SviCorrupt("SIX : key tree deeper than the format");
    SviWalkLevel &walk = context->levels[level];
    const uint32_t capacity = context->header.capacity;
    if (walk.records.size() < capacity) {
        const StatusCode room = kt::NoMemoryStatus([&walk, capacity] { walk.records.resize(capacity); },
                                                   [] { return SviNoMemory("Failed to allocate key"); });
        if (room != KT_OK) return room;
    }
    walk.finished = false;
    if (walk.decoded && walk.nodeOffset == offset) return KT_OK;
    walk.decoded = false;
    walk.nodeOffset = static_cast<uint32_t>(offset);
    walk.count = 0;
    SviCursor cursor(context->block, offset);
    for (;;) {
        if (walk.count >= capacity) return SviCorrupt("SIX : key node holds more records than its capacity");
        StageKeyRecord &record = walk.records[walk.count];
        const StatusCode status = ReadKeyRecordAt(&cursor, true, &record);
        if (status != KT_OK) return status;
        ++walk.count;
        if (record.last) break;
    }
    // Complete the texts backwards; the last record has nothing to share.
    for (uint32_t i = walk.count; i-- > 0;) {
        StageKeyRecord &record = walk.records[i];
        if (record.shared == 0) continue;
        if (i + 1 >= walk.count || record.shared > walk.records[i + 1].textLength) {
            walk.count = 0;
            return SviCorrupt("SIX : key shares more characters than the following key has");
        }
        std::memcpy(record.text, walk.records[i + 1].text, record.shared);
    }
    walk.decoded = true;
    return KT_OK;
}

namespace {

// Entries of the key cache of an index: a power of two, as many as the
// index has table entries (the keys that can be read), between
// kSviKeyCacheMinEntries and kSviKeyCacheEntries. A small data set's
// reader so holds a few kilobytes instead of the whole megabyte.
uint32_t KeyCacheEntries(const SviHeader &header) {
    const uint64_t keys = uint64_t{header.counts[0]} + header.counts[1] + header.counts[2];
    const uint64_t wanted = std::clamp<uint64_t>(keys, kSviKeyCacheMinEntries, kSviKeyCacheEntries);
    return static_cast<uint32_t>(std::bit_ceil(wanted));
}

// The cache entry for offset (empty or holding another key), or null when
// the cache cannot be allocated (keys are then read every time).
SviKeyCacheEntry *KeyCacheEntry(const SieveIndexContext &context, uint64_t offset) {
    if (context.keyCache.empty()) {
        // Without room for the cache the caller reads the node uncached.
        const uint32_t entries = KeyCacheEntries(context.header);
        if (kt::NoMemoryStatus([&context, entries] { context.keyCache.resize(entries); }) != KT_OK) return nullptr;
    }
    const uint64_t hash = (offset * 0x9E3779B97F4A7C15ull) >> 32;
    return &context.keyCache[hash & (context.keyCache.size() - 1)];
}

StatusCode ReadSingleKeyUncached(const SieveIndexContext &context, uint64_t offset, char text[kSviKeyText],
                                 uint32_t *extra, bool *hasExtra, uint32_t *textLength);

}  // namespace

StatusCode ReadSingleKey(const SieveIndexContext &context, uint64_t offset, char text[kSviKeyText],
                         uint32_t *extra, bool *hasExtra) {
    SviKeyCacheEntry *cached = KeyCacheEntry(context, offset);
    if (cached != nullptr && cached->offset == offset) {
        // The entry's text is NUL-padded: its whole copy ends the key.
        std::memcpy(text, cached->text, sizeof cached->text);
        *extra = cached->extra;
        *hasExtra = cached->hasExtra;
        return KT_OK;
    }
    uint32_t length = 0;
    const StatusCode status = ReadSingleKeyUncached(context, offset, text, extra, hasExtra, &length);
    if (status != KT_OK || cached == nullptr || length > kSviKeyCacheChars) return status;
    cached->offset = offset;
    std::memcpy(cached->text, text, length);
    std::memset(cached->text + length, 0, sizeof cached->text - length);
    cached->extra = *extra;
    cached->hasExtra = *hasExtra;
    return KT_OK;
}

namespace {

// Moves the cursor past the records at it that give none of the missing
// characters (their shared count covers them), as far as the bytes it holds
// reach, counting them in *records and keeping *last. It stops before a
// record that gives some, one that is not whole in those bytes or is
// malformed, and once *last is set or *records reaches limit: the checked
// path takes over there, with the same answers. Keys of a table share long
// beginnings, so most records behind a key are passed here.
void PassCoveringRecords(SviCursor *cursor, uint32_t missing, uint32_t limit, bool *last, uint32_t *records) {
    if (*last || *records >= limit || cursor->Data() == nullptr) return;
    const uint8_t *const from = cursor->Data();
    const uint8_t *const end = from + cursor->Available();
    const uint8_t *at = from;
    uint32_t room = limit - *records;  // records that may still be passed
    while (room != 0 && end - at >= 2) {
        const uint32_t length = at[0];
        const uint32_t flags = at[1];
        static_assert((kHasExtra >> 4) == 4);
        const uint32_t fields = 2 + ((flags & kHasExtra) >> 4);  // 6 with the extra value
        if ((flags & kSharedMask) < missing || length < fields || length > static_cast<size_t>(end - at)) break;
        at += length;
        --room;
        if ((flags & kLastRecord) != 0) {
            *last = true;
            break;
        }
    }
    cursor->Advance(static_cast<uint32_t>(at - from));
    *records = limit - room;
}

StatusCode ReadSingleKeyUncached(const SieveIndexContext &context, uint64_t offset, char text[kSviKeyText],
                                 uint32_t *extra, bool *hasExtra, uint32_t *textLength) {
    // Only the first record's text is wanted: its first `missing` characters
    // still come from the records behind it, each of which fills the part of
    // the hole beyond its own shared count.
    StageKeyRecord record;
    SviCursor cursor(context.block, offset);
    StatusCode status = ReadKeyRecordAt(&cursor, false, &record);
    if (status != KT_OK) return status;
    std::memcpy(text, record.text, kSviKeyText);
    text[record.textLength] = '\0';
    *extra = record.extra;
    *hasExtra = record.hasExtra;
    *textLength = record.textLength;
    uint32_t missing = record.shared;
    bool last = record.last;
    const uint32_t limit = std::max<uint32_t>(context.header.capacity, 1);
    for (uint32_t records = 1; missing != 0; ++records) {
        PassCoveringRecords(&cursor, missing, limit, &last, &records);
        if (last || records >= limit) return SviCorrupt("SIX : key shares more characters than the following key has");
        // A record that shares at least the missing characters gives none of
        // them: only its head is checked and the cursor moves past it.
        uint8_t length = 0;
        uint8_t flags = 0;
        status = ReadKeyRecordHead(&cursor, false, &length, &flags);
        if (status != KT_OK) return status;
        if ((flags & kSharedMask) >= missing) {
            last = (flags & kLastRecord) != 0;
            cursor.Advance(length);
            continue;
        }
        // A record that gives some: its own characters from the shared count
        // on stand behind its fields, cut where the key's 159 end.
        const uint32_t shared = flags & kSharedMask;
        const uint32_t fields = (flags & kHasExtra) != 0 ? 6 : 2;
        const uint32_t own = std::min<uint32_t>(length - fields, kSviMaxKeyChars - std::min(shared, kSviMaxKeyChars));
        if (shared + own < missing) return SviCorrupt("SIX : key shares more characters than the following key has");
        std::memcpy(text + shared, cursor.Data() + fields, missing - shared);
        missing = shared;
        last = (flags & kLastRecord) != 0;
        cursor.Advance(length);
    }
    return KT_OK;
}

}  // namespace

}  // namespace kt::svi
