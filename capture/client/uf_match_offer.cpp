// Building the matching record of one entry: the levels, tags and range
// that a refine text may still match, leaving out what the list already
// matched, what the layout never shows and premise levels out of reach.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "capture/client/uf_match.h"
#include "capture/picklist/uf_picklist.h"
#include "kt_countrydata.h"
#include "kt_general.h"
#include "kt_memory.h"

namespace kt::capture {

namespace {

// Chooses which parts of an entry's address a refine text may still match and adds them to the
// matching record. AddMatchableObject decides tag by tag, whereas AddMatchableRange takes or
// leaves a range as a whole. Both skip elements the list has already matched, and for ordinary
// tags and range items also those outside the layout's default order and premise levels out of
// reach. The added range borrows the caller's rangeText buffer, so ReleaseRangeTexts has to unhook
// it before the record is destroyed.
constexpr uint64_t kOfferSieveModeAny = 0;
constexpr uint64_t kOfferSieveModeOrg = 3;

bool OfferHasText(const char *text) { return text != nullptr && text[0] != '\0'; }

bool OfferIsSieve(const UFInstance *session) { return session->dwCurrentEngineID == KT_UF_ENGINE_SIEVE; }

bool OfferLaidOut(UFInstance *session, uint32_t object, uint32_t level, uint32_t tag) {
    // Without a layout nothing counts as laid out, which leaves AddMatchableObject only the
    // KT_OBJ_NULL levels to offer.
    if (session->hCDF == nullptr) return false;
    uint32_t position = 0;
    return KTCDF_IsInDefaultItemOrder(session->hCDF, object, level, tag, &position, 1) != 0;
}

// The part of the premise rule both kinds of element share: a premise level
// other than 0 that no matched premise level leads to, in a list configured
// to group premises, on an entry with premise data.
bool OfferPremiseOutOfReach(const UFInstance *session, const Picklist *list, uint32_t object, uint32_t level,
                            int premiseFlag) {
    // With premise level 0 matched, level 1 is in reach but level 2 is not. Level 0 itself is
    // never out of reach.
    return object == KT_OBJ_PREMISE && session->wPicklistConfig == 1 && level != 0 &&
           !IsPremiseLevelReachable(list, level) && premiseFlag != 0;
}

bool OfferCurrentIsCrudest(const UFInstance *session) {
    return CrudestMatchHead(session->ptCurrent) == session->ptCrude;
}

bool OfferObjectExcluded(UFInstance *session, const Picklist *list, uint32_t object, uint32_t level,
                         int premiseFlag) {
    if (!OfferPremiseOutOfReach(session, list, object, level, premiseFlag)) return false;
    const bool sieve = OfferIsSieve(session);
    // An out-of-reach premise level is still offered in two cases: under the sieve engine in a
    // mode other than the two named ones, and under another engine while the current list goes
    // back to the crude list.
    const bool sieveOtherMode =
        sieve && session->dwSVMode != kOfferSieveModeAny && session->dwSVMode != kOfferSieveModeOrg;
    const bool rootOfOtherEngine = !sieve && OfferCurrentIsCrudest(session);
    return !sieveOtherMode && !rootOfOtherEngine;
}

bool OfferRangeItemExcluded(UFInstance *session, const Picklist *list, const RangeItem &item, int matchedOrg,
                            int premiseFlag) {
    // A range item's tag number is calculated from the item, so it can be looked up like an
    // ordinary tag's.
    const uint32_t tag = CalculateRangeTagNum(&item);
    if (AlreadyMatched(list->ptMatchedElem, list->dwMatchedElem, item.wObjType, item.wLevelNum, tag)) return true;
    if (!OfferLaidOut(session, item.wObjType, item.wLevelNum, tag)) return true;
    if (!OfferPremiseOutOfReach(session, list, item.wObjType, item.wLevelNum, premiseFlag)) return false;
    const bool sieve = OfferIsSieve(session);
    // Unlike the rule for ordinary objects, a matched organisation lifts the exclusion in
    // kOfferSieveModeOrg. For other engines the mode plays no part and only the crude-list test
    // counts.
    const bool modeAllows = !sieve || session->dwSVMode == kOfferSieveModeAny ||
                            (session->dwSVMode == kOfferSieveModeOrg && matchedOrg == 0);
    return modeAllows && (sieve || !OfferCurrentIsCrudest(session));
}

void OfferCopyText(char *out, size_t size, const char *text) {
    if (size == 0) return;
    // Cuts the text to size - 1 characters and terminates it; a null text gives an empty one.
    std::snprintf(out, size, "%s", text != nullptr ? text : "");
}

}  // namespace

int HasPremiseOrOrganisation(const LLD *lld) {
    if (lld == nullptr || lld->pptObj == nullptr) return 0;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr) continue;
        // An organisation object counts even without any text, whereas premise level 0 needs a tag
        // that has one.
        if (object->wObjectCode == KT_OBJ_ORGANISATION) return 1;
        for (uint32_t l = 0; object->pptLevel != nullptr && l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level == nullptr) continue;
            if (object->wObjectCode == KT_OBJ_PREMISE && level->wLevelNum == 0) {
                for (uint32_t t = 0; level->ptTag != nullptr && t < level->wTagCount; ++t)
                    if (OfferHasText(level->ptTag[t].sTagData)) return 1;
            }
            if (object->wObjectCode != KT_OBJ_RANGE || level->ptRange == nullptr) continue;
            // A range item stands for the object type and level it carries, so it counts without
            // looking at its text.
            for (const RangeItem *item = &level->ptRange->tFirst; item != nullptr; item = item->ptNext) {
                if (item->wObjType == KT_OBJ_ORGANISATION) return 1;
                if (item->wObjType == KT_OBJ_PREMISE && item->wLevelNum == 0) return 1;
            }
        }
    }
    return 0;
}

int IsPremiseLevelReachable(const Picklist *list, uint32_t level) {
    // Refusing level 0 also keeps level - 1 below from wrapping round to the largest value.
    if (list == nullptr || list->ptMatchedElem == nullptr || level == 0) return 0;
    for (uint32_t e = 0; e < list->dwMatchedElem; ++e) {
        const UFMatchedElement &element = list->ptMatchedElem[e];
        if (element.dwObjectCode == KT_OBJ_PREMISE && element.dwLevel == level - 1) return 1;
    }
    return 0;
}

StatusCode AddMatchableObject(UFInstance *session, LLD *matching, const LLDObject *object, const Picklist *list,
                              uint32_t *count, int premiseFlag) {
    if (object == nullptr || object->pptLevel == nullptr) return KT_OK;
    const uint32_t code = object->wObjectCode;
    for (uint32_t l = 0; l < object->wLevelCount; ++l) {
        const LLDLevel *level = object->pptLevel[l];
        if (level == nullptr) continue;
        // Null objects are offered by whole level, looked up under tag 0 and without the layout or
        // premise tests.
        if (code == KT_OBJ_NULL) {
            if (AlreadyMatched(list->ptMatchedElem, list->dwMatchedElem, KT_OBJ_NULL, level->wLevelNum, 0)) continue;
            const StatusCode status = AddLevelToObject(matching, level, code, 1);
            if (status != KT_OK) return status;
            ++*count;
            continue;
        }
        // The premise rule does not depend on the tag, so one test settles the whole level.
        if (OfferObjectExcluded(session, list, code, level->wLevelNum, premiseFlag)) continue;
        for (uint32_t t = 0; level->ptTag != nullptr && t < level->wTagCount; ++t) {
            const LLDTag &tag = level->ptTag[t];
            if (AlreadyMatched(list->ptMatchedElem, list->dwMatchedElem, code, level->wLevelNum, tag.wTagNum)) continue;
            if (!OfferLaidOut(session, code, level->wLevelNum, tag.wTagNum)) continue;
            const StatusCode status =
                AddItemToObject(matching, code, level->wLevelNum, tag.wTagNum, tag.wMatchNum, tag.sTagData, 1,
                                level->dwPos, level->dwAncLength, level->pbyAncillary, 0, KT_LLD_NONE, KT_LLD_NONE,
                                KT_LLD_NONE);
            if (status != KT_OK) return status;
            ++*count;
        }
    }
    return KT_OK;
}

void FormatSecondRangeNumber(const RangeObject *range, char *out, size_t size) {
    if (size == 0) return;
    out[0] = '\0';
    if (range == nullptr || range->tFirst.ptNext == nullptr) return;
    const RangeItem &second = *range->tFirst.ptNext;
    const uint64_t offset = CalcRangeOffset(&range->tFirst, range->dwCount);
    // With a second item starting at 100 in steps of 2, an offset of 3 gives "106".
    std::snprintf(out, size, "%" PRIu64, second.dwNum + second.dwStep * offset);
}

void ReleaseRangeTexts(LLD *lld, const char *borrowed) {
    if (lld == nullptr || lld->pptObj == nullptr) return;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->wObjectCode != KT_OBJ_RANGE || object->pptLevel == nullptr) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            LLDLevel *level = object->pptLevel[l];
            if (level == nullptr || level->ptRange == nullptr) continue;
            for (RangeItem *item = &level->ptRange->tFirst; item != nullptr; item = item->ptNext) {
                // A borrowed text belongs to the caller and must not be freed here. Every pointer
                // is cleared either way, so destroying the record later finds no text to release.
                // With a null borrowed, items without a text are skipped.
                if (item->psMatch != borrowed) KTFreeFixed(item->psMatch);
                item->psMatch = nullptr;
            }
        }
    }
}

StatusCode AddMatchableRange(UFInstance *session, LLD *matching, char *rangeText, size_t size,
                             const LLDLevel *rangeLevel, const Picklist *list, uint32_t *count, int expRange,
                             int matchedOrg, char *matcher, int premiseFlag) {
    (void)expRange;  // expanded members are offered as any other range
    // Cleared first, so that the early returns leave no text from a previous entry behind.
    if (matcher != nullptr && size > 0) matcher[0] = '\0';
    if (rangeLevel == nullptr || rangeLevel->ptRange == nullptr || matcher == nullptr || size == 0) return KT_OK;
    const RangeObject *range = rangeLevel->ptRange;
    const char *found = nullptr;
    uint32_t foundObject = 0;
    for (const RangeItem *item = &range->tFirst; item != nullptr; item = item->ptNext) {
        // The resolving text is kept even from an item that excludes the
        // range: the refined entry must still name the member.
        if (OfferHasText(item->psMatch)) {
            // When several items have a text, the last one reached wins, and its object type
            // decides below how the text is passed on.
            found = item->psMatch;
            foundObject = item->wObjType;
        }
        // A postcode in last place is exempt from the exclusion tests and cannot keep the range
        // out.
        const bool lastPostcode = item->wObjType == KT_OBJ_POSTCODE && item->ptNext == nullptr;
        if (lastPostcode) continue;
        // One excluded item drops the whole range: count stays as it was, and matcher receives
        // only a text found up to this item.
        if (OfferRangeItemExcluded(session, list, *item, matchedOrg, premiseFlag)) {
            OfferCopyText(matcher, size, found);
            return KT_OK;
        }
    }

    const StatusCode status = AddLevelToObject(matching, rangeLevel, KT_OBJ_RANGE, 1);
    if (status != KT_OK) return status;
    // Runs before the buffer is hooked in below. It covers every range in the record, so one added
    // earlier loses its link to rangeText as well, without the buffer being freed.
    ReleaseRangeTexts(matching, rangeText);
    ++*count;
    if (found == nullptr) return KT_OK;

    // For a postcode the member is named by the number of the range's second item at the same
    // offset, and both buffers get that number instead of the postcode text.
    if (foundObject == KT_OBJ_POSTCODE) {
        FormatSecondRangeNumber(range, rangeText, size);
        OfferCopyText(matcher, size, rangeText);
    } else {
        OfferCopyText(matcher, size, found);
        OfferCopyText(rangeText, size, found);
    }
    // The added range is the last level of the matching record's range object.
    LLDObject *object = FindObjectType(matching, KT_OBJ_RANGE);
    if (object == nullptr || object->wLevelCount == 0 || object->pptLevel == nullptr) return KT_OK;
    LLDLevel *added = object->pptLevel[object->wLevelCount - 1];
    if (added == nullptr || added->ptRange == nullptr) return KT_OK;
    // All items other than postcodes share the one buffer, so whatever is written to rangeText
    // later shows in each of them.
    for (RangeItem *item = &added->ptRange->tFirst; item != nullptr; item = item->ptNext)
        item->psMatch = item->wObjType == KT_OBJ_POSTCODE ? nullptr : rangeText;
    return KT_OK;
}

}  // namespace kt::capture
