// Mistake checks, tag merging and the leaf tests around one candidate.
#include "verify/client/support/vrh_text_chars.h"
#include "verify/engine/matching/engine_tag_merge.h"

#include <cstring>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"
#include "kt_string.h"
#include "kt_vrh_lld.h"
#include "verify/engine/equiv/engine_equiv.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/engine_store.h"
#include "verify/engine/engine_text.h"

namespace kt::engine {
namespace {

constexpr size_t kMergeTextSize = 128;
// A match number with this value means that no alternative of the tag was matched; UnmergeDataTags
// then credits no source.
constexpr uint32_t kMergeUnmatched = 0xffff;
// CompareElements reads a level above this bound, or a tag above the next one, as a request to try
// the whole range.
constexpr uint32_t kMergeLastLevel = 3;
constexpr uint32_t kMergeLastTag = 12;
constexpr uint32_t kMergeAnySubItem = 255;
constexpr uint32_t kMergeLeafFlag = 0x4000;
// MergeDataTags writes this separator between the joined texts; UnmergeDataTags counts it and the
// second one as the borders of alternatives.
constexpr char kMergeAliasSeparator = 5;
constexpr char kMergeSecondAliasSeparator = 11;

// Upper-cases the text in place and keeps only letters and digits (a
// premise) or removes blanks (any other element).
void MergeNormalise(char *text, bool premise) {
    // Writing in place works because out never passes i. As a premise "12-a b" becomes "12AB"; as
    // another element "High St" becomes "HIGHST".
    size_t out = 0;
    for (size_t i = 0; text[i] != '\0'; ++i) {
        const char c = static_cast<char>(gachAnsiUpperCase[static_cast<unsigned char>(text[i])]);
        if (premise ? !kt::vrh::VrhIsLetterOrDigit(text[i]) : kt::vrh::VrhIsSpace(text[i])) continue;
        text[out++] = c;
    }
    text[out] = '\0';
}

// The first tag with the element's numbers in the candidate.
LLDTag *MergeFindTag(LLD *lld, const OLT &element) {
    // The returned pointer lies inside the level's tag array, so it must not be used after
    // MergeDataTags has grown that array.
    if (lld == nullptr || lld->pptObj == nullptr) return nullptr;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->wObjectCode != element.wObjectCode || object->pptLevel == nullptr) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            LLDLevel *level = object->pptLevel[l];
            if (level == nullptr || level->wLevelNum != element.wLevel || level->ptTag == nullptr) continue;
            for (uint32_t t = 0; t < level->wTagCount; ++t)
                if (level->ptTag[t].wTagNum == element.wTag) return &level->ptTag[t];
        }
    }
    return nullptr;
}

// The last level of the first object of the target's ObjectCode whose last
// level has the target's level number.
LLDLevel *MergeTargetLevel(LLD *lld, const OLT &target) {
    if (lld == nullptr || lld->pptObj == nullptr) return nullptr;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->wObjectCode != target.wObjectCode || object->wLevelCount == 0 ||
            object->pptLevel == nullptr)
            continue;
        // Only the last level is looked at. An object that ends at a different level is passed
        // over, and a later object of the same code may still fit.
        LLDLevel *level = object->pptLevel[object->wLevelCount - 1];
        if (level != nullptr && level->wLevelNum == target.wLevel) return level;
    }
    return nullptr;
}

// The source texts the merge joins: non-empty ones, in source order, at
// most kTagMergeMaxSources.
uint32_t MergeCollect(LLD *lld, const TagMergeRecord &record, LLDTag **tags) {
    // Missing and empty sources take no place, so an index in tags need not equal the index in
    // record.sources. UnmergeDataTags depends on getting the same order again.
    uint32_t count = 0;
    for (uint64_t s = 0; s < record.sourceCount && count < kTagMergeMaxSources; ++s) {
        LLDTag *tag = MergeFindTag(lld, record.sources[s]);
        if (tag != nullptr && tag->sTagData != nullptr && tag->sTagData[0] != '\0') tags[count++] = tag;
    }
    return count;
}

// A null text is copied as an empty one, so a null result means only that the allocation failed.
// The caller owns the copy.
char *MergeCopy(const char *text) {
    const size_t length = text == nullptr ? 0 : std::strlen(text);
    char *copy = static_cast<char *>(_AllocFixed(0, length + 1));
    if (copy == nullptr) return nullptr;
    if (length != 0) std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// The cap matters because the record number is also the index into saved->tags. Merging and
// unmerging both take their count from here, so slot r belongs to record r in both.
uint32_t MergeRecordCount(const EngineInstance *instance) {
    const uint64_t n = instance->scoring.tagMerges == nullptr ? 0 : instance->scoring.tagMergeCount;
    return n < kTagMergeMaxRecords ? static_cast<uint32_t>(n) : kTagMergeMaxRecords;
}

// The data text's leading characters that the equivalences do not
// translate may stand just before the mapped span in the input, outside
// the map: the equal ones, taken backwards from both, are put in front of
// the input text. false when none is taken.
bool MergeUntranslatedPrefix(const EngineInstance *instance, const char *data, const MapEntry &entry, char *input,
                             size_t size) {
    if (entry.token >= instance->input.address.count || instance->input.address.records == nullptr) return false;
    const char *text = instance->input.address.records[entry.token].text;
    const int32_t length = static_cast<int32_t>(strnlen(text, kEngineTextSize));
    // Suppose only A lacks a translation, data is "A12", the token's text is "a12" and the mapped
    // span starts at 1. One character is untranslated, it equals the one before the span, and
    // input "12" becomes "A12".
    int32_t untranslated = 0;
    while (data[untranslated] != '\0' && Translation(instance, static_cast<unsigned char>(data[untranslated])) == 0)
        ++untranslated;
    int32_t i = untranslated - 1;
    // Starts just before the mapped span, or at the text's last character when the span's start
    // lies beyond the text.
    int32_t q = (entry.first < length ? entry.first : length) - 1;
    int32_t taken = 0;
    // Only the token's text is upper-cased here, so data must already have gone through
    // MergeNormalise. The walk ends at the first difference, and what was equal up to there is
    // still taken.
    while (i >= 0 && q >= 0 &&
           gachAnsiUpperCase[static_cast<unsigned char>(text[q])] == static_cast<unsigned char>(data[i])) {
        --i;
        --q;
        ++taken;
    }
    if (taken == 0) return false;
    char joined[kMergeTextSize];
    size_t at = 0;
    // After the walk q + 1 is the first character taken. Text that does not fit into joined is cut
    // off.
    for (int32_t k = q + 1; k < q + 1 + taken && at + 1 < sizeof joined; ++k)
        joined[at++] = static_cast<char>(gachAnsiUpperCase[static_cast<unsigned char>(text[k])]);
    for (size_t k = 0; input[k] != '\0' && at + 1 < sizeof joined; ++k) joined[at++] = input[k];
    joined[at] = '\0';
    KTStrCpyMax(input, joined, size);
    return true;
}

// Whether the texts lie within distance edits of each other, as
// StandardED(a, b, kOwnLength, kOwnLength) <= distance: the edits are at
// least the difference of the lengths, and none means the texts are equal,
// so neither needs the distance table.
bool MergeWithinDistance(const char *a, const char *b, uint32_t distance) {
    const size_t la = strnlen(a, kEditDistanceMaxLength);
    const size_t lb = strnlen(b, kEditDistanceMaxLength);
    // The smaller length is subtracted from the larger because size_t would wrap around. Lengths 7
    // and 4 with distance 2 fail here, as 3 edits are the least possible.
    if ((la > lb ? la - lb : lb - la) > distance) return false;
    // The lengths are equal at this point, so comparing la bytes is enough; two empty texts match.
    if (distance == 0) return std::memcmp(a, b, la) == 0;
    return StandardED(a, b, kOwnLength, kOwnLength) <= distance;
}

}  // namespace

// Tries the requested elements until one matches. An out-of-range level or tag widens the search:
// level 5 tries levels 0 to 3, and a tag above 12 tries tags 0 to 12 and replaces elementInstance
// by kMergeAnySubItem. found tells whether the candidate had text for an element tried, matched
// whether the input agreed with it; either pointer may be null.
void CompareElements(EngineInstance *instance, const LLD *candidate, const MapEntry *map, uint32_t mapCount,
                     uint32_t objectCode, uint32_t level, uint32_t tag, uint32_t elementInstance, uint32_t distance,
                     uint32_t *found, uint32_t *matched) {
    uint32_t isFound = 0;
    uint32_t isMatched = 0;
    const uint32_t firstLevel = level > kMergeLastLevel ? 0 : level;
    const uint32_t lastLevel = level > kMergeLastLevel ? kMergeLastLevel : level;
    const bool anyTag = tag > kMergeLastTag;
    const uint32_t firstTag = anyTag ? 0 : tag;
    const uint32_t lastTag = anyTag ? kMergeLastTag : tag;
    const uint32_t subItem = anyTag ? kMergeAnySubItem : elementInstance;
    for (uint32_t l = firstLevel; l <= lastLevel && isMatched == 0; ++l) {
        for (uint32_t t = firstTag; t <= lastTag && isMatched == 0; ++t) {
            char data[kMergeTextSize];
            if (FindInData(candidate, objectCode, l, t, subItem, data, sizeof(data), KT_VRH_FIND_FROM_ALIAS) == 0 ||
                data[0] == '\0')
                continue;
            isFound = 1;
            // Zeroed so that an element for which FindInMap writes nothing is compared as an empty
            // text; it then passes only if the data's length is within distance.
            char input[kMergeTextSize] = {};
            const MapElement element{objectCode, l, t, subItem};
            uint32_t firstIndex = 0;
            const uint32_t mapped =
                FindInMap(instance, map, mapCount, element, input, sizeof(input), nullptr, &firstIndex);
            const bool premise = objectCode == 0;
            MergeNormalise(data, premise);
            MergeNormalise(input, premise);
            if (MergeWithinDistance(data, input, distance)) {
                isMatched = 1;
            } else if (mapped != 0 && firstIndex < mapCount &&
                       MergeUntranslatedPrefix(instance, data, map[firstIndex], input, sizeof(input)) &&
                       MergeWithinDistance(data, input, distance)) {
                isMatched = 1;
            }
        }
    }
    if (found != nullptr) *found = isFound;
    if (matched != nullptr) *matched = isMatched;
}

// Runs each configured check through CompareElements and adds its bits to information without
// clearing those already set. Failed checks with bits 0x4 and 0x10 together add 0x14.
void CheckMistakes(EngineInstance *instance, const LLD *candidate, const MapEntry *map, uint32_t mapCount,
                   uint64_t *information) {
    if (instance == nullptr || information == nullptr || instance->settings.mistakeChecks == nullptr) return;
    for (uint32_t i = 0; i < instance->settings.mistakeCheckCount; ++i) {
        const MistakeCheckRecord &check = instance->settings.mistakeChecks[i];
        uint32_t found = 0;
        uint32_t matched = 0;
        CompareElements(instance, candidate, map, mapCount, check.objectCode, check.level, check.tag, check.instance,
                        check.editDistance, &found, &matched);
        // An element the candidate does not have is no mistake, so found must be set as well.
        if (found != 0 && matched == 0) *information |= check.infoBits;
    }
}

// Frees the original texts still held in the slots and sets the slots to their empty state. Texts
// that UnmergeDataTags has handed back are no longer in a slot and are not touched.
void ReleaseSavedTags(SavedTagRecord *saved) {
    if (saved == nullptr) return;
    // Mostly no merge record applied: the entries are empty already.
    for (SavedTag &tag : saved->tags) {
        if (tag.text != nullptr) KTFreeFixed(tag.text);
        tag = SavedTag{};
    }
}

// For each record, joins the source texts into one text of alternatives and puts it into the
// target tag, so that scoring sees them as one element. The slot of the record keeps what
// UnmergeDataTags needs: state 1 for a replaced text, state 2 for an added tag. If an allocation
// fails, the records handled before it stay merged and their slots stay filled.
StatusCode MergeDataTags(EngineInstance *instance, LLD *candidate, SavedTagRecord *saved) {
    if (instance == nullptr || candidate == nullptr || saved == nullptr) return KT_OK;
    // A record skipped below leaves its slot alone, and UnmergeDataTags reads state 0 as nothing
    // to restore, so the slots must start out empty.
    ReleaseSavedTags(saved);
    const uint32_t records = MergeRecordCount(instance);
    for (uint32_t r = 0; r < records; ++r) {
        const TagMergeRecord &record = instance->scoring.tagMerges[r];
        if (record.sourceCount == 0 || record.sources == nullptr) continue;
        LLDTag *sources[kTagMergeMaxSources];
        const uint32_t count = MergeCollect(candidate, record, sources);
        if (count == 0) continue;
        size_t length = 0;
        // The extra byte per source covers the separators and the terminator: texts of 7 and 3
        // characters need 8 + 4 = 12 bytes, which is 7 + 1 + 3 + 1.
        for (uint32_t s = 0; s < count; ++s) length += std::strlen(sources[s]->sTagData) + 1;
        char *joined = static_cast<char *>(_AllocFixed(0, length));
        if (joined == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Merging tags", 1);
        size_t at = 0;
        for (uint32_t s = 0; s < count; ++s) {
            if (s != 0) joined[at++] = kMergeAliasSeparator;
            const size_t n = std::strlen(sources[s]->sTagData);
            std::memcpy(joined + at, sources[s]->sTagData, n);
            at += n;
        }
        joined[at] = '\0';
        SavedTag &slot = saved->tags[r];
        if (LLDTag *target = MergeFindTag(candidate, record.target); target != nullptr) {
            // Ownership changes hands: the slot now holds the original text and the candidate
            // holds joined.
            slot.text = target->sTagData;
            slot.matchNumber = target->wMatchNum;
            slot.state = 1;
            target->sTagData = joined;
            continue;
        }
        LLDLevel *level = MergeTargetLevel(candidate, record.target);
        // Without a level to take the tag the record is dropped, and its slot stays at state 0.
        if (level == nullptr) {
            KTFreeFixed(joined);
            continue;
        }
        // The old array stays valid when the reallocation fails, so level->ptTag is replaced only
        // after the check. On success the array may have moved.
        auto *grown = static_cast<LLDTag *>(_ReAllocFixed(level->ptTag, 0, sizeof(LLDTag) * (level->wTagCount + 1ull)));
        if (grown == nullptr) {
            KTFreeFixed(joined);
            return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Setting tag data", 1);
        }
        level->ptTag = grown;
        level->ptTag[level->wTagCount++] = LLDTag{record.target.wTag, 0, joined};
        slot.text = nullptr;
        // An added tag has no earlier match number, so after unmerging it counts as unmatched.
        slot.matchNumber = kMergeUnmatched;
        slot.state = 2;
    }
    return KT_OK;
}

// Undoes MergeDataTags after scoring: each target gets its own text and match number back, and a
// match on the joined text is credited to the source it came from. Map entries that name the
// target are rewritten to name that source. The source texts must be the same as at the merge,
// because the alternatives are counted again from them.
StatusCode UnmergeDataTags(EngineInstance *instance, LLD *candidate, SavedTagRecord *saved, MapEntry *map,
                           uint32_t mapCount) {
    if (instance == nullptr || saved == nullptr) return KT_OK;
    const uint32_t records = MergeRecordCount(instance);
    StatusCode status = KT_OK;
    for (uint32_t r = 0; r < records; ++r) {
        SavedTag &slot = saved->tags[r];
        if (slot.state == 0) continue;
        const TagMergeRecord &record = instance->scoring.tagMerges[r];
        LLDTag *target = MergeFindTag(candidate, record.target);
        // With no target to restore, the slot still owns the original text and has to free it. A
        // null candidate ends here too.
        if (target == nullptr) {
            KTFreeFixed(slot.text);
            slot = SavedTag{};
            continue;
        }
        // Read before the restore, which overwrites the match number that scoring left in the tag.
        const uint32_t m = target->wMatchNum;
        char *restored = slot.text;
        // An added tag is not removed again: it stays in the candidate with an empty text of its
        // own.
        if (restored == nullptr) {
            restored = MergeCopy("");
            if (restored == nullptr) {
                status = _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Unmerging tags", 1);
                slot = SavedTag{};
                break;
            }
        }
        // The joined text is freed before its pointer is replaced. Clearing the slot afterwards
        // keeps ReleaseSavedTags from freeing the restored text a second time.
        KTFreeFixed(target->sTagData);
        target->sTagData = restored;
        target->wMatchNum = slot.matchNumber;
        slot = SavedTag{};
        if (m == kMergeUnmatched) continue;
        // The scoring matched alternative m of the joined text: credit the
        // source that gave it.
        target->wMatchNum = 0;
        LLDTag *sources[kTagMergeMaxSources];
        // Collected only after the restore, since the target may itself be one of the sources and
        // must then be read with its own text.
        const uint32_t count = MergeCollect(candidate, record, sources);
        // j counts alternatives across the joined text, c those within one source. With a first
        // source of two alternatives and a second of one, m = 1 gives the first source match
        // number 1, and m = 2 gives the second source match number 0.
        uint32_t j = 0;
        for (uint32_t s = 0; s < count; ++s) {
            uint32_t c = 0;
            bool hit = m == j;
            for (const char *p = sources[s]->sTagData; !hit && *p != '\0'; ++p) {
                if (*p != kMergeAliasSeparator && *p != kMergeSecondAliasSeparator) continue;
                ++j;
                ++c;
                hit = m == j;
            }
            if (!hit) {
                // Steps over the separator that the merge put between this source and the next.
                ++j;
                continue;
            }
            sources[s]->wMatchNum = c;
            // Which source this is: the tag pointers were collected in source order.
            for (uint64_t e = 0; e < record.sourceCount; ++e) {
                // Empty sources were left out of the list, so the element is found again by
                // comparing tag pointers and not by using s as an index.
                if (MergeFindTag(candidate, record.sources[e]) != sources[s]) continue;
                const OLT &source = record.sources[e];
                for (uint32_t i = 0; map != nullptr && i < mapCount; ++i) {
                    MapEntry &entry = map[i];
                    // Only entries of instance 0 are moved from the target to the source; other
                    // instances keep their element.
                    if (entry.objectCode != record.target.wObjectCode || entry.level != record.target.wLevel ||
                        entry.tag != record.target.wTag || entry.instance != 0)
                        continue;
                    entry.objectCode = source.wObjectCode;
                    entry.level = source.wLevel;
                    entry.tag = source.wTag;
                }
                break;
            }
            break;
        }
    }
    if (status != KT_OK) {
        // After a failure the slots not yet handled are emptied too, so saved holds no text on
        // return.
        for (SavedTag &rest : saved->tags) {
            KTFreeFixed(rest.text);
            rest = SavedTag{};
        }
    }
    return status;
}

// Tests for a leaf by trying to move the store down. If there is no object below, the position is
// a leaf; if the move works, a move up follows to go back. Another error is returned with leaf
// unchanged.
StatusCode CheckAtLeaf(void *store, uint32_t *leaf) {
    uint64_t position = 0;
    uint32_t objectCode = 0;
    const StatusCode down = GlueMoveLLD(store, kMoveDown, &position, &objectCode);
    if (down == KT_ERR_LL2_NO_OBJECT) {
        if (leaf != nullptr) *leaf = 1;
        return KT_OK;
    }
    if (down != KT_OK) return down;
    // Set before moving back, so the answer stands even when the move up returns an error.
    if (leaf != nullptr) *leaf = 0;
    return GlueMoveLLD(store, kMoveUp, &position, &objectCode);
}

// Reads the leaf flag from the loaded levels without moving in the store. The first level with
// this position decides, and a position that is not in the LLD gives 0.
uint32_t IsDTSLeaf(const LLD *lld, uint64_t position) {
    if (lld == nullptr || lld->pptObj == nullptr) return 0;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->pptLevel == nullptr) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level != nullptr && level->dwPos == position) return (level->wAdsFlags & kMergeLeafFlag) != 0 ? 1 : 0;
        }
    }
    return 0;
}

}  // namespace kt::engine
