// GetFRXMatchInfo: the French match information of a chosen match after
// the search (ambiguity, town checked, street-score downgrade, the
// SpecialPostcode rule, a weak organisation mapping, the retained input
// texts and, for the certified best match, the contradicted data elements
// and the ReliableAddress, Preferred and Close rules).
#include <algorithm>
#include <cstring>

#include "kt_memory.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "verify/engine/engine_country_result_hooks.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/scoring/engine_priority.h"
#include "verify/engine/engine_trace.h"
#include "verify/engine/rules/extinfo/rules_extinfo_post.h"
#include "verify/engine/rules/frx/rules_frx_info.h"
#include "verify/engine/rules/frx/rules_frx_state.h"
#include "verify/engine/rules/frx/rules_frx_text.h"

namespace kt::engine {

namespace {

// Settles the French details of a match in a fixed sequence in which later steps read what earlier
// ones stored. The ambiguity mark, the lowered street value and the unique-postcode flag come
// first, because the rules and the text grouping consult them. Weak organisation mappings are then
// removed, so that the classifier sees the reduced map and fills the text blocks held in the rule
// state. Those blocks feed both the retained texts and, for a certified best match, the search for
// contradicted elements. The rule checks that decide reliability and confidence run last.
constexpr uint32_t kInfoTraceBit = 0x2;
constexpr uint32_t kInfoFullScore = 100;
constexpr uint64_t kInfoPartialMatch = 0x1;
constexpr uint32_t kInfoTopConfidence = 9;
constexpr uint32_t kInfoLoweredConfidence = 5;
// Index of level 1, tag 0 in a category's elementScores, which hold kBlockTags cells per level.
constexpr uint32_t kInfoL21Cell = 1 * kBlockTags + 0;
constexpr uint32_t kInfoIncorrectGrowth = 10;

const PriorityRule &InfoRule(const EngineInstance *instance, RuleSlot slot) { return instance->settings.rules[slot]; }

// Reduces the result of CheckPriority to 0 or 1, so that callers can store it directly as a flag.
// Both bit copies are handed over, which is why a change to the weighted copy must be made before
// a rule is checked.
uint32_t InfoCheck(EngineInstance *instance, const MatchRecord *match, const PriorityRule &rule, uint32_t *confidence,
                   uint64_t *info) {
    return CheckPriority(&rule, instance->scan.standardCopy, instance->scan.weightedCopy, 'n', instance, match->lld,
                         match->map, match->mapCount, confidence, info, nullptr, nullptr, 1) != 0
               ? 1u
               : 0u;
}

// Evaluates a rule on the match with the stored match blocks; an empty rule
// (or no stored blocks) gives 0 unevaluated. confidence and info are the
// words the rule may lower and mark.
uint32_t InfoEvaluate(EngineInstance *instance, const MatchRecord *match, const PriorityRule &rule,
                      const char *label, uint32_t *confidence, uint64_t *info) {
    EngineTrace(instance, kInfoTraceBit, "%s", label);
    // The label is traced before this test, so a rule that is not evaluated still appears in the
    // trace, as 0.
    const bool evaluated = rule.length != 0 && instance->scan.standardCopy != nullptr;
    const uint32_t held = evaluated ? InfoCheck(instance, match, rule, confidence, info) : 0;
    EngineTrace(instance, kInfoTraceBit, held != 0 ? " = 1\n\n" : " = 0\n\n");
    return held;
}

// A rule evaluated with a confidence and information word of its own.
uint32_t InfoEvaluateLocal(EngineInstance *instance, const MatchRecord *match, const PriorityRule &rule,
                           const char *label) {
    // Starts from the top confidence and an empty information word, and both are dropped on
    // return. Only the 0 or 1 result survives, and the match's own confidence stays as it was.
    uint32_t confidence = kInfoTopConfidence;
    uint64_t info = 0;
    return InfoEvaluate(instance, match, rule, label, &confidence, &info);
}

// Marks a match ambiguous when its commune changed although both its own postcode score and the
// one kept in the search state are 100. The mark later makes InfoReliableAddress give 0 without
// evaluating a rule.
void InfoCommuneChange(EngineInstance *instance, MatchRecord *match) {
    if (match->categories.blocks[kCategoryPostcode].score != kInfoFullScore ||
        instance->search.frxCommune.postcodeScore != kInfoFullScore || match->frx.communeChanged == 0)
        return;
    match->frx.ambiguous = 1;
    EngineTrace(instance, kInfoTraceBit,
                "\n[Changed to different commune within same postcode area; marking as ambiguous]\n\n");
}

// Decides the flag that later selects between the ReliableAddress rules, so it has to run before
// InfoReliableAddress.
void InfoTownChecked(EngineInstance *instance, MatchRecord *match) {
    const FrenchCommuneState &best = instance->search.frxCommune;
    const CategoryRecord &c = match->categories;
    const bool communeScored = c.blocks[kCategoryPlace].elementScores[kInfoL21Cell] != 0 || c.frxPlaceMapped != 0;
    // The flag is forced to 0 only when the match itself has no commune score or mapping while the
    // search state holds a commune score that was not town checked. In the other cases the
    // threshold comparison decides.
    if (!communeScored && best.townChecked == 0 && best.communeScore != 0) {
        match->frx.townChecked = 0;
        return;
    }
    match->frx.townChecked = GetTownCheckedFlag(match->lld, instance->compare.townCheckedThreshold);
}

// Organisation mappings that leave more of their token's text unmapped
// than they cover are dropped (all of them for a level-0 one, the level-1
// ones otherwise), with the organisation tags of the data.
void InfoDropWeakOrganisation(EngineInstance *instance, MatchRecord *match) {
    const EngineTokenArray &tokens = instance->input.address;
    MapEntry *map = match->map;
    bool dropAll = false, dropLevel1 = false;
    // Each organisation entry is judged by the whole token it lies in. The scan ends at the first
    // level-0 hit, since nothing found later could drop more.
    for (uint32_t i = 0; map != nullptr && i < match->mapCount && !dropAll; ++i) {
        if (map[i].objectCode != KT_OBJ_ORGANISATION || tokens.records == nullptr || map[i].token >= tokens.count)
            continue;
        const char *text = tokens.records[map[i].token].text;
        const int64_t length = static_cast<int64_t>(strnlen(text, kEngineTextSize));
        int64_t left = CountNonBlank(text), used = 0;
        bool level0 = false, level1 = false;
        // Every mapping on the token reduces what is left, but only organisation mappings add to
        // used. With DUPONT SARL PARIS, 15 non-blank characters, and only DUPONT mapped as
        // organisation, left is 9 and used is 6, so the mapping is weak. If PARIS is mapped as
        // well, left falls to 4 and the mapping stays.
        for (uint32_t j = 0; j < match->mapCount; ++j) {
            const MapEntry &f = map[j];
            if (f.token != map[i].token) continue;
            int64_t covered = 0;
            // The span is inclusive at both ends, and it is clamped to the text so that a negative
            // start or an end past the terminator reads nothing outside it.
            for (int64_t p = std::max<int64_t>(f.first, 0); p <= f.last && p < length; ++p)
                if (!FRXTextIsWhite(text[p])) ++covered;
            left -= covered;
            if (f.objectCode != KT_OBJ_ORGANISATION) continue;
            used += covered;
            if (f.level == 0) level0 = true;
            if (f.level == 1) level1 = true;
        }
        // A tie counts as weak: 6 characters left against 6 used still leads to a drop.
        if (left < used) continue;
        if (level0) dropAll = true;
        else if (level1) dropLevel1 = true;
    }
    if (!dropAll && !dropLevel1) return;
    // Compacts the map in place, keeping the order of the remaining entries. The lower mapCount is
    // what the classifier and the later postcode scans work with.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < match->mapCount; ++i) {
        const MapEntry &e = map[i];
        if (e.objectCode == KT_OBJ_ORGANISATION && (dropAll || e.level == 1)) continue;
        map[kept++] = e;
    }
    match->mapCount = kept;
    if (match->lld == nullptr) return;
    // The element data has to follow the map, or an organisation without a mapping would remain in
    // it. The level-0 element goes only when everything is dropped, the level-1 element in both
    // cases.
    if (dropAll) {
        const OLT o11{KT_OBJ_ORGANISATION, 0, 0};
        KTLL2_RemoveElement(match->lld, &o11);
    }
    const OLT o21{KT_OBJ_ORGANISATION, 1, 0};
    KTLL2_RemoveElement(match->lld, &o21);
}

// Appends one element to the array held by the match information, which grows by 10 entries at a
// time: 0, 10, 20. The new pointer and capacity are stored only after the allocation succeeded, so
// a failure leaves the record's fields unchanged.
StatusCode InfoAddIncorrect(FRXMatchInfo &info, const FrenchListElement &e) {
    if (info.incorrectElements == nullptr || info.incorrectCount >= info.incorrectCapacity) {
        // Added in 64 bits so that the sum cannot wrap before it is turned into a byte size.
        const uint64_t grown = uint64_t{info.incorrectCapacity} + kInfoIncorrectGrowth;
        auto *made = static_cast<FrenchListElement *>(
            _ReAllocFixed(info.incorrectElements, 0, grown * sizeof(FrenchListElement)));
        if (made == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: allocating memory for incorrect OLTs", 1);
        info.incorrectElements = made;
        info.incorrectCapacity = static_cast<uint32_t>(grown);
    }
    info.incorrectElements[info.incorrectCount++] = e;
    return KT_OK;
}

// The input names element e as something else: no mapped block is it, and
// an unmapped block may be it.
bool InfoIsIncorrect(const EngineInstance *instance, const FrenchListElement &e) {
    // Elements that FRXIsExcludedL11 picks out are never reported, whatever the blocks say.
    if (FRXIsExcludedL11(instance, e) != 0) return false;
    bool elsewhere = false;
    const FrxRuleState *frx = FrxStateOf(instance);
    const uint32_t blockCount = frx != nullptr && frx->textBlocks != nullptr ? frx->textBlockCount : 0;
    for (uint32_t b = 0; b < blockCount; ++b) {
        const TextBlock &block = frx->textBlocks[b];
        const uint32_t n = std::min(block.candidateCount, kTextBlockCandidates);
        if (block.mapped != 0) {
            // A mapped block counts by its first candidate alone, and a hit settles the answer at
            // once, even after an unmapped block has matched. That is why the loop runs through
            // all blocks instead of returning as soon as elsewhere is set.
            if (n != 0 && FRXElementsMatch(block.candidates[0], e) != 0) return false;
            continue;
        }
        if (block.candidatesValid == 0) continue;
        for (uint32_t k = 0; k < n && !elsewhere; ++k)
            if (FRXElementsMatch(block.candidates[k], e) != 0) elsewhere = true;
    }
    return elsewhere;
}

// The instance parts of the matched alternative of one tag text.
StatusCode InfoCheckTag(EngineInstance *instance, MatchRecord *match, uint32_t object, uint32_t level,
                        const LLDTag &tag) {
    // The tag text holds alternatives separated by the characters 5 or 11, and each alternative
    // holds instance parts separated by kRetainPartMark. An empty text has nothing to contradict.
    const char *p = tag.sTagData;
    if (p == nullptr || *p == '\0') return KT_OK;
    const MapElement any{object, level, tag.wTagNum, kBlockNoInstance};
    uint32_t skip = 0;
    for (uint32_t i = 0; match->map != nullptr && i < match->mapCount; ++i) {
        if (MapEntryMatches(match->map[i], any)) {
            // The first map entry for this tag tells how many alternatives to pass over. Without
            // an entry skip stays 0 and the first alternative is used.
            skip = match->map[i].matchMode;
            break;
        }
    }
    // With skip 2 and the alternatives A, B and C, the pointer ends on C. If there are fewer
    // alternatives it stops on the terminator, and the loop below then reports nothing.
    for (uint32_t s = 0; s < skip && *p != '\0'; ++s) {
        while (*p != '\0' && *p != 5 && *p != 11) ++p;
        if (*p != '\0') ++p;
    }
    uint32_t part = 0;
    bool significant = false;
    // Each separator closes a part, which is checked only if it held a non-white character. The
    // part number serves as the instance and advances over empty parts too: 12, an empty part and
    // B give instances 0 and 2. Any end other than a part mark finishes the chosen alternative.
    for (;; ++p) {
        const char c = *p;
        if (c == '\0' || c == 5 || c == 11 || c == kRetainPartMark) {
            if (significant && InfoIsIncorrect(instance, FrenchListElement{object, level, tag.wTagNum, part})) {
                const StatusCode status =
                    InfoAddIncorrect(match->frx, FrenchListElement{object, level, tag.wTagNum, part});
                if (status != KT_OK) return status;
            }
            if (c != kRetainPartMark) return KT_OK;
            ++part;
            significant = false;
            continue;
        }
        if (!FRXTextIsWhite(c)) significant = true;
    }
}

// Visits every tag of the match's element data and stops at the first failed status. Elements
// added before the failure stay in the list.
StatusCode InfoFindIncorrectElements(EngineInstance *instance, MatchRecord *match) {
    const LLD *lld = match->lld;
    for (uint32_t o = 0; lld != nullptr && lld->pptObj != nullptr && o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        for (uint32_t l = 0; object != nullptr && object->pptLevel != nullptr && l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            for (uint32_t t = 0; level != nullptr && level->ptTag != nullptr && t < level->wTagCount; ++t) {
                const StatusCode status =
                    InfoCheckTag(instance, match, object->wObjectCode, level->wLevelNum, level->ptTag[t]);
                if (status != KT_OK) return status;
            }
        }
    }
    return KT_OK;
}

// Picks exactly one rule: a unique postcode takes precedence over the town-checked flag, and the
// general rule is used when neither is set. The result goes into the flag only and leaves the
// match's confidence alone.
void InfoReliableAddress(EngineInstance *instance, MatchRecord *match) {
    FRXMatchInfo &info = match->frx;
    if (info.ambiguous != 0) {
        EngineTrace(instance, kInfoTraceBit, "Best match chosen, but is ambiguous. Ignoring ReliableAddress rule.\n\n");
        info.reliableAddress = 0;
        return;
    }
    EngineTrace(instance, kInfoTraceBit, "Best match chosen, evaluating ReliableAddress rule...\n\n");
    if (instance->search.frxUniquePostcode != 0)
        info.reliableAddress = InfoEvaluateLocal(instance, match, InfoRule(instance, kRuleReliableCodeUnique),
                                                 "ReliableAddressCodeUnique=");
    else if (info.townChecked != 0)
        info.reliableAddress = InfoEvaluateLocal(instance, match, InfoRule(instance, kRuleReliableTownChecked),
                                                 "ReliableAddressTownChecked=");
    else
        info.reliableAddress =
            InfoEvaluateLocal(instance, match, InfoRule(instance, kRuleReliableAddress), "ReliableAddress=");
}

void InfoPreferredAndClose(EngineInstance *instance, MatchRecord *match) {
    // Only a partial or downgraded match that still has the top confidence of 9 can be lowered
    // here.
    if (((match->matchFlags & kInfoPartialMatch) == 0 && match->frx.downgraded == 0) ||
        match->confidence != kInfoTopConfidence)
        return;
    const bool codeUnique = instance->search.frxUniquePostcode != 0;
    const uint32_t preferred =
        InfoEvaluate(instance, match, InfoRule(instance, codeUnique ? kRulePreferredCodeUnique : kRulePreferred),
                     codeUnique ? "PreferredCodeUnique=" : "Preferred=", &match->confidence, &match->genericInfo);
    // The two rules work in opposite senses: Preferred must hold to keep confidence 9, while Close
    // must not hold. An empty Preferred rule evaluates to 0 and therefore lowers the confidence to
    // 5. If the rule itself has already changed the confidence, its value stands and Close is not
    // evaluated.
    if (match->confidence == kInfoTopConfidence && preferred == 0) match->confidence = kInfoLoweredConfidence;
    if (match->confidence != kInfoTopConfidence) return;
    const uint32_t close = InfoEvaluate(instance, match, InfoRule(instance, kRuleClose), "Close=", &match->confidence,
                                        &match->genericInfo);
    if (match->confidence == kInfoTopConfidence && close != 0) match->confidence = kInfoLoweredConfidence;
}

}  // namespace

// Lowers the street value in the weighted copy when the match's street score is under a configured
// minimum, and returns 1 if it did so. Without a standard copy nothing is judged and the result is
// 0.
uint32_t FRXDowngradeStreetMatch(EngineInstance *instance, const MatchRecord *match) {
    const uint8_t *standard = instance->scan.standardCopy;
    uint8_t *weighted = instance->scan.weightedCopy;
    if (standard == nullptr) return 0;
    const uint8_t given = BitValue(instance, standard, weighted, KT_OBJ_STREET, 0, 0, kBlockNoInstance, 1);
    const uint32_t streetScore = match->categories.blocks[kCategoryStreet].score;
    // The low two bits hold the grade: 3 exact, 2 close, 1 no match. The close minimum is tested
    // first, so an exact grade can fall straight to 1. With minimums of 50 and 80, a score of 60
    // turns 3 into 2, and a score of 40 turns 3 or 2 into 1.
    uint32_t v = given & 3u;
    if ((v == 2 || v == 3) && streetScore < instance->compare.minStreetScoreClose) {
        v = 1;
        EngineTrace(instance, kInfoTraceBit,
                    "\n[Street score below configurable threshold; downgrading to 'no match']\n\n");
    } else if (v == 3 && streetScore < instance->compare.minStreetScoreExact) {
        v = 2;
        EngineTrace(instance, kInfoTraceBit,
                    "\n[Street score below configurable threshold; downgrading to 'close match']\n\n");
    } else {
        return 0;
    }
    // Only the grade is replaced; the upper six bits keep their value. The standard copy is not
    // written.
    if (weighted != nullptr)
        weighted[RuleWeightedIndex(KT_OBJ_STREET, 0, 0)] = static_cast<uint8_t>((given & 0xFCu) | v);
    return 1;
}

StatusCode GetFRXMatchInfo(EngineInstance *instance, MatchRecord *match, uint32_t isBest, int32_t *swapFlag,
                           int32_t *streetGroupAmbiguous) {
    // Cleared before any early return, so the caller reads 0 even when the instance or match is
    // null.
    if (swapFlag != nullptr) *swapFlag = 0;
    if (streetGroupAmbiguous != nullptr) *streetGroupAmbiguous = 0;
    if (instance == nullptr || match == nullptr) return KT_OK;
    FrxRuleState *frx = FrxStateOf(instance);
    if (frx == nullptr)
        return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: allocating additional space for classified text blocks", 1);
    // Discards the blocks of an earlier match, while the buffer and its capacity are kept for
    // reuse.
    frx->textBlockCount = 0;
    FRXMatchInfo &info = match->frx;
    int32_t swapLocal = 0, groupLocal = 0;
    if (swapFlag == nullptr) swapFlag = &swapLocal;
    if (streetGroupAmbiguous == nullptr) streetGroupAmbiguous = &groupLocal;

    InfoCommuneChange(instance, match);
    if (isBest != 0) InfoTownChecked(instance, match);
    // Has to come before the first rule evaluation, because the rules read the weighted copy
    // changed here.
    info.downgraded = FRXDowngradeStreetMatch(instance, match);
    info.specialPostcode =
        InfoEvaluateLocal(instance, match, InfoRule(instance, kRuleSpecialPostcode), "SpecialPostcode=");
    // A unique postcode counts only if the match maps a postcode. The flag is cleared in the
    // shared search state, where FRXGroupRetainItems and the reliability and preference rules read
    // it afterwards.
    if (instance->search.frxUniquePostcode != 0) {
        bool postcodeMapped = false;
        for (uint32_t i = 0; match->map != nullptr && i < match->mapCount; ++i)
            if (match->map[i].objectCode == KT_OBJ_POSTCODE) postcodeMapped = true;
        if (!postcodeMapped) instance->search.frxUniquePostcode = 0;
    }
    InfoDropWeakOrganisation(instance, match);
    StatusCode status = KT_OK;
    if (instance->input.textReplacementsUsed != 0) status = GlueTypedText(instance);
    if (status != KT_OK) return status;

    // FRXGroupRetainItems adds to this count, so it must start at 0 for each match.
    info.retainCount = 0;
    status = FRXClassifyTextBlocks(instance, match, match->map, match->lld, match->mapCount, &info.classifiedUnmapped,
                                   &frx->textBlocks, &frx->textBlockCount, &frx->textBlockCapacity,
                                   swapFlag, info.specialPostcode, streetGroupAmbiguous, &info.unplacedText);
    if (status == KT_OK) status = FRXGroupRetainItems(instance, match);
    // The checks below apply to the certified best match alone; for other matches the work ends
    // with the retained texts.
    if (status != KT_OK || instance->settings.certified == 0 || isBest == 0) return status;

    status = InfoFindIncorrectElements(instance, match);
    if (status != KT_OK) return status;
    InfoReliableAddress(instance, match);
    InfoPreferredAndClose(instance, match);
    return KT_OK;
}

}  // namespace kt::engine
