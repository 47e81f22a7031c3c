// Checks over a scored candidate: the item order of its map, its unresolved
// ranges, and the country rules that may keep it despite its score.
#include <cstring>

#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matching/engine_match.h"
#include "verify/engine/scoring/engine_match_info.h"

namespace kt::engine {
namespace {

// Three separate checks that keep no state between calls. CheckOrder turns map entries into
// positions in the configured item order and follows the highest one reached; an entry that falls
// back is excused or reported through SetInfo. CheckForUnresolved walks the first level of each
// LLD object for range items without match text, and it edits tag texts in place as it goes.
// CountryMaybeBetter picks a comparison of candidate and best by the instance's country and
// changes neither record.
constexpr uint32_t kChecksPlace = 6;
constexpr uint32_t kChecksPostcode = 4;
// Only this exact value in an item-order record means any instance; the IsAnyInstance rule of the
// map look-ups is not applied here.
constexpr uint32_t kChecksAnyOrderInstance = 0xffff;
constexpr uint64_t kChecksOutOfOrderBit = 0x10000000;
constexpr uint32_t kChecksOutOfOrderDeficit = 10;
constexpr uint64_t kChecksAdjustCountryRules = 0x8;
constexpr uint8_t kChecksSubItemSeparator = 17;

bool ChecksSameElement(const MapEntry &a, const MapEntry &b) {
    return a.objectCode == b.objectCode && a.level == b.level && a.tag == b.tag;
}

// The index of the first item-order entry for the map entry, or -1.
int64_t ChecksOrderIndex(const EngineSettings &settings, const MapEntry &entry) {
    if (settings.itemOrder == nullptr) return -1;
    for (uint32_t j = 0; j < settings.itemOrderCount; ++j) {
        const ItemOrderRecord &order = settings.itemOrder[j];
        // The first hit wins, so an any-instance record listed before a specific one for the same
        // element hides it.
        if (order.objectCode == entry.objectCode && order.level == entry.level && order.tag == entry.tag &&
            (order.instance == entry.instance || order.instance == kChecksAnyOrderInstance))
            return j;
    }
    return -1;
}

uint32_t ChecksScore(const MatchRecord &record, MatchCategory category) {
    return record.categories.blocks[category].score;
}

bool ChecksUsa(const MatchRecord &c, const MatchRecord &b) {
    // The best must be level or ahead throughout, so only the last two tests decide. The range
    // mark may differ in either direction, but the sub-premise mark must be set on the candidate
    // alone.
    return b.score >= c.score && ChecksScore(b, kCategoryStreet) == ChecksScore(c, kCategoryStreet) &&
           ChecksScore(b, kCategoryPremise) == ChecksScore(c, kCategoryPremise) &&
           ChecksScore(b, kCategoryPlace) == ChecksScore(c, kCategoryPlace) &&
           ChecksScore(b, kCategoryPoBox) == ChecksScore(c, kCategoryPoBox) &&
           ChecksScore(b, kCategoryPostcode) >= ChecksScore(c, kCategoryPostcode) &&
           b.exactMappings >= c.exactMappings && b.inputCoverage >= c.inputCoverage &&
           b.dataCoverage >= c.dataCoverage && c.USAPremiseExact == 1 && b.USAPremiseExact == 1 &&
           (c.USARangeHoldsPremise != b.USARangeHoldsPremise ||
            (c.USASubPremiseExpected != 0 && b.USASubPremiseExpected == 0));
}

bool ChecksGbr(const MatchRecord &c, const MatchRecord &b) {
    // The candidate needs a strictly higher premise score although its total is no higher. Place
    // scores are not compared, so they may differ.
    return b.score >= c.score && ChecksScore(b, kCategoryPremise) < ChecksScore(c, kCategoryPremise) &&
           ChecksScore(b, kCategoryPostcode) == ChecksScore(c, kCategoryPostcode) &&
           ChecksScore(b, kCategoryStreet) == ChecksScore(c, kCategoryStreet) &&
           ChecksScore(b, kCategoryPoBox) == ChecksScore(c, kCategoryPoBox) &&
           ChecksScore(b, kCategoryOrganisation) == ChecksScore(c, kCategoryOrganisation) &&
           c.exactMappings >= b.exactMappings && c.inputCoverage >= b.inputCoverage && b.mismatch >= c.mismatch;
}

bool ChecksDeu(const MatchRecord &c, const MatchRecord &b) {
    const bool premiseGained = c.score == b.score && ChecksScore(c, kCategoryStreet) == ChecksScore(b, kCategoryStreet) &&
                               ChecksScore(c, kCategoryPremise) == 100 && ChecksScore(b, kCategoryPremise) == 0;
    // The total score plays no part here: with equal premise scores, a differing DEUPremiseExact
    // is enough, whichever record has it set.
    const bool ruleDiffers =
        ChecksScore(c, kCategoryPremise) == ChecksScore(b, kCategoryPremise) && c.DEUPremiseExact != b.DEUPremiseExact;
    return premiseGained || ruleDiffers;
}

// Removes trailing sub-item separators from the text, in place.
void ChecksTrimSeparators(char *text) {
    size_t length = std::strlen(text);
    while (length > 0 && static_cast<uint8_t>(text[length - 1]) == kChecksSubItemSeparator) text[--length] = '\0';
}

}  // namespace

uint32_t CheckOrder(const EngineInstance *instance, const MapEntry *entries, uint32_t count, uint64_t *information,
                    uint32_t *excused, uint32_t infoType) {
    // Cleared before the argument checks, so the caller reads 0 even on an early return.
    if (excused != nullptr) *excused = 0;
    if (instance == nullptr || entries == nullptr || information == nullptr) return 0;
    uint32_t outOfOrder = 0;
    uint32_t excusedCount = 0;
    int64_t highest = 0;
    uint32_t firstPlace = 0;  // 0: none remembered (so a place at entry 0 gives way to the next)
    for (uint32_t i = 0; i < count; ++i) {
        const MapEntry &entry = entries[i];
        // Postcodes neither raise the highest position nor count as out of order, wherever they
        // stand.
        if (entry.objectCode == kChecksPostcode) continue;
        const int64_t j = ChecksOrderIndex(instance->settings, entry);
        if (j < 0) continue;
        if (entry.objectCode == kChecksPlace && firstPlace == 0) firstPlace = i;
        // Equal positions are in order, and the highest is never lowered: positions 2, 5, 3, 4
        // leave both 3 and 4 behind 5.
        if (j >= highest) {
            highest = j;
            continue;
        }
        // Repeats of an element that may occur at any instance keep their place.
        if (instance->settings.itemOrder[j].instance == kChecksAnyOrderInstance && i > 0 &&
            ChecksSameElement(entry, entries[i - 1]))
            continue;
        // Entry 0 cannot get here, because its position is at least the starting highest of 0;
        // OddOrder therefore has an entry i - 1 to look at.
        if (OddOrder(instance, entries, count, i) != 0) {
            ++excusedCount;
            continue;
        }
        const uint32_t deficit = SetInfo(instance, information, kChecksOutOfOrderBit, kChecksOutOfOrderDeficit, infoType);
        // SetInfo has already run, but a place after the remembered first one adds nothing to the
        // count: with firstPlace 2, a place at entry 4 is reported yet not counted.
        if (deficit != 0 && (firstPlace == 0 || i == firstPlace || entry.objectCode != kChecksPlace)) ++outOfOrder;
    }
    if (excused != nullptr) *excused = excusedCount;
    return outOfOrder;
}

uint32_t CheckForUnresolved(LLD *lld, uint64_t *mask) {
    if (lld == nullptr || lld->pptObj == nullptr) return 0;
    uint32_t result = 0;
    uint64_t collected = 0;
    bool postcodeMark = false;
    bool matchedMark = false;
    for (uint32_t o = 0; o < lld->wObjCount && result == 0; ++o) {
        LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->pptLevel == nullptr || object->wLevelCount == 0) continue;
        LLDLevel *level = object->pptLevel[0];
        if (level == nullptr) continue;
        if (level->ptRange != nullptr) {
            for (RangeItem *item = &level->ptRange->tFirst; item != nullptr; item = item->ptNext) {
                const bool postcodeItem = item->wObjType == kChecksPostcode;
                if (item->psMatch == nullptr || item->psMatch[0] == '\0') {
                    // An unmatched level 1 postcode sets no bit of its own; it only leaves a mark
                    // for the final mask step.
                    if (postcodeItem && item->wLevelNum == 1) {
                        postcodeMark = true;
                        continue;
                    }
                    // The bound keeps the shift within the 64 bits of the mask.
                    if (item->wObjType < 64) collected |= uint64_t{1} << item->wObjType;
                    if (item->ptTag != nullptr && item->wTagCount > 0 && item->ptTag[0].sTagData != nullptr)
                        ChecksTrimSeparators(item->ptTag[0].sTagData);
                } else if (!postcodeItem && item->wLevelNum != 1) {
                    matchedMark = true;
                }
            }
        }
        // Tested after the range walk, so the flagged object's items are still collected; later
        // objects are not visited.
        if ((level->wAdsFlags & KT_LLD_FLAG_TO_MERGE) != 0) result = 1;
    }
    if (mask != nullptr) {
        *mask |= collected;
        // This runs after the OR and so also clears a postcode bit the caller passed in: 0x18
        // becomes 0x08.
        if (postcodeMark && matchedMark) *mask &= ~(uint64_t{1} << kChecksPostcode);
    }
    return result;
}

uint32_t CountryMaybeBetter(const EngineInstance *instance, const MatchRecord &candidate, const MatchRecord &best) {
    if (instance == nullptr || (instance->settings.adjustScore & kChecksAdjustCountryRules) == 0) return 0;
    switch (instance->settings.country) {
        case kCountryUsa: return ChecksUsa(candidate, best) ? 1 : 0;
        case kCountryGbr: return ChecksGbr(candidate, best) ? 1 : 0;
        // Neither record is looked at for this country; the certified setting alone decides.
        case kCountryFrx: return instance->settings.certified != 0 ? 1 : 0;
        case kCountryDeu: return ChecksDeu(candidate, best) ? 1 : 0;
        default: return 0;
    }
}

}  // namespace kt::engine
