// The premise rescan of a French match after its street and lieu-dit were
// exchanged: the leaves below the new street are scanned for the match's
// premise number (and suffix); the data is re-read at the one leaf that
// holds them (or at the street when none or several do) and combined with
// what the match's own data adds to it.
#include <cstring>

#include "kt_general.h"
#include "kt_match.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_store.h"
#include "kt_string.h"
#include "kt_vrh_lld.h"
#include "verify/engine/engine_lld_lookup.h"
#include "verify/engine/matching/engine_result_scan.h"
#include "verify/engine/engine_store.h"
#include "verify/engine/rules/frx/rules_frx_post.h"

namespace kt::engine {

namespace {

constexpr size_t kFrxRescanNumberSize = 256;
constexpr size_t kFrxRescanSuffixSize = 8;
constexpr uint32_t kFrxRescanExpandableRanges = 0x20000;
// Wildcard for the level and the tag of a sought element. It has the same value as
// kFrxRescanNoMatch, which is instead compared with match numbers.
constexpr uint32_t kFrxRescanAny = 0xffff;
constexpr uint32_t kFrxRescanNoMatch = 0xffff;

// Where a leaf held the sought text. rangeText stays empty when the number stood in the data as a
// plain tag, which later tells the re-read that there is no range text to restore from this hit.
struct FrxRescanHit {
    bool found = false;
    uint64_t position = 0;
    char rangeText[kFrxRescanNumberSize] = {};
};

// One rescan: what is sought and what the leaves gave.
struct FrxRescanContext {
    // Has two uses: the scan begins at this position, and afterwards the re-read takes its data
    // from it. It starts as the street's position and moves to a leaf only when a single hit was
    // counted.
    uint64_t start = 0;
    char number[kFrxRescanNumberSize] = {};
    bool suffixSought = false;
    char suffix[kFrxRescanSuffixSize] = {};
    // found is set by a matching leaf even if that leaf is not counted, so it means that the
    // number exists below the street, not that one leaf was chosen.
    FrxRescanHit numberHit;
    FrxRescanHit suffixHit;
    // The two flags move one way: no hit, one hit (counted), several hits (counted and ambiguous).
    // Once ambiguous, FrxRescanLeaf ignores further leaves and FrxRescanStop ends the scan.
    bool counted = false;
    bool ambiguous = false;
};

const LLDObject *FrxRescanFirstRange(const LLD *lld) {
    for (uint32_t i = 0; lld != nullptr && lld->pptObj != nullptr && i < lld->wObjCount; ++i) {
        const LLDObject *object = lld->pptObj[i];
        if (object != nullptr && object->wObjectCode == KT_OBJ_RANGE) return object;
    }
    return nullptr;
}

// Finds the level by its data position, whatever object it belongs to; the first with that
// position wins.
const LLDLevel *FrxRescanLevelAt(const LLD *lld, uint64_t position) {
    for (uint32_t i = 0; lld != nullptr && lld->pptObj != nullptr && i < lld->wObjCount; ++i) {
        const LLDObject *object = lld->pptObj[i];
        for (uint32_t j = 0; object != nullptr && object->pptLevel != nullptr && j < object->wLevelCount; ++j) {
            const LLDLevel *level = object->pptLevel[j];
            if (level != nullptr && level->dwPos == position) return level;
        }
    }
    return nullptr;
}

// The one-level range object's level, or null.
const LLDLevel *FrxRescanSingleRangeLevel(const LLDObject *range) {
    // A range object with several levels is refused, because it would not be clear which level the
    // range text belongs to.
    if (range == nullptr || range->wLevelCount != 1 || range->pptLevel == nullptr) return nullptr;
    return range->pptLevel[0];
}

void FrxRescanKeep(char *destination, const char *text) {
    // Null is stored as an empty text, which also wipes the range text of an earlier, uncounted
    // leaf.
    KTStrCpyMax(destination, text != nullptr ? text : "", kFrxRescanNumberSize);
}

// Alternative `index` of a tag text (alternatives start after bytes 5 and 11).
void FrxRescanAlternative(const char *text, uint32_t index, char *out, size_t size) {
    // Each separator passed raises n, and the pointer then stands just behind it. With B and BIS
    // as alternatives, index 0 gives B and index 1 gives BIS; an index past the last alternative
    // gives an empty text.
    const char *at = text;
    for (uint32_t n = 0; n < index && *at != '\0'; ++at)
        if (*at == KT_VRH_SEP_PUBLIC_ALIAS || *at == KT_VRH_SEP_ALTERNATIVE) ++n;
    size_t used = 0;
    // The bound keeps one byte free for the terminator, so a longer alternative is cut.
    while (at[used] != '\0' && at[used] != KT_VRH_SEP_PUBLIC_ALIAS && at[used] != KT_VRH_SEP_ALTERNATIVE &&
           used + 1 < size) {
        out[used] = at[used];
        ++used;
    }
    out[used] = '\0';
}

// Looks up the match number the store reported for a data position. Position not found also gives
// 0, so the caller cannot tell it from a real 0 and treats both alike.
uint32_t FrxRescanItemAlternative(const MatchItem *items, uint32_t count, uint64_t position) {
    for (uint32_t i = 0; items != nullptr && i < count; ++i)
        if (items[i].dwPos == position) return items[i].wMatchNum;
    return 0;
}

// The suffix of the leaf at the number's hit: its P12 text (the
// alternative the store matched, or the range match text), or for a
// range leaf with suffixes the range's match text.
bool FrxRescanSuffixMatches(const FrxRescanContext &context, const MatchItem *items, uint32_t count,
                            const char *rangeText, const LLD *lld, uint64_t *position) {
    const char *text = nullptr;
    // Asks for the premise's tag 1 without copying it: text points to the full tag text with its
    // alternatives, and position receives the place of its level.
    GetTagTextEx(lld, KT_OBJ_PREMISE, 0, 1, &text, nullptr, 0, 1, nullptr, position);
    if (text == nullptr) {
        const LLDLevel *level = FrxRescanSingleRangeLevel(FrxRescanFirstRange(lld));
        // With no suffix tag, only a single-level range of type 2 can supply the suffix; any other
        // leaf has none to compare.
        if (level == nullptr || level->ptRange == nullptr || level->ptRange->dwType != 2) return false;
        *position = level->dwPos;
        return rangeText != nullptr && _StrICmp(rangeText, context.suffix) == 0;
    }
    const uint32_t index = FrxRescanItemAlternative(items, count, *position);
    // Without a usable match number the range match text decides, if there is one. A match number
    // such as 2 takes precedence over the range text and selects alternative 2 below.
    if ((index == 0 || index == kFrxRescanNoMatch) && rangeText != nullptr)
        return _StrICmp(rangeText, context.suffix) == 0;
    char alternative[kFrxRescanNumberSize];
    // Reached with the no-match value only when there is no range text; the first alternative then
    // stands in.
    FrxRescanAlternative(text, index == kFrxRescanNoMatch ? 0 : index, alternative, sizeof alternative);
    return _StrICmp(alternative, context.suffix) == 0;
}

// Counts a hit: the first is kept, a second makes the rescan ambiguous.
void FrxRescanCount(FrxRescanContext &context) {
    if (context.counted) {
        context.ambiguous = true;
    } else {
        context.counted = true;
    }
}

// Called by the store for scan results. It returns KT_OK whether or not the leaf fits, so the scan
// goes on; only FrxRescanStop ends it.
StatusCode FrxRescanLeaf(void *userData, MatchItem *items, uint32_t count, const char *rangeText, int leaf,
                         LLD *lld) {
    auto &context = *static_cast<FrxRescanContext *>(userData);
    // A result not flagged as a leaf is still accepted when its first match item has the person
    // level flag.
    const bool isLeaf = leaf != 0 || (items != nullptr && count != 0 && (items[0].dwFlags & KT_MATCH_LEVEL_PERSON) != 0);
    if (!isLeaf || lld == nullptr || context.ambiguous) return KT_OK;
    char number[kFrxRescanNumberSize];
    uint64_t position = 0;
    GetTagTextEx(lld, KT_OBJ_PREMISE, 0, 0, nullptr, number, sizeof number, 0, nullptr, &position);
    bool found = false;
    const char *keptRange = nullptr;
    // No number tag means the number may lie in a range. The range match text must then equal the
    // sought number exactly, and it is kept because the re-read data will not name the number by
    // itself.
    if (number[0] == '\0') {
        const LLDLevel *level = FrxRescanSingleRangeLevel(FrxRescanFirstRange(lld));
        if (level != nullptr && rangeText != nullptr && std::strcmp(rangeText, context.number) == 0) {
            found = true;
            position = level->dwPos;
            keptRange = rangeText;
        }
    } else if (_StrICmp(number, context.number) == 0) {
        found = true;
    }
    if (!found) return KT_OK;
    context.numberHit.found = true;
    // Until a leaf is counted, each new number hit overwrites the last one. After that the
    // position is frozen, so this has to be stored before FrxRescanCount sets the flag.
    if (!context.counted) {
        context.numberHit.position = position;
        FrxRescanKeep(context.numberHit.rangeText, keptRange);
    }
    if (!context.suffixSought) {
        const LLDLevel *level = FrxRescanLevelAt(lld, position);
        // With no suffix sought, the level must hold the number alone or be a range. If 7 is
        // sought, a level with both 7 and BIS has two tags: it sets found but is not counted as
        // the premise.
        if (level != nullptr && (level->wTagCount == 1 || level->ptRange != nullptr)) FrxRescanCount(context);
        return KT_OK;
    }
    uint64_t suffixPosition = 0;
    if (!FrxRescanSuffixMatches(context, items, count, rangeText, lld, &suffixPosition)) return KT_OK;
    // Set before the positions are compared, so a suffix found on another level than the number
    // still shows as found.
    context.suffixHit.found = true;
    if (!context.counted) {
        context.suffixHit.position = suffixPosition;
        FrxRescanKeep(context.suffixHit.rangeText, rangeText);
    }
    // Only a suffix on the number's own level counts; then both positions name the same leaf.
    if (suffixPosition == position) FrxRescanCount(context);
    return KT_OK;
}

// Turns an ambiguous context into kScanStopped. Two hits already settle the outcome, so scanning
// further leaves would add nothing.
StatusCode FrxRescanStop(void *userData, uint64_t, uint64_t) {
    return static_cast<FrxRescanContext *>(userData)->ambiguous ? kScanStopped : KT_OK;
}

StatusCode FrxRescanScan(EngineInstance *instance, FrxRescanContext &context) {
    // The premise is sought at whatever level and tag the store has it; FrxRescanLeaf sorts out
    // which hits are number and suffix.
    OLT numberElement{KT_OBJ_PREMISE, kFrxRescanAny, kFrxRescanAny};
    OLT suffixElement{KT_OBJ_PREMISE, kFrxRescanAny, kFrxRescanAny};
    LL2InputTerm terms[2] = {{context.number, &numberElement, 1}, {context.suffix, &suffixElement, 1}};
    LL2Request request{};
    request.qwSize = sizeof request;
    request.dwVersion = kTermScanVersion;
    request.dwFunction = KT_LL2_TERM_SCAN;
    request.pvInstance = instance->sources.store;
    // The numbered slots are the term scan's parameters: start position, terms, term count,
    // callback data, the two callbacks and the range flag. A wrong slot would not be caught by the
    // compiler, since they are all plain integers.
    KT_LL2_SLOT(&request, 5) = context.start;
    KT_LL2_SLOT(&request, 8) = reinterpret_cast<uint64_t>(terms);
    // The suffix must stay the second term, since a count of 1 leaves it out when none is sought.
    KT_LL2_SLOT(&request, 9) = context.suffixSought ? 2 : 1;
    KT_LL2_SLOT(&request, 10) = reinterpret_cast<uint64_t>(&context);
    // The static_cast checks the function against the callback type before the pointer becomes an
    // integer, after which a wrong signature would go unnoticed.
    KT_LL2_SLOT(&request, 11) = reinterpret_cast<uint64_t>(static_cast<KTLL2MatchCallback>(&FrxRescanLeaf));
    KT_LL2_SLOT(&request, 12) = reinterpret_cast<uint64_t>(static_cast<KTLL2EndCallback>(&FrxRescanStop));
    KT_LL2_SLOT(&request, 13) = instance->settings.flagWord & kFrxRescanExpandableRanges;
    KTLL2Access(&request);
    const auto status = static_cast<StatusCode>(request.iStatus);
    // kScanStopped is this code's own early end, not a failure; other statuses pass through.
    return status == kScanStopped ? KT_OK : status;
}

// The recorded range match text becomes the match text of the first
// one-level range object of lld that has none yet.
StatusCode FrxRescanSetRangeText(LLD *lld, const char *text) {
    for (uint32_t i = 0; lld->pptObj != nullptr && i < lld->wObjCount; ++i) {
        const LLDObject *object = lld->pptObj[i];
        if (object == nullptr || object->wObjectCode != KT_OBJ_RANGE) continue;
        const LLDLevel *level = FrxRescanSingleRangeLevel(object);
        // A range that already has a match text is skipped, so that text is never overwritten or
        // lost.
        if (level == nullptr || level->ptRange == nullptr || level->ptRange->tFirst.psMatch != nullptr) continue;
        const size_t length = std::strlen(text);
        // The extra zeroed byte ends the text, as memcpy copies only its characters.
        auto *copy = static_cast<char *>(_AllocFixed(KT_ALLOC_ZERO, length + 1));
        if (copy == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Allocating match tag for FRX prem scan", 1);
        std::memcpy(copy, text, length);
        level->ptRange->tFirst.psMatch = copy;
        return KT_OK;
    }
    // Data without a suitable range is no error: the text is simply not recorded.
    return KT_OK;
}

// The match numbers of the old data's tags go to the same tags of fresh.
void FrxRescanCopyMatchNumbers(const LLD *old, LLD *fresh) {
    for (uint32_t i = 0; old->pptObj != nullptr && i < old->wObjCount; ++i) {
        const LLDObject *object = old->pptObj[i];
        // Range objects are left out here; their match text is set by FrxRescanSetRangeText.
        if (object == nullptr || object->wObjectCode == KT_OBJ_RANGE) continue;
        for (uint32_t j = 0; object->pptLevel != nullptr && j < object->wLevelCount; ++j) {
            const LLDLevel *level = object->pptLevel[j];
            for (uint32_t k = 0; level != nullptr && level->ptTag != nullptr && k < level->wTagCount; ++k) {
                const LLDTag &tag = level->ptTag[k];
                uint64_t position = 0;
                LLDTag *target = FindTagPointer(fresh, object->wObjectCode, level->wLevelNum, tag.wTagNum, &position);
                // The positions must agree, since a match number selects an alternative of one
                // particular tag text. The same element read from another place may have other
                // alternatives.
                if (target != nullptr && position == level->dwPos) target->wMatchNum = tag.wMatchNum;
            }
        }
    }
}

// Removes from lld every element that fresh holds, then clears the data
// position of every level left.
void FrxRescanRemoveHeld(LLD *lld, const LLD *fresh) {
    for (uint32_t i = 0; fresh->pptObj != nullptr && i < fresh->wObjCount; ++i) {
        const LLDObject *object = fresh->pptObj[i];
        for (uint32_t j = 0; object != nullptr && object->pptLevel != nullptr && j < object->wLevelCount; ++j) {
            const LLDLevel *level = object->pptLevel[j];
            if (level == nullptr) continue;
            if (object->wObjectCode == KT_OBJ_RANGE) {
                // The first item lies inside the range itself and the others hang on ptNext. Each
                // item stands for an element of its own, such as a premise number, so each is
                // removed from the old data.
                for (const RangeItem *item = level->ptRange != nullptr ? &level->ptRange->tFirst : nullptr;
                     item != nullptr; item = item->ptNext) {
                    const OLT element{item->wObjType, item->wLevelNum, CalcRangeTagNum(item)};
                    KTLL2_RemoveElement(lld, &element);
                }
                continue;
            }
            for (uint32_t k = 0; level->ptTag != nullptr && k < level->wTagCount; ++k) {
                const OLT element{object->wObjectCode, level->wLevelNum, level->ptTag[k].wTagNum};
                KTLL2_RemoveElement(lld, &element);
            }
        }
    }
    // The levels that are left no longer carry the positions of their earlier place in the store.
    // FrxRescanCopyMatchNumbers compares those positions, so it has to run before this.
    for (uint32_t i = 0; lld->pptObj != nullptr && i < lld->wObjCount; ++i) {
        const LLDObject *object = lld->pptObj[i];
        for (uint32_t j = 0; object != nullptr && object->pptLevel != nullptr && j < object->wLevelCount; ++j)
            if (object->pptLevel[j] != nullptr) object->pptLevel[j]->dwPos = 0;
    }
}

// Re-reads the data at the context's start and makes it the match's data.
StatusCode FrxRescanReread(EngineInstance *instance, MatchRecord *match, const FrxRescanContext &context) {
    void *store = instance->sources.store;
    StatusCode status = PositionLLData(store, nullptr, context.start);
    LLD *read = nullptr;
    if (status == KT_OK) status = GlueReadLLData(store, &read, 0);
    LLD *fresh = nullptr;
    // The copy is what gets changed, merged and destroyed below; the data returned by the read is
    // not altered here.
    if (status == KT_OK) status = CopyLLData(read, &fresh);
    // A failure up to this point leaves the match's data as it was.
    if (status != KT_OK) return status;
    // The number's range text comes first, and the suffix's is used only if the number was a plain
    // tag. If both are empty, no range text is set.
    const char *rangeText = context.numberHit.rangeText[0] != '\0' ? context.numberHit.rangeText
                                                                    : context.suffixHit.rangeText;
    if (rangeText[0] != '\0') status = FrxRescanSetRangeText(fresh, rangeText);
    LLD *combined = nullptr;
    if (status == KT_OK) {
        // The order is fixed: copy the match numbers while the old tags and positions exist, then
        // remove what fresh holds, so that the merge takes those elements from fresh and only the
        // additions from the old data.
        FrxRescanCopyMatchNumbers(match->lld, fresh);
        FrxRescanRemoveHeld(match->lld, fresh);
        status = MergeLLData(match->lld, fresh, &combined);
    }
    // Runs after success and failure alike, so fresh does not leak when setting the range text or
    // merging fails.
    KTLL2_DestroyData(&fresh);
    if (status != KT_OK) return status;
    // The old data can go only now, since the merge reads it; the match then owns the combined
    // data.
    KTLL2_DestroyData(&match->lld);
    match->lld = combined;
    return KT_OK;
}

}  // namespace

StatusCode FRXRescanPremise(EngineInstance *instance, MatchRecord *match) {
    if (match->lld == nullptr || instance->sources.store == nullptr) return KT_OK;
    FrxRescanContext context;
    context.start = GetLevelPos(match->lld, KT_OBJ_STREET, 0);
    GetTagText(match->lld, KT_OBJ_PREMISE, 0, 0, nullptr, context.number, sizeof context.number, 0);
    // Without a premise number there is nothing to scan for, but the data is still re-read at the
    // street.
    if (context.number[0] != '\0') {
        const char *suffix = nullptr;
        GetTagText(match->lld, KT_OBJ_PREMISE, 0, 1, &suffix, context.suffix, sizeof context.suffix, 1);
        context.suffixSought = suffix != nullptr && suffix[0] != '\0';
        const StatusCode status = FrxRescanScan(instance, context);
        if (status != KT_OK) return status;
        // Exactly one counted leaf moves the start there. If two leaves hold number 12, the
        // context is ambiguous and the start stays at the street.
        if (!context.ambiguous && context.counted)
            context.start = context.suffixSought ? context.suffixHit.position : context.numberHit.position;
        // Depends on found, not on counted: the number bit is cleared even when several leaves
        // hold it, and the suffix bit only if the suffix was found too.
        if (context.numberHit.found) {
            match->countryInfo &= ~kFrxInfoPremiseNumber;
            if (context.suffixHit.found) match->countryInfo &= ~kFrxInfoPremiseSuffix;
        }
    }
    return FrxRescanReread(instance, match, context);
}

// Like FRXRescanPremise, but for a suffix given by the caller, and stricter: unless one leaf alone
// holds number and suffix, the match keeps its data. Its countryInfo bits are not touched here.
StatusCode FRXRescanPremiseSuffix(EngineInstance *instance, MatchRecord *match, const char *suffix, bool *found) {
    *found = false;
    if (match->lld == nullptr || instance->sources.store == nullptr || suffix == nullptr || suffix[0] == '\0')
        return KT_OK;
    FrxRescanContext context;
    context.start = GetLevelPos(match->lld, KT_OBJ_STREET, 0);
    GetTagText(match->lld, KT_OBJ_PREMISE, 0, 0, nullptr, context.number, sizeof context.number, 0);
    // A start of 0 is taken as no street position, and the scan is not begun.
    if (context.start == 0 || context.number[0] == '\0') return KT_OK;
    KTStrCpyMax(context.suffix, suffix, sizeof context.suffix);
    context.suffixSought = true;
    const StatusCode status = FrxRescanScan(instance, context);
    if (status != KT_OK) return status;
    // No fallback to the street here: none or several hits return KT_OK with found still false.
    if (context.ambiguous || !context.counted || !context.suffixHit.found) return KT_OK;
    context.start = context.suffixHit.position;
    *found = true;
    // found is already true at this point, so a caller has to test the status before relying on
    // it.
    return FrxRescanReread(instance, match, context);
}

}  // namespace kt::engine
