// One match attempt of the match and term scans: the levels of the path from
// a frame up to the start's child are assembled into a record on the call
// stack, matched against the input by the scan's mode, and the filled item
// array goes to the match callback.
#include <algorithm>
#include <array>
#include <cstring>

#include "datastore/match/match_entry.h"
#include "datastore/scan/scan_attempt_path.h"
#include "datastore/scan/scan_context.h"
#include "datastore/scan/scan_miss_cache.h"
#include "datastore/scan/scan_pool.h"
#include "datastore/ads/store_ads.h"
#include "datastore/store_instance.h"
#include "kt_string.h"

namespace kt::store {
namespace {

// The levels of a path as an LLD: objects grouped by code in the order met.
// Left unset until Assemble fills it: it writes the LLD whole and the
// objects, object pointers and level pointers that the LLD's counts reach,
// and nothing reads a record beyond them.
struct PathRecord {
    LLD tLld;
    LLDObject atObjects[kMaxPathObjects];
    LLDObject *aptObjects[kMaxPathObjects];
    LLDLevel *aptLevels[kMaxScanDepth];
};

// The frames of the path, from frame up (at most kMaxScanDepth).
uint32_t CollectPath(ScanFrame *frame, ScanFrame *(&path)[kMaxScanDepth]) {
    uint32_t count = 0;
    for (ScanFrame *at = frame; at != nullptr && count < kMaxScanDepth; at = at->ptParent) path[count++] = at;
    return count;
}

void ClearRangeTexts(RangeObject *range) {
    for (RangeItem *item = &range->tFirst; item != nullptr; item = item->ptNext) item->psMatch = nullptr;
}

// Assembles the frames that take part (the relevant ones, or all) into
// record; codes beyond the twelfth are left out.
void Assemble(ScanFrame *const *path, uint32_t frames, bool everyFrame, PathRecord *record) {
    LLD &lld = record->tLld;
    lld = LLD{};
    uint32_t perCode[kMaxPathObjects] = {};
    int32_t codeOf[kMaxScanDepth];
    uint32_t codes = 0;
    for (uint32_t f = 0; f < frames; ++f) {
        ScanFrame *frame = path[f];
        codeOf[f] = -1;
        if (!everyFrame && frame->bRelevant == 0) continue;
        uint32_t c = 0;
        while (c < codes && record->atObjects[c].wObjectCode != frame->wObjectCode) ++c;
        if (c == codes) {
            if (codes == kMaxPathObjects) continue;
            record->atObjects[codes++] = LLDObject{frame->wObjectCode, 0, nullptr, 0};
        }
        codeOf[f] = static_cast<int32_t>(c);
        ++perCode[c];
        if ((frame->tLevel.wAdsFlags & kFrameAdsLevel) != 0 && frame->ptAds != nullptr) {
            KTStrCpyMax(lld.sDataId, frame->ptAds->sName, KT_LLD_DATA_ID_SIZE);
        }
        if (frame->wObjectCode == KT_OBJ_RANGE && frame->tLevel.ptRange != nullptr) {
            ClearRangeTexts(frame->tLevel.ptRange);
        }
    }
    uint32_t offset = 0;
    for (uint32_t c = 0; c < codes; ++c) {
        LLDObject &object = record->atObjects[c];
        object.pptLevel = record->aptLevels + offset;
        object.wLevelRoom = perCode[c];
        offset += perCode[c];
        record->aptObjects[c] = &object;
    }
    for (uint32_t f = 0; f < frames; ++f) {
        if (codeOf[f] < 0) continue;
        LLDObject &object = record->atObjects[codeOf[f]];
        object.pptLevel[object.wLevelCount++] = &path[f]->tLevel;
    }
    lld.wObjCount = codes;
    lld.wObjRoom = codes;
    lld.pptObj = record->aptObjects;
}

// Slots from..to (at most kScanItemSlots) become end markers: copied from
// one array made once (a copy of a known size is a few wide moves, the
// slot-by-slot fill several hundred instructions at each match).
void PrepareItems(MatchItem *items, uint32_t from, uint32_t to) {
    static const std::array<MatchItem, kScanItemSlots> kEndMarkers = [] {
        std::array<MatchItem, kScanItemSlots> markers;
        markers.fill(MatchItem{KT_MATCH_END_POS, {}, 0, 0, 0, 0});
        return markers;
    }();
    if (from >= to) return;
    std::memcpy(items + from, kEndMarkers.data() + from, (to - from) * sizeof(MatchItem));
}

// The slots the matcher can write for the record: one for each tag of each
// level, one for a level without tags (at most kScanItemSlots). Behind them
// the matcher at most clears slots to what an end marker holds, so those
// need to be made end markers only once the items go to the callback.
uint32_t RecordSlots(const LLD &lld) {
    uint32_t slots = 0;
    for (uint32_t o = 0; o < lld.wObjCount; ++o) {
        const LLDObject &object = *lld.pptObj[o];
        for (uint32_t l = 0; l < object.wLevelCount; ++l) {
            slots += std::max<uint32_t>(object.pptLevel[l]->wTagCount, 1);
            if (slots >= kScanItemSlots) return kScanItemSlots;
        }
    }
    return slots;
}

int Match(const ScanContext *context, LLD *lld, char *rangeText, MatchItem *items, uint32_t pass) {
    const char *input = context->psInput != nullptr ? context->psInput : "";
    switch (context->dwMode) {
        case kScanModeMatch:
        case kScanModeCallout:
            return KTLL2_MatchToData(lld, input, rangeText, items, kScanItemSlots, context->ppsPrefixes,
                                     context->dwPrefixCount, context->dwRangeOption);
        case kScanModeSingleLine:
            return KTLL2_SingleLineMatchToData(lld, input, rangeText, items, kScanItemSlots, context->ppsPrefixes,
                                               context->dwPrefixCount, nullptr, 0, context->ptUncounted,
                                               context->dwUncountedCount, context->dwRangeOption, pass);
        case kScanModeVireon:
            // The slots it can write come as end markers (MatchPath).
            return VireonMatchToClearedSlots(
                lld, input, rangeText, items, kScanItemSlots, context->ppsPrefixes, context->dwPrefixCount,
                context->ptTermElements, context->dwTermElementCount, context->ptUncounted, context->dwUncountedCount,
                context->dwRangeOption, pass, context->dwSplitOption, context->ptApprox, context->dwApproxCount,
                context->ptAbbreviating, context->dwAbbreviatingCount);
        default:
            items[0].dwPos = KT_MATCH_END_POS;
            return 0;
    }
}

uint32_t CountItems(const MatchItem *items) {
    uint32_t count = 0;
    while (count < kScanItemSlots && items[count].dwPos != KT_MATCH_END_POS) ++count;
    return count;
}

// Inserts an item for an unmatched level before the first item of a lower
// position; the array keeps at most kScanItemSlots - 1 items and its end
// marker.
void InsertUnmatched(MatchItem *items, const ScanFrame &frame) {
    constexpr uint32_t kMostItems = kScanItemSlots - 1;
    uint32_t count = std::min(CountItems(items), kMostItems);
    uint32_t at = 0;
    while (at < count && items[at].dwPos >= frame.tLevel.dwPos) ++at;
    if (at >= kMostItems) return;
    const uint32_t moved = std::min(count, kMostItems - 1) - at;
    std::memmove(items + at + 1, items + at, moved * sizeof(MatchItem));
    uint64_t flags = 0;
    if ((frame.tLevel.wAdsFlags & kFramePerson) != 0) flags |= KT_MATCH_LEVEL_PERSON;
    if ((frame.tLevel.wAdsFlags & kFrameAdsChildren) != 0) flags |= KT_MATCH_LEVEL_0400;
    items[at] = MatchItem{frame.tLevel.dwPos, OLT{frame.wObjectCode, frame.tLevel.wLevelNum, 0}, flags,
                          KT_LLD_UNMATCHED, 0, 0};
    count = std::min(count + 1, kMostItems);
    items[count] = MatchItem{KT_MATCH_END_POS, {}, 0, 0, 0, 0};
}

// Reads the levels of the frames that are not relevant (with every tag),
// keeps them not relevant and notes which frames were filled.
StatusCode ReadUnreadLevels(StoreInstance *instance, const ScanContext *context, ScanFrame *const *path,
                            uint32_t frames, bool (&filled)[kMaxScanDepth]) {
    for (uint32_t f = 0; f < frames; ++f) {
        ScanFrame *frame = path[f];
        filled[f] = false;
        if (frame->bRelevant != 0) continue;
        StatusCode status = KT_OK;
        if (frame->wObjectCode == KT_OBJ_RANGE) {
            if (frame->tLevel.ptRange != nullptr) continue;
            status = MatchRange(instance, frame, context,
                                frame->ptAds != nullptr ? GetAdsDetailsForRange : DecodeRangeSubObject, 1);
        } else {
            status = MatchTags(instance, frame, context, 1);
        }
        filled[f] = true;
        frame->bRelevant = 0;
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

// Frames filled for one attempt lose what they read when the pools are
// popped back.
void EmptyFilled(ScanFrame *const *path, uint32_t frames, const bool (&filled)[kMaxScanDepth]) {
    for (uint32_t f = 0; f < frames; ++f) {
        if (!filled[f]) continue;
        path[f]->tLevel.wTagCount = 0;
        path[f]->tLevel.ptTag = nullptr;
        path[f]->tLevel.ptRange = nullptr;
    }
}

static_assert(kScanMemoLevels >= kMaxScanDepth, "the memo holds every level of a path");

ScanMemoLevel MemoLevelOf(const ScanFrame &frame) {
    const LLDLevel &level = frame.tLevel;
    return ScanMemoLevel{level.dwPos,       level.ptTag,       level.ptRange,     frame.ptAds,
                         frame.wObjectCode, level.wLevelNum,   level.wTagCount,   level.wAdsFlags};
}

bool SameMemoLevel(const ScanMemoLevel &a, const ScanMemoLevel &b) {
    return a.qwPos == b.qwPos && a.pvTags == b.pvTags && a.pvRange == b.pvRange && a.pvAds == b.pvAds &&
           a.wObjectCode == b.wObjectCode && a.wLevelNum == b.wLevelNum && a.wTagCount == b.wTagCount &&
           a.wAdsFlags == b.wAdsFlags;
}

// Whether the relevant frames of the path from frame up (the frames
// CollectPath takes) are the levels of the scan's last record that the
// matcher found no match in, in the same pass. Walks the frames itself: it
// is asked before the path is collected (it answers yes, for one, to the
// second of two children that add no level of their own).
bool RemembersMiss(const StoreInstance *instance, const ScanContext *context, const ScanFrame *frame,
                   uint32_t pass) {
    const ScanMissMemo &memo = instance->tScanMiss;
    if (memo.pvContext != context || memo.dwPass != pass) return false;
    uint32_t n = 0;
    uint32_t frames = 0;
    for (const ScanFrame *at = frame; at != nullptr && frames < kMaxScanDepth; at = at->ptParent, ++frames) {
        if (at->bRelevant == 0) continue;
        if (n == memo.dwCount || !SameMemoLevel(memo.atLevels[n], MemoLevelOf(*at))) return false;
        ++n;
    }
    return n == memo.dwCount;
}

void RememberMiss(StoreInstance *instance, const ScanContext *context, ScanFrame *const *path, uint32_t frames,
                  uint32_t pass) {
    ScanMissMemo &memo = instance->tScanMiss;
    memo.pvContext = context;
    memo.dwPass = pass;
    memo.dwCount = 0;
    for (uint32_t f = 0; f < frames; ++f) {
        if (path[f]->bRelevant != 0) memo.atLevels[memo.dwCount++] = MemoLevelOf(*path[f]);
    }
}

// The match of a path that no memo knows as a miss: the record assembled
// and matched, the levels that took no part completed and the callback
// called. Apart from AttemptToMatch, whose known misses (most attempts of
// a term scan) then neither set up nor clear the item array, range text
// and record that only a match needs.
[[gnu::noinline]] StatusCode MatchPath(StoreInstance *instance, const ScanContext *context, ScanFrame *frame,
                                       ScanFrame *const *path, uint32_t frames, const ScanMissKey *key, int *found,
                                       int leaf, uint32_t pass) {
    PathRecord record;
    Assemble(path, frames, false, &record);
    if (record.tLld.wObjCount == 0) return KT_OK;
    // Mostly the record is one level of one tag, and nothing matches: only
    // the slots the matcher can write are made end markers before it runs.
    MatchItem items[kScanItemSlots];
    const uint32_t recordSlots = RecordSlots(record.tLld);
    PrepareItems(items, 0, recordSlots);
    char rangeText[KT_MATCH_TEXT_SIZE] = {};

    int result = Match(context, &record.tLld, rangeText, items, pass);
    if (result == 0) PrepareItems(items, recordSlots, kScanItemSlots);
    if (result == 1) {
        RememberMiss(instance, context, path, frames, pass);
        if (key != nullptr) AddScanMiss(instance, *key);
    } else {
        instance->tScanMiss.pvContext = nullptr;
    }
    bool filled[kMaxScanDepth] = {};
    PoolMark mark;
    PushPoolPosition(instance->atScanPools, &mark);
    StatusCode status = KT_OK;
    const uint32_t mode = context->dwMode;
    if (result == 0 && (mode == kScanModeSingleLine || mode == kScanModeVireon || mode == kScanModeCallout)) {
        status = ReadUnreadLevels(instance, context, path, frames, filled);
        if (status == KT_OK) {
            Assemble(path, frames, true, &record);
            for (uint32_t f = 0; f < frames; ++f) {
                if (path[f]->bRelevant == 0) InsertUnmatched(items, *path[f]);
            }
        }
    }
    if (status == KT_OK) {
        if (result == 1) {
            status = KT_OK;
        } else if (result == 2) {
            status = kScanTooManyItems;
        } else {
            *found = 1;
            if (context->pfnMatch != nullptr) {
                status = context->pfnMatch(context->pvUserData, items, CountItems(items),
                                           rangeText[0] != '\0' ? rangeText : nullptr,
                                           frame->bRelevant != 0 ? leaf : 0, &record.tLld);
            }
        }
    }
    PopPoolPosition(instance->atScanPools, mark);
    EmptyFilled(path, frames, filled);
    return status;
}

}  // namespace

bool KnownMiss(StoreInstance *instance, const ScanContext *context, ScanFrame *frame, uint32_t pass,
               AttemptPath *path) {
    // The same record again: the matcher, a function of the record and the
    // input, would again leave input over.
    if (RemembersMiss(instance, context, frame, pass)) return true;
    path->count = CollectPath(frame, path->frames);
    // A record of the same content met by an earlier term scan with the
    // same input and options.
    path->keyed = instance->ptScanMisses != nullptr && instance->ptScanMisses->qwCurrent != 0 && MakeScanMissKey(path->frames, path->count, pass, &path->key);
    // It is not remembered as the last miss (the memo keeps the one before,
    // a miss too): the attempt that follows is mostly that of the next
    // premise's postcode, another record, as the walk no longer lets the
    // parent of a postcode that matched nothing attempt its record again.
    return path->keyed && KnownScanMiss(instance, path->key);
}

StatusCode MatchBelow(StoreInstance *instance, const ScanContext *context, ScanFrame *frame, AttemptPath *path,
                      int *found, int leaf, uint32_t pass) {
    // The parent's path has at most kMaxScanDepth - 1 frames: the child's
    // depth is checked before it is visited.
    const uint32_t count = std::min(path->count, kMaxScanDepth - 1);
    std::memmove(path->frames + 1, path->frames, count * sizeof path->frames[0]);
    path->frames[0] = frame;
    return MatchPath(instance, context, frame, path->frames, count + 1, path->keyed ? &path->key : nullptr, found, leaf,
                     pass);
}

StatusCode AttemptToMatch(StoreInstance *instance, MutTable *dictionary, const ScanContext *context, ScanFrame *frame,
                          int *found, int leaf, uint32_t pass) {
    (void)dictionary;  // every frame reads through its own dictionary
    AttemptPath path;
    if (KnownMiss(instance, context, frame, pass, &path)) return KT_OK;
    return MatchPath(instance, context, frame, path.frames, path.count, path.keyed ? &path.key : nullptr, found, leaf,
                     pass);
}

}  // namespace kt::store
