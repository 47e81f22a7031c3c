// Scoring of the glue's scan candidates: the score of a candidate's
// MatchItems, its match flags, its primary point in hierarchical mode, and
// the re-adds that resolve full-and-part range matches and secondary
// matches. Also the match callback that the store's scans call.
#include <cstring>

#include "capture/glue/usg_refine.h"
#include "kt_match.h"

namespace kt::capture::glue {

// A scan enters through UsgMatchCallback, which derives the first level flags and the Overlay
// premise position from the LLD, while UsgScoreAndAdd takes those values from its caller. Both
// lead to ScoreAndAdd, which scores the items, chooses a position, collects flags and stores the
// match in the search. It may then call itself with the same item array, so a flag cleared for one
// re-add stays cleared for the steps after it.
std::atomic<uint64_t> g_usgTraceCounter{0};

// Relaxed order keeps the store atomic but does not order any other data around it.
void UsgResetTraceCounter() { g_usgTraceCounter.store(0, std::memory_order_relaxed); }

namespace {

constexpr uint32_t kScoreObjPremise = 0;
constexpr uint32_t kScoreObjOrganisation = 2;
constexpr uint32_t kScoreObjPostcode = 4;
constexpr uint32_t kScoreObjPerson = 11;
constexpr uint32_t kScoreOverlayLevel = 0x8000;
// Re-adds of one candidate resolve at most this deep (each re-add clears
// what made it, so two suffice; the bound keeps odd items from looping).
constexpr int kScoreMaxDepth = 4;

bool ScoreIs(const MatchItem &item, uint32_t object, uint32_t level, uint32_t tag) {
    return item.tElement.wObjectCode == object && item.tElement.wLevel == level && item.tElement.wTag == tag;
}

// True when all the given bits are set, not just one of them.
bool ScoreHas(const MatchItem &item, uint64_t bits) { return (item.dwFlags & bits) == bits; }

// A null data id counts as not US, and the comparison is case-sensitive.
bool ScoreIsUsData(const UsgScanEnv &env) {
    return env.psDataId != nullptr && (std::strcmp(env.psDataId, "USA") == 0 || std::strcmp(env.psDataId, "USN") == 0);
}

uint32_t ScoreOf(const UFGlueSearch &search, const MatchItem *items, uint32_t count) {
    return static_cast<uint32_t>(KTLL2_ScoreMatch(items, count, search.pwSortOrder, search.dwSortOrderCount,
                                                  search.ptItemOrder, search.dwItemOrderCount));
}

// The exact flag and the range-text flag: a full match (bit 0, or bit 1
// with 0x800) among the counted items before any partial-only item;
// secondary items and the person element {11, 1, 1} do not count.
uint64_t ScoreExactFlags(const MatchItem *items, uint32_t count) {
    // Item order decides the result. Full, partial, full with range gives the exact flag alone,
    // because the loop stops at the second item; a partial item in front gives no flags at all.
    uint64_t flags = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const MatchItem &item = items[i];
        if ((item.dwFlags & KT_MATCH_SECONDARY) != 0 || ScoreIs(item, kScoreObjPerson, 1, 1)) continue;
        const bool full = (item.dwFlags & KT_MATCH_FULL) != 0 ||
                          ScoreHas(item, KT_MATCH_PARTIAL | KT_MATCH_NUMBER_RANGE);
        if (full) {
            flags |= kUsgFlagExact;
            if ((item.dwFlags & KT_MATCH_RANGE) != 0) flags |= kUsgFlagRangeText;
        } else if ((item.dwFlags & KT_MATCH_PARTIAL) != 0) {
            break;
        }
    }
    return flags;
}

// 1 when a level of lld at position is an Overlay level to merge.
bool ScoreOverlayAt(const LLD *lld, uint64_t position) {
    // lld must not be null here, whereas null objects and null levels are passed over.
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        for (uint32_t l = 0; object != nullptr && l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level != nullptr && level->dwPos == position && (level->wAdsFlags & kScoreOverlayLevel) != 0) return true;
        }
    }
    return false;
}

// KT_OK does not prove that a match was added: empty candidates, US candidates matched through the
// postcode alone and some Overlay positions also return it. Every re-add raises depth, and a call
// at kScoreMaxDepth still adds its match but starts no further one.
StatusCode ScoreAndAdd(UFGlueSearch &search, const UsgScanEnv &env, MatchItem *items, uint32_t count,
                       const char *text, int leaf, bool firstElement, uint32_t firstFlags, uint64_t overlayPremise,
                       const LLD *lld, int depth) {
    if (count == 0) return KT_OK;
    const bool stepIn = search.bStepIn != 0;
    uint32_t score = 0;
    uint64_t flags = 0;
    bool postcodeSecondary = false;
    // Step-in searches skip this whole block, so their matches carry score 0 and no part-range
    // flag.
    if (!stepIn) {
        if (ScoreIsUsData(env)) {
            bool other = false;
            for (uint32_t i = 0; i < count; ++i) {
                const bool postcode1 = ScoreIs(items[i], kScoreObjPostcode, 1, 0);
                if (postcode1 && (items[i].dwFlags & KT_MATCH_SECONDARY) != 0) postcodeSecondary = true;
                // With US data, a full match on the level-1 postcode alone leaves other false and
                // the candidate is dropped. One more item with a full or partial match, such as an
                // organisation, keeps it.
                if ((items[i].dwFlags & (KT_MATCH_FULL | KT_MATCH_PARTIAL)) != 0 && !postcode1) other = true;
            }
            if (!other) return KT_OK;  // matched only through the postcode level-1 element
        }
        score = ScoreOf(search, items, count);
        if (!postcodeSecondary) {
            bool range = false;
            bool secondary = false;
            for (uint32_t i = 0; i < count; ++i) {
                range = range || (items[i].dwFlags & KT_MATCH_RANGE) != 0;
                secondary = secondary || (items[i].dwFlags & KT_MATCH_SECONDARY) != 0;
            }
            // The range and the secondary bit may sit on different items.
            // KTLL2_IsFullAndPartRangeMatch answers an item index, so a result below count means
            // that it found one.
            if ((range && secondary) || KTLL2_IsFullAndPartRangeMatch(items, count) < count) flags |= kUsgFlagPartRange;
        }
    }

    uint64_t position = items[0].dwPos;
    if (!firstElement) {
        // The match takes the highest item position: 40, 90 and 70 give 90. In step-in mode items
        // without state bits are passed over, and 0 remains if none qualifies.
        position = 0;
        for (uint32_t i = 0; i < count; ++i) {
            if (stepIn && (items[i].dwFlags & kUsgMatchStateBits) == 0) continue;
            if (items[i].dwPos > position) position = items[i].dwPos;
        }
    }

    // Outside hierarchical mode a non-leaf candidate whose position is an Overlay level is dropped
    // without an error. The re-adds below pass a null lld, so this test does not apply to them.
    if (search.bHierarchical == 0 && leaf == 0 && lld != nullptr && lld->sDataId[0] != '\0' &&
        ScoreOverlayAt(lld, position)) {
        return KT_OK;
    }

    if (search.bHierarchical != 0) {
        // The first suitable premise or organisation item supplies the primary point, then the
        // loop ends. This runs before UsgAddMatch, so a failure here returns with no match added
        // by this call.
        for (uint32_t i = 0; i < count; ++i) {
            const OLT &element = items[i].tElement;
            const bool premise0 = element.wObjectCode == kScoreObjPremise && element.wLevel == 0;
            if (!premise0 && element.wObjectCode != kScoreObjOrganisation) continue;
            if (search.bSkipOverlayPremise != 0 && items[i].dwPos == overlayPremise) continue;
            const StatusCode status = UsgAddPrimPoint(search, items[i].dwPos);
            if (status != KT_OK) return status;
            break;
        }
    }

    if (!firstElement || text == nullptr) flags |= ScoreExactFlags(items, count);
    bool person = false;
    for (uint32_t i = 0; i < count; ++i) {
        const MatchItem &item = items[i];
        if (ScoreHas(item, KT_MATCH_RANGE | KT_MATCH_FULL | KT_MATCH_MEMBER_ONLY)) flags |= kUsgFlagMemberOnly;
        if ((item.dwFlags & KT_MATCH_AFTER_SEP5) != 0) flags |= kUsgFlagSep5;
        // A person-level item counts if it has a match state of its own or lies at the chosen
        // position; other person items in the list do not mark the match.
        if ((item.dwFlags & KT_MATCH_LEVEL_PERSON) != 0 &&
            ((item.dwFlags & kUsgMatchStateBits) != 0 || item.dwPos == position)) {
            person = true;
        }
    }
    // position may come from a later item, so leaf alone is not enough. The filter leaves matches
    // with this flag as they are, and setting it too freely would keep it from descending below
    // them.
    if (leaf != 0 && items[0].dwPos == position) flags |= kUsgFlagNoChildren;
    if (person) {
        flags |= kUsgFlagPerson;
        if (leaf == 0 && (firstFlags & 0x3) == 0) flags |= kUsgFlagPersonTop;
    }

    // The first item with the range bit names the object; 0 stands when there is none.
    uint32_t rangeObject = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if ((items[i].dwFlags & KT_MATCH_RANGE) != 0) {
            rangeObject = items[i].tElement.wObjectCode;
            break;
        }
    }

    StatusCode status = UsgAddMatch(search, position, text, score, rangeObject, flags, items, count);
    if (status != KT_OK || stepIn || depth >= kScoreMaxDepth) return status;

    const uint32_t fullAndPart = KTLL2_IsFullAndPartRangeMatch(items, count);
    if (fullAndPart < count) {
        // Clearing the full bit on the reported item makes the second pass see it differently. The
        // null text also makes that pass compute the exact flags, whichever way firstElement is
        // set.
        items[fullAndPart].dwFlags &= ~KT_MATCH_FULL;
        status = ScoreAndAdd(search, env, items, count, nullptr, leaf, firstElement, firstFlags, kUsgNoPosition,
                             nullptr, depth + 1);
        if (status != KT_OK) return status;
    }
    if (postcodeSecondary) return KT_OK;
    int fullRange = 0;
    if (KTLL2_SecondaryMatch(items, count, &fullRange) == 0) return KT_OK;
    if (fullRange == 0) {
        // Without a full range, an existing textless match at the first item's position gives way
        // only to a higher score: a stored 60 is removed for a new 75, while a stored 75 stays. If
        // no such match exists, nothing is added. A nonzero fullRange skips this comparison.
        bool found = false;
        const uint64_t index = UsgFindMatch(search, items[0].dwPos, nullptr, &found);
        if (!found || search.ptMatches[index].wScore >= ScoreOf(search, items, count)) return KT_OK;
        UsgRemoveMatch(search, index);
    }
    // firstElement is true here, so the re-add lands on items[0].dwPos, the same position that was
    // looked up above.
    return ScoreAndAdd(search, env, items, count, nullptr, leaf, true, firstFlags, kUsgNoPosition, nullptr, depth + 1);
}

}  // namespace

StatusCode UsgScoreAndAdd(UFGlueSearch &search, const UsgScanEnv &env, MatchItem *items, uint32_t count,
                          const char *text, int leaf, bool firstElement, uint32_t firstFlags,
                          uint64_t overlayPremise, const LLD *lld) {
    return ScoreAndAdd(search, env, items, count, text, leaf, firstElement, firstFlags, overlayPremise, lld, 0);
}

// A missing call record, search, environment or item array ends the callback with KT_OK and no
// work done. Otherwise the candidate is traced first, before any rule can drop it.
StatusCode UsgMatchCallback(void *user, MatchItem *items, uint32_t count, const char *text, int leaf, LLD *lld) {
    auto *call = static_cast<UsgScanCall *>(user);
    if (call == nullptr || call->ptSearch == nullptr || call->ptEnv == nullptr || items == nullptr) return KT_OK;
    UsgTraceCandidate(*call->ptEnv, items, count, lld);
    uint32_t firstFlags = 0;
    uint64_t overlayPremise = kUsgNoPosition;
    for (uint32_t o = 0; lld != nullptr && o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        for (uint32_t l = 0; object != nullptr && l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level == nullptr) continue;
            const uint32_t adsFlags = level->wAdsFlags & 0xffffu;
            // Keeps the first nonzero low 16 bits in object and level order, so levels with no
            // flags are passed over.
            if (firstFlags == 0) firstFlags = adsFlags;
            if (object->wObjectCode != kScoreObjPremise || level->wLevelNum != 0 ||
                (adsFlags & kScoreOverlayLevel) == 0) {
                continue;
            }
            // An Overlay premise is recorded only if a candidate item lies at it; if several
            // qualify, the last one stands.
            for (uint32_t i = 0; i < count; ++i) {
                if (items[i].dwPos == level->dwPos) overlayPremise = level->dwPos;
            }
        }
    }
    return ScoreAndAdd(*call->ptSearch, *call->ptEnv, items, count, text, leaf, false, firstFlags, overlayPremise,
                       lld, 0);
}

}  // namespace kt::capture::glue
