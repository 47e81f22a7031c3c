// Candidate scoring: the cell loop over the sorted match matrix, the
// mismatch count over the candidate's data, the premise deficits and the
// country hooks.
#include "verify/engine/scoring/engine_score_data.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "kt_engine_log.h"
#include "kt_general.h"
#include "kt_verify_client.h"
#include "kt_string.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_vrh_lld.h"

#include "verify/engine/matrix/engine_conflict.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_country_hooks.h"
#include "verify/engine/matrix/engine_item_support.h"
#include "verify/engine/engine_lld_lookup.h"
#include "verify/engine/matrix/engine_matrix.h"
#include "verify/engine/scoring/engine_priority.h"
#include "verify/engine/scoring/engine_score_trace.h"
#include "verify/engine/scoring/engine_scoring.h"
#include "verify/engine/engine_seams.h"
#include "verify/engine/matrix/engine_weighting.h"
#include "verify/engine/engine_trace.h"

namespace kt::engine {
namespace {

// Object codes as cells, map entries and data objects carry them. The tag walks below skip range,
// country and person objects; a range object is read through its nodes instead, each of which
// names the element it stands for.
constexpr uint32_t kScoreStreet = 3, kScorePremise = 0, kScorePostcode = 4, kScorePlace = 6, kScorePoBox = 5,
                   kScoreOrganisation = 2, kScoreRange = 1, kScoreCountry = 7, kScorePerson = 11;

// The category block of an ObjectCode, or -1 for the general score.
int ScoreDataCategory(uint32_t objectCode) {
    switch (objectCode) {
        case kScoreStreet: return kCategoryStreet;
        case kScorePremise: return kCategoryPremise;
        case kScorePostcode: return kCategoryPostcode;
        case kScorePlace: return kCategoryPlace;
        case kScorePoBox: return kCategoryPoBox;
        case kScoreOrganisation: return kCategoryOrganisation;
        // Codes without a block, such as range (1), country (7) and person (11), get -1.
        // ScoreMappedCells adds their weight to the general sum, which enters the total even when
        // street and premise are held back.
        default: return -1;
    }
}

// The scoring trace bit of the trace mask.
constexpr uint32_t kScoreDataTraceBit = kScoreTraceBit;
// A range item's trace fills the 41 columns of a tag's text with its
// brackets.
constexpr int kScoreDataRangeColumns = 39;

// Scoring trace: written to the engine log only while bit 0x2 of the
// trace mask is set and the instance has a log.
bool ScoreDataTracing(const EngineInstance *instance) { return ScoreTracing(instance); }


OLT ScoreDataOlt(const MatrixCell &cell) { return OLT{cell.objectCode, cell.level, cell.tag}; }

// A level or tag of 0xffff in the rule matches any value, while the object code has to be equal. A
// rule of object 3 with 0xffff twice therefore takes every street cell, whatever its level and
// tag.
bool ScoreDataOltMatches(const OLT &rule, uint32_t objectCode, uint32_t level, uint32_t tag) {
    return rule.wObjectCode == objectCode && (rule.wLevel == 0xffff || rule.wLevel == level) &&
           (rule.wTag == 0xffff || rule.wTag == tag);
}

// The instance is left out on purpose: sub-items of one element count as the same element here,
// and callers that must tell them apart compare the instance themselves.
bool ScoreDataSameElement(const MapEntry &entry, const MatrixCell &cell) {
    return entry.objectCode == cell.objectCode && entry.level == cell.level && entry.tag == cell.tag;
}

// Preferred scoring order: a cell of B that scores above an overlapping cell of A in the
// same token loses its score, so that A is mapped first.
void ScoreDataPreferredOrder(EngineInstance *instance, uint64_t *count, const EngineToken *tokens,
                             uint64_t tokenCount) {
    const EngineScoringSettings &scoring = instance->scoring;
    MatrixWork &matrix = instance->matrix;
    for (uint32_t p = 0; p < scoring.scorePreferredOrderCount; ++p) {
        const OLT &a = scoring.scorePreferredOrder[p].first;
        const OLT &b = scoring.scorePreferredOrder[p].second;
        MatrixCell *cellA = nullptr, *cellB = nullptr;
        // The order is sorted best score first, so the first hit for A and for B is the best cell
        // of each. Once a score fails A's minimum no later cell can pass it, and that same limit
        // also bounds how far B is looked for.
        for (uint64_t i = 0; i < *count; ++i) {
            MatrixCell &cell = matrix.cells[matrix.order[i]];
            if (CheckThresholdScore(instance, a.wObjectCode, a.wLevel, a.wTag, 255, cell.score, 1) == 0) break;
            if (cellA == nullptr && ScoreDataOltMatches(a, cell.objectCode, cell.level, cell.tag)) cellA = &cell;
            if (cellB == nullptr && ScoreDataOltMatches(b, cell.objectCode, cell.level, cell.tag)) cellB = &cell;
        }
        // An equal score already satisfies the preference, and cells in different tokens do not
        // compete for the same words, so neither case changes anything.
        if (cellA == nullptr || cellB == nullptr || cellA->score >= cellB->score || cellA->token != cellB->token) continue;
        // Both word spans are inclusive. Words 1 to 2 and 2 to 3 overlap, because 1 <= 3 and 2 <=
        // 2; words 0 to 1 and 2 to 3 do not, because 2 <= 1 fails.
        if (cellA->firstWord <= cellB->lastWord && cellB->firstWord <= cellA->lastWord) {
            EngineTrace(instance, kScoreDataTraceBit, "\nRemoving score from OLT = %d%d%d, token = %d. Preferred OLT = %d%d%d\n",
                           cellB->objectCode, cellB->level, cellB->tag, static_cast<int>(cellB->token), cellA->objectCode,
                           cellA->level, cellA->tag);
            // A score of 0 keeps the cell out of the map, since ScoreMappedCells stops at the
            // first score below 1. The new sort is needed at once: that stop, and the search for
            // the next rule, both rely on the order being best first.
            cellB->score = 0;
            SortMatchMatrix(instance, count, tokens, tokenCount);
        }
    }
}

// The characters of the cell's span are free in its token (a
// star cell of one word may reuse its own element's characters).
bool ScoreDataCharactersFree(const EngineToken &token, const MatrixCell &cell) {
    // The span is clamped to the positions the token keeps use marks for. Characters past
    // kCharacterUsePositions carry no mark and so cannot block a cell.
    const int32_t first = std::max(cell.firstChar, 0);
    const int32_t last = std::min(cell.lastChar, static_cast<int32_t>(kCharacterUsePositions) - 1);
    for (int32_t c = first; c <= last; ++c) {
        const uint32_t *use = token.characterUse[c];
        if (use[0] == 0) continue;
        // The marks hold each code plus one, so the comparison adds one too.
        const bool own = use[0] == cell.objectCode + 1u && use[1] == cell.level + 1u && use[2] == cell.tag + 1u;
        if (!(own && cell.starMark != 0 && cell.firstWord == cell.lastWord)) return false;
    }
    return true;
}

// Marks the span as taken by the cell's element, with one added to each code. Element 0,0,0 is
// stored as 1,1,1 and so still differs from a free position, whose first mark is 0.
// ScoreDataCharactersFree reads these marks for each later cell.
void ScoreDataClaimCharacters(EngineToken &token, const MatrixCell &cell) {
    const int32_t first = std::max(cell.firstChar, 0);
    const int32_t last = std::min(cell.lastChar, static_cast<int32_t>(kCharacterUsePositions) - 1);
    if (first > last) return;
    for (int32_t c = first; c <= last; ++c) {
        token.characterUse[c][0] = cell.objectCode + 1u;
        token.characterUse[c][1] = cell.level + 1u;
        token.characterUse[c][2] = cell.tag + 1u;
    }
    // The end mark only grows while a candidate is scored. A span of characters 4 to 9 raises it
    // to at least 10, and ScoreData clears just that many positions before the next candidate, so
    // a mark written without raising it would leak into that candidate.
    token.characterUseEnd = std::max(token.characterUseEnd, static_cast<uint32_t>(last) + 1);
}

// Sub-item order: 1 when an accepted sub-item of the element stands on the wrong
// side of the cell in the input.
bool ScoreDataSubItemOrderBroken(const MapEntry *map, uint32_t mapCount, const MatrixCell &cell) {
    for (uint32_t m = 0; m < mapCount; ++m) {
        const MapEntry &entry = map[m];
        if (!ScoreDataSameElement(entry, cell)) continue;
        // Tokens decide first, and characters only within one token. An entry that overlaps the
        // cell is neither before nor after it, and breaks nothing.
        const bool before = entry.token < cell.token || (entry.token == cell.token && entry.last < cell.firstChar);
        const bool after = entry.token > cell.token || (entry.token == cell.token && entry.first > cell.lastChar);
        // A higher instance has to follow a lower one in the input. With a cell of instance 1 in
        // token 2, an accepted instance 2 in token 1 stands before it, and the cell is refused.
        if (entry.instance > cell.instance && before) return true;
        if (entry.instance < cell.instance && after) return true;
    }
    return false;
}

// Position restrictions: 0 no violation, 1 accept with weight 0, 2 reject.
int ScoreDataRestrictPosition(const EngineInstance *instance, const MapEntry *map, uint32_t mapCount,
                              const MatrixCell &cell) {
    const EngineCompareSettings &compare = instance->compare;
    for (uint32_t r = 0; r < compare.restrictPosCount; ++r) {
        const RestrictPosRule &rule = compare.restrictPos[r];
        if (!ScoreDataOltMatches(rule.first, cell.objectCode, cell.level, cell.tag)) continue;
        // The first violation found decides the result, so the order of the rules matters: an
        // earlier rule with scoreZero yields 1 even where a later one would reject. An element of
        // the second kind that is not yet in the map restricts nothing.
        for (uint32_t m = mapCount; m-- > 0;) {
            const MapEntry &entry = map[m];
            if (!ScoreDataOltMatches(rule.second, entry.objectCode, entry.level, entry.tag)) continue;
            const uint64_t cellToken = cell.token, entryToken = entry.token;
            // The sum is taken in 64 bits so that adding the distance cannot wrap. With left set
            // and a distance of 2, an entry in token 1 and a cell in token 4 violate the rule, as
            // 1 + 2 < 4; a cell in token 3 does not. Without left the two sides change places.
            bool violates = rule.left != 0 ? entryToken + rule.distance < cellToken
                                           : cellToken + rule.distance < entryToken;
            // Within one token the distance has no meaning, so the character positions decide:
            // with left set the cell may not begin after the entry's end, otherwise the entry may
            // not begin after the cell's end. Rules with sameTokenExempt skip this test.
            if (!violates && entryToken == cellToken && rule.sameTokenExempt == 0) {
                violates = rule.left != 0 ? cell.firstChar > entry.last : entry.first > cell.lastChar;
            }
            if (violates) return rule.scoreZero != 0 ? 1 : 2;
        }
    }
    return 0;
}

// The range node of an accepted range cell keeps the matched
// text (a letter range's first letter cased like the node's letter).
void ScoreDataKeepRangeText(RangeItem *node, const MatrixCell &cell) {
    // A cell without range text leaves the node's earlier text as it is; a node that ends up
    // unmatched loses it later, in ScoreDataCountMismatches.
    if (node == nullptr || cell.rangeText[0] == '\0') return;
    const size_t length = strnlen(cell.rangeText, kCellRangeTextSize);
    auto *copy = static_cast<char *>(_AllocFixed(0, length + 1));
    // Running out of memory is signalled, but the node keeps its former text and the cell stays
    // accepted.
    if (copy == nullptr) {
        _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Unable to allocate range match", 1);
        return;
    }
    std::memcpy(copy, cell.rangeText, length);
    copy[length] = '\0';
    // Only a letter range is recased, and only in its first character: for a node whose letter is
    // 'A', a matched "c" is kept as "C".
    if (node->bIsNumeric == 0 && length != 0) {
        const auto letter = static_cast<unsigned char>(KT_RANGE_ITEM_LETTER(node));
        const auto first = static_cast<unsigned char>(copy[0]);
        copy[0] = static_cast<char>(std::isupper(letter) != 0 ? std::toupper(first) : std::tolower(first));
    }
    // The node owns psMatch. The old text is released only once the new copy is complete, so the
    // node does not hold a released or half-written text at any point.
    KTFreeFixed(node->psMatch);
    node->psMatch = copy;
}

// Instances that the chosen form of a tag does not have read 0,
// and so do the chosen form's empty sub-items still unmatched.
void ScoreDataClearAbsentSubItems(const LLD *lld, uint8_t *block) {
    // This has to run after the cell loop, which sets the tag's match number, and before the
    // mismatch count, which would otherwise count sub-items that the chosen form does not contain.
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr) continue;
        const uint32_t code = object->wObjectCode;
        // The limits of 12 objects, 4 levels and 13 tags keep RuleStandardIndex inside the block;
        // the cell loop and the mismatch count apply the same ones.
        if (code == kScoreRange || code == kScoreCountry || code == kScorePerson || code >= 12) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level == nullptr || level->wLevelNum >= 4) continue;
            for (uint32_t t = 0; t < level->wTagCount; ++t) {
                const LLDTag &tag = level->ptTag[t];
                if (tag.wTagNum >= 13 || tag.sTagData == nullptr) continue;
                // A text without a separator 17 has one sub-item in every form.
                if (std::strchr(tag.sTagData, '\x11') == nullptr) continue;
                // A match number of 0xffff means that no form was chosen, and the first form,
                // number 0, is read.
                const uint32_t alias = tag.wMatchNum == 0xffff ? 0 : tag.wMatchNum;
                ScoreDataSubItems counts = ScoreDataCountSubItems(tag.sTagData, alias);
                if (counts.largest <= 1) continue;
                // No text comes back when the match number lies beyond the last form. The count is
                // then repeated for form 0, so that chosenText is set for the walk below.
                if (counts.chosenText == nullptr) counts = ScoreDataCountSubItems(tag.sTagData, 0);
                // If form 0 has three sub-items and the chosen form 1 has two, chosen is 2 and
                // largest is 3, so instance 2 is set to absent. Left at no match, it would add a
                // mismatch for a sub-item the chosen form lacks.
                for (uint32_t i = counts.chosen; i < std::min(counts.largest, kMatrixBlockInstances); ++i)
                    block[RuleStandardIndex(code, level->wLevelNum, tag.wTagNum, i)] = kCodeAbsent;
                // Empty sub-items: a separator 17 at the form's start or right after another.
                const char *p = counts.chosenText;
                // The walk stays inside the chosen form: it ends at the text's end or at separator
                // 5 or 11, which opens the next form.
                for (uint32_t i = 0; i < kMatrixBlockInstances && *p != '\0' && *p != '\x05' && *p != '\x0b'; ++i) {
                    const size_t length = std::strcspn(p, "\x05\x0b\x11");
                    if (length == 0 && p[0] == '\x11') {
                        uint8_t &value = block[RuleStandardIndex(code, level->wLevelNum, tag.wTagNum, i)];
                        // Just a plain no match is turned into absent; a code the cell loop stored
                        // for this instance stays.
                        if (value == kCodeNoMatch) value = kCodeAbsent;
                    }
                    if (p[length] != '\x11') break;
                    p += length + 1;
                }
            }
        }
    }
}

// Sub-item n of alias a reads as sub-item n of alias b (case-insensitive).
bool SameSubItemInAliases(const char *text, uint32_t subItem, uint32_t a, uint32_t b) {
    char first[kRangeMatchTextSize], second[kRangeMatchTextSize];
    // A sub-item that cannot be copied from either form counts as different, which keeps the
    // caller from moving an entry to a form where it has no reading.
    if (CopyAliasSubItem(text, a, subItem, first, sizeof first) == 0) return false;
    if (CopyAliasSubItem(text, b, subItem, second, sizeof second) == 0) return false;
    return _StrICmp(first, second) == 0;
}

// Strict sub-item aliases: sub-items of one element matched through different aliases
// are brought to one alias; false when neither reading agrees (reject).
bool ScoreDataStrictAliases(const char *text, MapEntry *map, uint32_t mapCount, MatrixCell &cell) {
    // Without the item's text the forms cannot be compared, and the cell is let through.
    if (text == nullptr) return true;
    bool entriesReadInCell = true, cellReadsInEntries = true, any = false;
    for (uint32_t m = 0; m < mapCount; ++m) {
        const MapEntry &entry = map[m];
        if (!ScoreDataSameElement(entry, cell) || entry.instance == cell.instance || entry.alias == cell.aliasNumber)
            continue;
        any = true;
        // Both directions are tested over all entries concerned: whether each entry's sub-item
        // reads the same in the cell's form, and whether the cell's sub-item reads the same in
        // each entry's form. A single difference rules that direction out for all of them.
        if (!SameSubItemInAliases(text, entry.instance, entry.alias, cell.aliasNumber)) entriesReadInCell = false;
        if (!SameSubItemInAliases(text, cell.instance, cell.aliasNumber, entry.alias)) cellReadsInEntries = false;
    }
    if (!any) return true;
    if (!entriesReadInCell && !cellReadsInEntries) return false;
    for (uint32_t m = 0; m < mapCount; ++m) {
        MapEntry &entry = map[m];
        if (!ScoreDataSameElement(entry, cell) || entry.instance == cell.instance || entry.alias == cell.aliasNumber)
            continue;
        // Moving the entries to the cell's alias is preferred. With an accepted instance 0 of
        // alias 1 and a cell of instance 1 and alias 2, the entry becomes alias 2 if sub-item 0
        // reads the same in both forms. Otherwise the cell takes alias 1, and that number is what
        // later reaches the tag's match number, the alias bits and the map.
        if (entriesReadInCell) entry.alias = cell.aliasNumber;
        else cell.aliasNumber = entry.alias;
    }
    return true;
}

// What the mismatch walk hands to the total. streetComparable drops to 0 as soon as one street tag
// of the candidate reads absent, and postcodeExact rises to 1 on one exact postcode tag; both can
// lift the rule that holds a weak street back.
struct ScoreDataCounts {
    uint32_t mismatches = 0;
    uint32_t streetComparable = 1;
    uint32_t postcodeExact = 0;
};

// The candidate's mismatches (elements present but unmatched, per element
// or per sub-item as configured), the matched-objects and mismatched-range
// bitmaps; range nodes found unmatched lose their range match text.
ScoreDataCounts ScoreDataCountMismatches(const EngineInstance *instance, LLD *lld, const uint8_t *block,
                                         uint64_t *matchedObjects, uint64_t *mismatchedRanges) {
    ScoreDataCounts counts;
    const EngineScoringSettings &scoring = instance->scoring;
    const bool tracing = ScoreDataTracing(instance);
    // Where weighting records and a weighted block exist, the element's
    // weighted byte may stand in for its instances' bytes.
    const bool weighting = scoring.scoreWeightingCount != 0 && scoring.weightedMatchBlock != nullptr;
    bool merged = false;
    // One level with flag 0x8000 anywhere in the candidate turns the node walk off for all its
    // range objects. The flag is looked up beforehand because the range object may come before the
    // object that carries it.
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        for (uint32_t l = 0; object != nullptr && l < object->wLevelCount; ++l)
            if (object->pptLevel[l] != nullptr && (object->pptLevel[l]->wAdsFlags & 0x8000u) != 0) merged = true;
    }
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        LLDObject *object = lld->pptObj[o];
        if (object == nullptr) continue;
        const uint32_t code = object->wObjectCode;
        if (code == kScoreRange) {
            for (uint32_t l = 0; !merged && l < object->wLevelCount; ++l) {
                LLDLevel *level = object->pptLevel[l];
                if (level == nullptr || level->ptRange == nullptr) continue;
                for (RangeItem *node = &level->ptRange->tFirst; node != nullptr; node = node->ptNext) {
                    // The node's own object type, level and computed tag select the byte, not the
                    // range object's code 1, so a range of premise numbers is read and reported as
                    // premise.
                    const uint32_t element = node->wObjType, levelNumber = node->wLevelNum;
                    const uint32_t tagNumber = CalcRangeTagNum(node);
                    if (element >= 12 || levelNumber >= 4 || tagNumber >= 13) continue;
                    const uint8_t value = block[RuleStandardIndex(element, levelNumber, tagNumber, 0)];
                    if (tracing) {
                        DisplayRange(instance, node, level->ptRange->dwCount, kScoreDataRangeColumns);
                        TraceMatchCode(instance, element, levelNumber, 0, value);
                    }
                    if ((value & 3u) >= kCodeClose || (value & kCodeAliasBit) != 0) *matchedObjects |= 1ull << element;
                    // The whole byte is compared, so a code with an alias bit is not taken for a
                    // mismatch. The text is then dropped before the exclusion list is asked, so a
                    // range excluded from the count does not keep the match text of an earlier
                    // scoring either.
                    if (value != kCodeNoMatch) continue;
                    if (mismatchedRanges != nullptr) *mismatchedRanges |= 1ull << element;
                    KTFreeFixed(node->psMatch);
                    node->psMatch = nullptr;
                    if (ItemElementListed(scoring.genericMismatchDontCount, OLT{element, levelNumber, tagNumber})) continue;
                    // Bit 0x2 counts each unmatched sub-item and takes precedence over bit 0x1,
                    // which counts the element once. A node with no tag text has no sub-items to
                    // count and adds one.
                    if ((scoring.genericMismatchLevel & 0x2u) != 0) {
                        const bool text = node->ptTag != nullptr && node->wTagCount != 0 &&
                                          node->ptTag->sTagData != nullptr && node->ptTag->sTagData[0] != '\0';
                        if (!text) {
                            ++counts.mismatches;
                        } else {
                            for (uint32_t i = 0; i < kMatrixBlockInstances; ++i)
                                if (block[RuleStandardIndex(element, levelNumber, tagNumber, i)] == kCodeNoMatch)
                                    ++counts.mismatches;
                        }
                    } else if ((scoring.genericMismatchLevel & 0x1u) != 0) {
                        ++counts.mismatches;
                    }
                }
            }
            continue;
        }
        if (code == kScoreCountry || code == kScorePerson || code >= 12) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level == nullptr || level->wLevelNum >= 4) continue;
            for (uint32_t t = 0; t < level->wTagCount; ++t) {
                const LLDTag &tag = level->ptTag[t];
                if (tag.wTagNum >= 13) continue;
                uint32_t noMatch = 0;
                uint8_t best = ScoreDataTagValue(block, code, level->wLevelNum, tag.wTagNum, &noMatch);
                // The weighted byte replaces best alone; noMatch still comes from the standard
                // block. Weighting can therefore change the count per element but not the count
                // per sub-item.
                if (weighting)
                    best = BitValue(instance, block, scoring.weightedMatchBlock, code, level->wLevelNum, tag.wTagNum,
                                    255, 1);
                if (tracing) TraceTagMatchCode(instance, tag.sTagData, code, level->wLevelNum, tag.wTagNum, best);
                const OLT element{code, level->wLevelNum, tag.wTagNum};
                // A text counts when its first byte is 32 or higher. An empty text, or one that
                // opens with a separator (5, 11 or 17), adds no mismatch here.
                const bool textPresent = tag.sTagData != nullptr && static_cast<uint8_t>(tag.sTagData[0]) >= 32;
                if (textPresent && code != kScorePostcode && !ItemElementListed(scoring.genericMismatchDontCount, element)) {
                    if ((scoring.genericMismatchLevel & 0x2u) != 0) counts.mismatches += noMatch;
                    else if ((scoring.genericMismatchLevel & 0x1u) != 0 && best == kCodeNoMatch) ++counts.mismatches;
                }
                // Close, exact or any alias match marks the object as matched. One matching tag is
                // enough, so the bit can be set although other tags of the same object were
                // counted as mismatches.
                if ((best & 3u) >= kCodeClose || (best & kCodeAliasBit) != 0) *matchedObjects |= 1ull << code;
                if (code == kScoreStreet && best == kCodeAbsent) counts.streetComparable = 0;
                if (code == kScorePostcode && (best & 3u) == kCodeExact) counts.postcodeExact = 1;
            }
        }
    }
    return counts;
}

// The French street check before the cell loop, over the cells of the
// matrix order (cells outside it may hold a former candidate's results:
// their scores are cleared first, using the matrix's per-cell trace marks,
// which the matrix build leaves at 0, as scratch).
FrenchStreetFlags ScoreDataFrenchStreet(EngineInstance *instance, const LLD *lld, uint64_t orderCount) {
    FrenchStreetFlags flags{};
    MatrixWork &matrix = instance->matrix;
    // Items times tokens is the size of the cell grid; the limit keeps the walk inside the
    // allocation, and a negative capacity is taken as 0.
    const uint64_t cellCount = std::min<uint64_t>(matrix.scoreItemCount * matrix.tokenCount,
                                                  static_cast<uint64_t>(std::max(matrix.capacity, 0)));
    if (matrix.cells == nullptr || cellCount == 0) return flags;
    if (matrix.scoreTracing != nullptr && matrix.scoreTracingCapacity >= cellCount) {
        // With six cells and an order holding 4 and 1, these two are marked and cells 0, 2, 3 and
        // 5 get score 0. The second loop puts each mark back to 0 as it goes, so the array is left
        // as the matrix build left it.
        for (uint64_t i = 0; i < orderCount; ++i)
            if (matrix.order[i] < cellCount) matrix.scoreTracing[matrix.order[i]] = 1;
        for (uint64_t c = 0; c < cellCount; ++c) {
            if (matrix.scoreTracing[c] == 0) matrix.cells[c].score = 0;
            matrix.scoreTracing[c] = 0;
        }
    }
    CheckFrenchStreetDescriptor(instance, lld, matrix.cells, cellCount, &flags);
    if (flags.descriptorIncorrect != 0)
        EngineTrace(instance, kScoreDataTraceBit, "Street descriptor is incorrect in input; increasing its weighting\n\n");
    return flags;
}

// The cell loop: accepts cells best first into the map and the blocks and
// computes the total into the record.
void ScoreMappedCells(EngineInstance *instance, LLD *lld, MatchRecord *record, const ScoreDataArgs &args,
                      uint64_t orderCount) {
    const bool weighting = ScoreWeightingActive(instance);
    const bool french = instance->settings.country == kCountryFrx;
    if (weighting) ScoreWeightingBegin(instance);
    MatrixWork &matrix = instance->matrix;
    EngineToken *tokens = instance->input.address.records;
    const uint32_t tokenCount = instance->input.address.count;
    const EngineCompareSettings &compare = instance->compare;
    CategoryRecord &categories = record->categories;
    // The category scores are only added to below and must start at zero. The record's alias
    // count, end points, coverages and exact mappings are added to as well but are not reset in
    // this function, so they continue from what the record held on entry.
    std::memset(&categories, 0, sizeof categories);
    uint32_t general = 0;
    uint32_t mapCount = 0;
    const bool bonusFlag = (instance->settings.flagWord & kFlagMissingDataBonus) != 0;
    bool missingData = bonusFlag;
    // The candidate qualifies as lacking data only if it has no premise, organisation or PO box
    // object and its range nodes are all postcodes. One object or node of another kind there ends
    // it.
    if (missingData) {
        for (uint32_t o = 0; o < lld->wObjCount; ++o) {
            const uint32_t code = lld->pptObj[o] != nullptr ? lld->pptObj[o]->wObjectCode : 0;
            if (code == kScorePremise || code == kScoreOrganisation || code == kScorePoBox) missingData = false;
            if (code != kScoreRange) continue;
            const LLDObject *object = lld->pptObj[o];
            for (uint32_t l = 0; l < object->wLevelCount; ++l) {
                const LLDLevel *level = object->pptLevel[l];
                if (level == nullptr || level->ptRange == nullptr) continue;
                for (const RangeItem *node = &level->ptRange->tFirst; node != nullptr; node = node->ptNext)
                    if (node->wObjType != kScorePostcode) missingData = false;
            }
        }
    }
    const FrenchStreetFlags frenchFlags =
        french ? ScoreDataFrenchStreet(instance, lld, orderCount) : FrenchStreetFlags{};
    if (args.ambiguousRangeOut != nullptr) args.ambiguousRangeOut[0] = 0;
    const bool tokenScore = instance->settings.tokenScore != 0;
    // Asked once: every trace line of the cell loop and the totals waits on it.
    const bool tracing = ScoreDataTracing(instance);
    if (tracing)
        EngineTrace(instance, kScoreDataTraceBit, "\nPAF score   Type   Position   Weight   PostCode   Used   Rejected\n\n");
    for (uint64_t i = 0; i < orderCount; ++i) {
        MatrixCell &cell = matrix.cells[matrix.order[i]];
        // The cells come best first, so from the first score below 1 on there is nothing left to
        // accept.
        if (cell.score < 1) break;
        if (mapCount >= args.mapCapacity) break;  // the map is full: nothing more can be accepted
        // The grid holds one row of tokenCount cells for each score item, so the quotient is the
        // item: with 4 tokens, cell 9 belongs to item 2.
        const uint64_t itemIndex = matrix.tokenCount != 0 ? matrix.order[i] / matrix.tokenCount : 0;
        if (tracing) {
            EngineTrace(instance, kScoreDataTraceBit, "%3d%%        %1d      (%-2d,%2d)    ", static_cast<int>(cell.score),
                        cell.coverage,
                        static_cast<int>(tokenScore || cell.token >= tokenCount ? cell.token : tokenCount - 1 - cell.token),
                        static_cast<int>(itemIndex));
        }
        if (cell.objectCode >= 12 || cell.level >= 4 || cell.tag >= 13 || cell.instance >= kMatrixBlockInstances ||
            cell.token >= tokenCount) {
            if (tracing) EngineTrace(instance, kScoreDataTraceBit, "0        No         No     No\n");
            continue;
        }
        const uint32_t blockIndex = RuleStandardIndex(cell.objectCode, cell.level, cell.tag, cell.instance);
        // The last argument of CheckThresholdScore picks the limit: 1 asks for the minimum that
        // lets a cell in, 0 for the higher demand that makes it exact.
        const bool aboveMinimum =
            CheckThresholdScore(instance, cell.objectCode, cell.level, cell.tag, cell.instance, cell.score, 1) != 0;
        // A slot still at no match means that the candidate has this sub-item and no better cell
        // has taken it, so an instance is mapped once at most. Because cells come best first, the
        // stronger one claims the slot and its characters. numericAlways excuses a cell from the
        // minimum, but not from the other two tests.
        if ((!aboveMinimum && cell.numericAlways == 0) || args.standardBlock[blockIndex] != kCodeNoMatch ||
            !ScoreDataCharactersFree(tokens[cell.token], cell)) {
            if (tracing) EngineTrace(instance, kScoreDataTraceBit, "0        No         No     No\n");
            continue;
        }
        EngineToken &token = tokens[cell.token];
        const OLT element = ScoreDataOlt(cell);
        DataItem *item = itemIndex < matrix.scoreItemCount ? &matrix.scoreItems[itemIndex] : nullptr;
        // The alias check comes first because it may change the cell's alias number, which the
        // code further down stores. The remaining checks are not run once it has refused the cell.
        const bool aliasRejected =
            ItemElementListed(compare.strictSubitemAlias, element) &&
            !ScoreDataStrictAliases(item != nullptr ? item->text : nullptr, args.map, mapCount, cell);
        const int restriction = aliasRejected ? 0 : ScoreDataRestrictPosition(instance, args.map, mapCount, cell);
        // A refused cell claims neither its characters nor its slot, so a weaker cell further down
        // the order can still take them.
        if (aliasRejected || (ItemElementListed(compare.checkSubItemOrder, element) &&
             ScoreDataSubItemOrderBroken(args.map, mapCount, cell)) ||
            restriction == 2 ||
            (french && (cell.objectCode == kScorePremise || cell.objectCode == kScorePlace) &&
             FrenchCellAllowed(instance, cell, args.map, mapCount) == 0)) {
            if (tracing) EngineTrace(instance, kScoreDataTraceBit, "0        No         No     Yes\n");
            continue;
        }

        // Accepted.
        if (item != nullptr) ScoreDataKeepRangeText(item->rangeItem, cell);
        // The match number tells later steps which form of the text was matched;
        // ScoreDataClearAbsentSubItems reads it. A match on form 0 writes nothing and leaves the
        // tag's number unchanged.
        if (cell.aliasNumber != 0) {
            LLDTag *tag = item != nullptr && item->tag != nullptr
                              ? item->tag
                              : FindTagPointer(lld, cell.objectCode, cell.level, cell.tag, nullptr);
            if (tag != nullptr) tag->wMatchNum = cell.aliasNumber;
        }
        // With restriction 1 the cell adds nothing to the score, yet it is still mapped, claims
        // its characters and gets its code, so its element does not turn into a mismatch.
        const uint32_t weight = restriction == 1 ? 0u
                                : weighting      ? ScoreWeightedCell(instance, lld, cell, frenchFlags)
                                                 : cell.score;
        if (french && restriction != 1 && cell.objectCode == kScoreStreet && cell.level == 0 && cell.tag == 0) {
            if (cell.instance == 2) categories.frxStreetScore2 = cell.score;
            if (cell.instance == 0) categories.frxStreetScore0 = cell.score;
        }
        const int category = ScoreDataCategory(cell.objectCode);
        // In a postcode step the postcode's weight stays out of the total unless sieveScoreGeneric
        // is set. The cell is mapped and coded all the same, so the mismatch count and the bitmaps
        // still see the match.
        const bool sieved = args.stepObject == static_cast<int32_t>(kScorePostcode) &&
                            cell.objectCode == kScorePostcode && instance->settings.sieveScoreGeneric == 0;
        if (tracing) {
            EngineTrace(instance, kScoreDataTraceBit, "%-9u%s\n", weight,
                        sieved ? "Yes        No     No" : "No         Yes    No");
        }
        if (!sieved) {
            if (category < 0) {
                general += weight;
            } else {
                categories.blocks[category].score += weight;
                // Thirteen tags per level: level 1, tag 2 goes to place 1 * 13 + 2 = 15.
                categories.blocks[category].elementScores[cell.level * 13 + cell.tag] += weight;
            }
        }
        if (french && cell.objectCode == kScorePlace && cell.level == 1) {
            if (cell.tag == 0) {
                categories.frxPlaceMapped = 1;
                const int32_t last = cell.lastChar;
                if (cell.aliasNumber != 0 && last >= 0 && last < static_cast<int32_t>(kEngineTextSize) &&
                    std::isdigit(static_cast<unsigned char>(token.text[last])) == 0)
                    categories.frxPlaceAliasNotDigit = 1;
            } else if (cell.tag == 1 && cell.aliasNumber != 0) {
                categories.frxPlaceSecondAlias = 1;
            }
        }
        uint8_t code;
        // A cell below the minimum can get here only through numericAlways. It is stored as plain
        // exact, with no alias bits and without raising the record's alias count.
        if (!aboveMinimum) {
            code = kCodeExact;
        } else {
            code = CheckThresholdScore(instance, cell.objectCode, cell.level, cell.tag, cell.instance, cell.score, 0) != 0
                       ? kCodeExact
                       : kCodeClose;
            if (cell.aliasNumber != 0) {
                code |= kCodeAliasBit;
                if (cell.secondKindAlias != 0) code |= kCodeSecondAliasBit;
                ++record->alias;
            }
        }
        // Overwriting no match closes the slot. Together with the character claim, this is what
        // makes the tests at the top of the loop turn later competitors away.
        args.standardBlock[blockIndex] = code;
        ScoreDataClaimCharacters(token, cell);
        MapEntry &entry = args.map[mapCount++];
        entry = MapEntry{};
        entry.token = static_cast<uint32_t>(cell.token);
        entry.score = cell.score;
        entry.quality = cell.matchKind;
        entry.first = cell.firstChar;
        entry.last = cell.lastChar;
        entry.firstWord = cell.firstWord;
        entry.lastWord = cell.lastWord;
        entry.firstItem = cell.dataFirst;
        entry.lastItem = cell.dataLast;
        entry.objectCode = cell.objectCode;
        entry.level = cell.level;
        entry.tag = cell.tag;
        entry.instance = cell.instance;
        entry.alias = cell.aliasNumber;
        entry.variant = static_cast<int32_t>(cell.aliasMark);
        entry.unmatchedNumber = static_cast<int32_t>(cell.unmatchedNumerics);
        // A range matched with a range form before its number is ambiguous;
        // the cell's end points count for the record.
        if (cell.rangeFormBefore != 0 && args.ambiguousRangeOut != nullptr) args.ambiguousRangeOut[0] = 1;
        record->endPoints += cell.secondOrderValue;
        // Under the bonus flag, premise cells stay out of the coverages and the exact mappings,
        // although they are mapped and scored like others.
        if (!(bonusFlag && cell.objectCode == kScorePremise)) {
            if (french) {
                record->dataCoverage += static_cast<uint32_t>(cell.dataWeight);
                record->inputCoverage += static_cast<uint32_t>(cell.inputWeight);
                if (cell.objectCode == kScoreStreet) {
                    for (int32_t c = std::max(cell.firstChar, 0);
                         c <= cell.lastChar && c < static_cast<int32_t>(kEngineTextSize) && token.text[c] != '\0'; ++c)
                        if (std::isalnum(static_cast<unsigned char>(token.text[c])) != 0) ++record->frxPartialChars;
                }
            } else {
                // Both ends are inclusive: data words 0 to 2 add 3 to the data coverage, and one
                // matched input word adds 1 to the input coverage.
                record->dataCoverage += static_cast<uint32_t>(cell.dataLast - cell.dataFirst + 1);
                record->inputCoverage += static_cast<uint32_t>(cell.lastWord - cell.firstWord + 1);
            }
            if (cell.matchKind == 1 && cell.aliasMark == 0 &&
                CheckThresholdScore(instance, cell.objectCode, cell.level, cell.tag, cell.instance, cell.score, 0) != 0)
                ++record->exactMappings;
        }
    }
    // Both this check and ScoreWeightingFinish receive the map and its count by address and may
    // alter them. The count is therefore handed to the caller only after both, and the mismatches
    // are counted on the block as they leave it.
    if (french) CheckFrenchPremiseDistance(instance, args.standardBlock, args.map, &mapCount);
    if (weighting)
        ScoreWeightingFinish(instance, record, args.standardBlock, lld, args.map, &mapCount, &categories);
    *args.mapCount = mapCount;
    ScoreDataClearAbsentSubItems(lld, args.standardBlock);

    const ScoreDataCounts counts = ScoreDataCountMismatches(instance, lld, args.standardBlock, args.matchedObjects,
                                                            args.mismatchedRanges);
    *args.mismatch = counts.mismatches;
    if (tracing) EngineTrace(instance, kScoreDataTraceBit, "\nPAF mismatches: %d\n", static_cast<int>(counts.mismatches));

    if (french) {
        // The main place name counts as postcode evidence, not as place: it
        // leaves the place score and, when no postcode scored, gives the
        // postcode score half its value. A street of 99 counts as whole.
        CategoryBlock &place = categories.blocks[kCategoryPlace];
        // Index 0 is level 0, tag 0. With a place score of 80, of which 60 came from the main
        // name, and no postcode score, the place falls to 20 and the postcode becomes 30.
        const uint32_t mainPlace = place.elementScores[0];
        place.score = place.score > mainPlace ? place.score - mainPlace : 0;
        if (categories.blocks[kCategoryPostcode].score == 0) categories.blocks[kCategoryPostcode].score = mainPlace / 2;
        if (categories.blocks[kCategoryStreet].score == 99) categories.blocks[kCategoryStreet].score = 100;
    }
    if (tracing) {
        EngineTrace(instance, kScoreDataTraceBit, "\n            Org |  PO Box | Premise |  Street |  Place | Postcode | General\n");
        EngineTrace(instance, kScoreDataTraceBit, "-------------------------------------------------------------------------\n");
        EngineTrace(instance, kScoreDataTraceBit, "Scores | %7u | %7u | %7u | %7u | %6u | %8u | %7u\n",
                    categories.blocks[kCategoryOrganisation].score, categories.blocks[kCategoryPoBox].score,
                    categories.blocks[kCategoryPremise].score, categories.blocks[kCategoryStreet].score,
                    categories.blocks[kCategoryPlace].score, categories.blocks[kCategoryPostcode].score, general);
        EngineTrace(instance, kScoreDataTraceBit, "-------------------------------------------------------------------------\n");
    }
    uint32_t total = general + categories.blocks[kCategoryPostcode].score + categories.blocks[kCategoryPoBox].score +
                     categories.blocks[kCategoryPlace].score + categories.blocks[kCategoryOrganisation].score;
    const uint32_t street = categories.blocks[kCategoryStreet].score;
    // The threshold is applied to the summed street score, not to a single cell, so several weak
    // street matches can pass it together.
    const bool streetBelow = CheckThresholdScore(instance, kScoreStreet, 0, 0, 255, street, 1) == 0;
    // A street below its threshold withholds both its own score and the premise score, since a
    // house number says little on the wrong street. Two cases lift this: a street tag that reads
    // absent, and, with highResPostcode set, an exact postcode.
    if (streetBelow && counts.streetComparable != 0 &&
        (instance->settings.highResPostcode == 0 || counts.postcodeExact == 0)) {
        // Street and premise stay out of the total.
        if (tracing) EngineTrace(instance, kScoreDataTraceBit, "\nStreet score below threshold (premise score will not be added)\n");
    } else {
        total += street + categories.blocks[kCategoryPremise].score;
        categories.streetAdded = 1;
        // The bonus also needs a premise number from the caller. Because it sits in this branch, a
        // candidate whose street was held back does not get it.
        if (missingData && args.premiseNumber != 0 && instance->settings.country != kCountryFrx) {
            total += 100;
            if (tracing) EngineTrace(instance, kScoreDataTraceBit, "\nBonus 100 for missing data in address\n");
        }
    }
    record->score = total;
}

}  // namespace

// Separators 5 and 11 part the forms of a text and 17 parts the sub-items of a form. For "A", 17,
// "B", 5, "C" and alias 1, form 0 counts two and form 1 one: chosen is 1, largest is 2 and
// chosenText points at "C". An alias beyond the last form leaves the chosen fields at their
// initial values. The text must not be null.
ScoreDataSubItems ScoreDataCountSubItems(const char *text, uint32_t alias) {
    ScoreDataSubItems result;
    uint32_t form = 0;
    uint32_t count = 1;  // sub-items of the current form
    const char *start = text;
    for (const char *p = text;; ++p) {
        const char c = *p;
        // The closing zero ends a form like a separator does, so the last form is counted before
        // the loop stops; an empty text still has one form with one sub-item.
        if (c == '\0' || c == '\x05' || c == '\x0b') {
            if (form == alias) {
                result.chosen = count;
                result.chosenText = start;
            }
            result.largest = std::max(result.largest, count);
            if (c == '\0') break;
            start = p + 1;
            ++form;
            count = 1;
        } else if (c == '\x11') {
            ++count;
        }
    }
    return result;
}

// Combines the instances of one tag into one byte, by the rule BitValue uses for any instance.
// Instances reading exact, close and no match give close with one miss, so one weak sub-item keeps
// the tag from reading exact. A plain maximum would not do, since exact has the higher number.
uint8_t ScoreDataTagValue(const uint8_t *block, uint32_t object, uint32_t level, uint32_t tag, uint32_t *noMatch) {
    // Rank of a code among instances: close over exact over no match over
    // not in the data.
    static constexpr uint8_t kCodeRank[4] = {0, 1, 3, 2};
    const uint8_t *bytes = block + RuleStandardIndex(object, level, tag, 0);
    uint8_t code = 0, bits = 0;
    uint32_t misses = 0;
    for (uint32_t i = 0; i < kBlockInstances; ++i) {
        const uint8_t byte = bytes[i];
        if (byte == kCodeNoMatch) ++misses;
        // Alias bits are gathered from all instances, so the result may pair the code of one
        // sub-item with the alias mark of another.
        bits |= byte & (kValueAlias | kValueSecondAlias);
        const uint8_t c = byte & kValueCodeMask;
        if (kCodeRank[c] > kCodeRank[code]) code = c;
    }
    *noMatch = misses;
    return code | bits;
}

// Adds up the characters standing between neighbouring sub-items of the listed elements. The gap
// is built from each entry to the next, so the map has to be in input order; ScoreData sorts it
// before the hooks call this.
uint32_t ComputeSubItemDistance(const EngineInstance *instance, const MapEntry *map, uint32_t count) {
    const EngineToken *tokens = instance->input.address.records;
    const uint32_t tokenCount = instance->input.address.count;
    auto tokenLength = [&](uint32_t t) -> int32_t {
        return t < tokenCount ? static_cast<int32_t>(std::strlen(tokens[t].text)) : 0;
    };
    uint32_t distance = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const OLT element{map[i].objectCode, map[i].level, map[i].tag};
        if (!ItemElementListed(instance->compare.subItemDistance, element)) continue;
        int32_t gap = 0;
        for (uint32_t j = i + 1; j < count; ++j) {
            const MapEntry &previous = map[j - 1], &current = map[j];
            // Each step runs to the end of the current entry, and the entry's own length is taken
            // off afterwards. If the previous one ends at character 3 and the current one spans 6
            // to 8, the step is 4 and the length 2, which leaves 2 for characters 4 and 5.
            if (current.token == previous.token) {
                const int32_t step = current.last - previous.last - 1;
                if (step > 0) gap += step;
            } else {
                // Across tokens the gap is the rest of the previous token, the whole tokens
                // between and the start of the current one. A token of length 6 matched up to
                // character 3 gives 2, a token of 5 between gives 5, and a match at 2 to 4 gives
                // 4; less its length of 2, that makes 9.
                gap += tokenLength(previous.token) - previous.last - 1;
                for (uint32_t t = previous.token + 1; t < current.token; ++t) gap += tokenLength(t);
                gap += current.last;
            }
            if (current.objectCode == element.wObjectCode && current.level == element.wLevel &&
                current.tag == element.wTag && current.instance != map[i].instance) {
                const int32_t length = current.last - current.first;
                if (length < gap) gap -= length;
                if (gap > 0) distance += static_cast<uint32_t>(gap);
                // Stopping at the nearest other sub-item counts each stretch once: three sub-items
                // in a row give the gap from the first to the second and from the second to the
                // third.
                break;
            }
        }
    }
    return distance;
}

// Takes one deficit off for each premise mismatch, and one more when the match is neither at a
// leaf nor at street level. Under the missing-data flag the total is returned unchanged.
uint32_t ScorePremiseDeficits(const EngineInstance *instance, uint32_t total, uint32_t premiseMismatches,
                              uint32_t leaf, uint32_t atStreet) {
    if ((instance->settings.flagWord & kFlagMissingDataBonus) == 0) {
        // The product is taken in 64 bits and compared before the subtraction, so the unsigned
        // total stops at 0 and cannot wrap to a huge score.
        const uint64_t deficit = static_cast<uint64_t>(premiseMismatches) * kPremiseDeficit;
        total = deficit >= total ? 0u : total - static_cast<uint32_t>(deficit);
        const bool tracing = ScoreDataTracing(instance);
        if (tracing && premiseMismatches != 0)
            EngineTrace(instance, kScoreDataTraceBit, "\nDeficit for premise mismatches: %d\n", static_cast<int>(deficit));
        if (leaf == 0 && atStreet == 0) {
            total = total <= kPremiseDeficit ? 0u : total - kPremiseDeficit;
            if (tracing) EngineTrace(instance, kScoreDataTraceBit, "\nDeficit for non-leaf premise match: 90\n");
        }
    }
    return total;
}

// Scores one candidate from start to finish. The steps depend on each other: cleared marks and
// blocks, then the matrix, its sorting, the acceptance of cells, the sorted map, the deficits and
// last the country checks. The candidate itself is changed on the way, in the match numbers of its
// tags and the match texts of its range nodes, so it cannot be shared with a scoring that runs at
// the same time.
StatusCode ScoreData(LLD *lld, EngineInstance *instance, MatchRecord *record, const ScoreDataArgs &args) {
    EngineTokenArray &address = instance->input.address;
    if (ScoreDataTracing(instance)) {
        EngineTrace(instance, kScoreDataTraceBit, "\nScoring position: %lu\n\n", static_cast<unsigned long>(args.dataPosition));
        const bool forward = instance->settings.tokenScore != 0;
        for (uint32_t n = 0; n < address.count; ++n) {
            const EngineToken &token = address.records[forward ? n : address.count - 1 - n];
            EngineTrace(instance, kScoreDataTraceBit, "%-24.24s", token.text);
        }
        EngineTrace(instance, kScoreDataTraceBit, "\n");
    }
    for (uint32_t t = 0; t < address.count; ++t) {
        EngineToken &token = address.records[t];
        // Only the part marked for the previous candidate is cleared, which is why
        // ScoreDataClaimCharacters must keep characterUseEnd up to date. Marks left over would
        // make characters look taken for this candidate.
        const uint32_t used = std::min(token.characterUseEnd, kCharacterUsePositions);
        std::memset(token.characterUse, 0, used * sizeof token.characterUse[0]);
        token.characterUseEnd = 0;
    }
    std::memset(args.standardBlock, 0, kMatrixBlockSize);
    EngineScoringSettings &scoring = instance->scoring;
    if (scoring.scoreWeightingCount != 0 && scoring.weightedMatchBlock != nullptr)
        std::memset(scoring.weightedMatchBlock, 0, kWeightedMatchBlockSize);
    record->objectsPresent = GetObjectTypesBitmap(lld);
    *args.mapCount = 0;
    *args.mismatch = 0;
    *args.matchedObjects = 0;
    // This output and ambiguousRangeOut may be null; the count, mismatch and matched-object
    // outputs are written without a test and must be supplied. They are reset before the matrix is
    // built, so a failed build returns with an empty map and not with the previous candidate's
    // results.
    if (args.mismatchedRanges != nullptr) *args.mismatchedRanges = 0;

    uint64_t itemCount = 0, orderCount = 0;
    uint32_t premiseMismatches = 0;
    StatusCode status = BuildMatchMatrix(instance, lld, address.records, address.count, args.standardBlock, &itemCount,
                                         &orderCount, args.ambiguousRangeIn, &premiseMismatches, args.atStreet,
                                         args.partialKind);
    if (status != 0) return status;
    // Sorting comes before the preferred order, which takes the first cell it meets for the best.
    // That step sorts again itself whenever it clears a score.
    SortMatchMatrix(instance, &orderCount, address.records, address.count);
    ScoreDataPreferredOrder(instance, &orderCount, address.records, address.count);
    ScoreMappedCells(instance, lld, record, args, orderCount);
    // Until here the map is in the order of acceptance, best score first. The sub-item distance
    // and the country checks work on the sorted map.
    SortMap(args.map, *args.mapCount, 1);

    if (instance->search.stagePhase == 5) {
        for (uint32_t t = 0; t < address.count; ++t) {
            EngineToken &token = address.records[t];
            // Only tokens whose batch bits reach outside the mask are narrowed. With mask 0x08 and
            // batch bits 0x48, bit 0x40 lies outside, so objectBits keeps at most 0x08; the batch
            // bits themselves stay as they are.
            if (token.searchObjectMask != 0 && (token.batchBits & ~token.searchObjectMask) != 0) {
                token.objectBits &= token.searchObjectMask;
                EngineTrace(instance, kScoreDataTraceBit, "\n\nSetting token search object mask: token %d, mask %x\n",
                            static_cast<int>(t), static_cast<unsigned>(token.searchObjectMask));
            }
        }
    }

    // These mismatches were counted while the matrix was built and are separate from the count in
    // args.mismatch. The deficit is applied before the hooks, so the country checks see the
    // reduced score.
    record->score = ScorePremiseDeficits(instance, record->score, premiseMismatches, args.leaf, args.atStreet);
    if (ScoreDataTracing(instance)) EngineTrace(instance, kScoreDataTraceBit, "\nTotal Score = %u\n\n", record->score);

    return RunScoreDataHooks(instance, lld, record, args);
}

// Runs the check of the instance's country on the finished result. Each check can be replaced on
// its own by a seam hook, and a null hook selects the built-in one. Any status other than 0 ends
// the function at once, before the rule overrides are set.
StatusCode RunScoreDataHooks(EngineInstance *instance, LLD *lld, MatchRecord *record, const ScoreDataArgs &args) {
    const uint32_t country = instance->settings.country;
    const CountryCheckHooks standIns = CountryCheckSeamHooks();
    const CountryCheckHook aus = standIns.aus != nullptr ? standIns.aus : &AUSMatchChecks;
    const UsaCheckHook usa = standIns.usa != nullptr ? standIns.usa : &USAMatchChecks;
    const CountryCheckHook frx = standIns.frx != nullptr ? standIns.frx : &FRXMatchChecks;
    const CountryCheckHook deu = standIns.deu != nullptr ? standIns.deu : &DEUMatchChecks;
    StatusCode status = 0;
    if (country == kCountryAus) status = aus(instance, lld, record, args.standardBlock, args.map, args.mapCount);
    if (status != 0) return status;
    // The distance is taken after the Australian check, which has access to the map and its count,
    // and before the other countries' checks, which receive the record with the distance filled
    // in. With no elements configured the record's field is not written.
    if (instance->compare.subItemDistance.count != 0)
        record->subItemDistance = ComputeSubItemDistance(instance, args.map, *args.mapCount);
    if (country == kCountryUsa)
        status = usa(instance, lld, record, args.standardBlock, args.map, args.mapCount, args.dataPosition);
    if (status != 0) return status;
    if (country == kCountryFrx) status = frx(instance, lld, record, args.standardBlock, args.map, args.mapCount);
    if (status != 0) return status;
    if (country == kCountryDeu) status = deu(instance, lld, record, args.standardBlock, args.map, args.mapCount);
    if (status != 0) return status;
    // The overrides are set last, so they are derived from a record that the country's check has
    // already worked on.
    SetPriorityRuleOverrides(instance, record);
    return 0;
}

}  // namespace kt::engine
