// Score weighting of sub-items and the French street scoring (see the header).
#include "kernel/memory/kt_allocator.h"
#include "verify/engine/matrix/engine_weighting.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "kt_engine_log.h"
#include "kt_string.h"
#include "kt_verify_client.h"
#include "kt_vrh_lld.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_country_hooks.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/engine_lld_lookup.h"
#include "verify/engine/matching/engine_match.h"
#include "verify/engine/matrix/engine_matrix.h"
#include "verify/engine/matching/engine_range_match.h"
#include "verify/engine/scoring/engine_scoring.h"
#include "verify/engine/settings/engine_settings_scoring.h"
#include "verify/engine/engine_word_lists.h"

namespace kt::engine {

namespace {

// Trace bit of gdwTracing under which the scoring writes its lines.
constexpr uint32_t kWeightingTraceScoring = 0x2;
// Passed as the instance to CheckThresholdScore when an element's total is judged and not the
// score of a single sub-item.
constexpr uint32_t kWeightingAnyInstance = 255;
// These three limits are the dimensions of the flat element index in WeightedBlockIndex: 12
// objects * 4 levels * 13 tags give the indexes 0 to 623.
constexpr uint32_t kWeightingMaxTags = 13;
constexpr uint32_t kWeightingMaxLevels = 4;
constexpr uint32_t kWeightingObjects = 12;

void WeightingTrace(const EngineInstance *instance, const char *text) {
    if ((gdwTracing & kWeightingTraceScoring) != 0 && instance->log != nullptr) WriteLogging(instance->log, text);
}

bool WeightingIsAliasSeparator(char c) { return c == KT_VRH_SEP_PUBLIC_ALIAS || c == KT_VRH_SEP_ALTERNATIVE; }
bool WeightingIsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool WeightingIsDigit(char c) { return c >= '0' && c <= '9'; }
bool WeightingIsAlnum(char c) { return WeightingIsLetter(c) || WeightingIsDigit(c); }

// Alias number alias of text (0 the main text); false when there is none.
bool WeightingAlias(const char *text, uint32_t alias, std::string_view *out) {
    if (text == nullptr) return false;
    const std::string_view all(text);
    size_t start = 0;
    for (uint32_t a = 0; a < alias; ++a) {
        size_t p = start;
        while (p < all.size() && !WeightingIsAliasSeparator(all[p])) ++p;
        // The text ends before the wanted alias starts. With | as the separator, A|B has alias 0
        // (A) and alias 1 (B), and asking for alias 2 fails here with out untouched.
        if (p >= all.size()) return false;
        start = p + 1;
    }
    size_t end = start;
    while (end < all.size() && !WeightingIsAliasSeparator(all[end])) ++end;
    *out = all.substr(start, end - start);
    return true;
}

// The sub-items of one alias (at most limit of them are kept); count
// receives how many the alias has, kept or not.
uint32_t WeightingSplit(std::string_view alias, std::string_view *items, uint32_t limit) {
    // The count is the number of separators plus one, so an empty alias still has one sub-item, an
    // empty one.
    uint32_t count = 0;
    size_t start = 0;
    for (;;) {
        size_t end = alias.find(static_cast<char>(KT_VRH_SEP_SUBITEM), start);
        const bool last = end == std::string_view::npos;
        if (last) end = alias.size();
        // Sub-items past limit are counted but not stored. Callers must therefore bound their
        // reads by their own array size as well as by the count; a limit of 0 makes this a plain
        // counter.
        if (count < limit) items[count] = alias.substr(start, end - start);
        ++count;
        if (last) break;
        start = end + 1;
    }
    return count;
}

// The element's text in the candidate: its tag text or, for an element a
// range object stands for, the range node's text filled with its match.
bool WeightingElementText(const LLD *lld, const OLT &element, kt::String *out) {
    const char *text = nullptr;
    GetTagText(lld, element.wObjectCode, element.wLevel, element.wTag, &text, nullptr, 0, 1);
    if (text != nullptr) {
        *out = text;
        return true;
    }
    if (lld == nullptr) return false;
    // No tag carries the element, so the range nodes are searched in object, level and list order,
    // and the first one that stands for this object code, level and tag gives the text.
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->wObjectCode != KT_OBJ_RANGE) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level == nullptr || level->ptRange == nullptr) continue;
            for (const RangeItem *item = &level->ptRange->tFirst; item != nullptr; item = item->ptNext) {
                if (item->wObjType != element.wObjectCode || item->wLevelNum != element.wLevel ||
                    CalcRangeTagNum(item) != element.wTag) {
                    continue;
                }
                // A range node without tag text is formatted from an empty template, so a null
                // pointer does not reach FormatRangeMatch.
                const char *tmpl = item->wTagCount > 0 && item->ptTag != nullptr && item->ptTag[0].sTagData != nullptr
                                       ? item->ptTag[0].sTagData
                                       : "";
                char buffer[kRangeMatchTextSize];
                FormatRangeMatch(tmpl, buffer, sizeof buffer, item->psMatch);
                *out = buffer;
                return true;
            }
        }
    }
    return false;
}

// Returns the first record for the element. The index it hands back is also the row of the
// caller's slots array, which runs parallel to scoreWeighting; it is written only when a record is
// found.
ScoreWeightingRecord *WeightingFindRecord(EngineInstance *instance, uint32_t objectCode, uint32_t level,
                                          uint32_t tag, uint64_t *index) {
    EngineScoringSettings &scoring = instance->scoring;
    if (scoring.scoreWeighting == nullptr) return nullptr;
    for (uint64_t i = 0; i < scoring.scoreWeightingCount; ++i) {
        const OLT &e = scoring.scoreWeighting[i].element;
        if (e.wObjectCode == objectCode && e.wLevel == level && e.wTag == tag) {
            *index = i;
            return &scoring.scoreWeighting[i];
        }
    }
    return nullptr;
}

// Sub-item 2 is empty, or digits and I's followed by at most one other character.
bool WeightingNumericName(std::string_view item) {
    // Examples: 12B passes (two digits, one character left), II passes, 12BC fails with two
    // characters left, and B fails because nothing numeric leads it.
    size_t p = 0;
    while (p < item.size() && (WeightingIsDigit(item[p]) || item[p] == 'I' || item[p] == 'i')) ++p;
    if (item.empty()) return true;
    return p > 0 && item.size() - p <= 1;
}

// Rewrites the record's overrides for one cell of a French candidate whose
// element text is text (the overrides of every sub-item sum to 100).
void WeightingFrenchOverrides(ScoreWeightingRecord *record, const char *text, uint32_t alias,
                              const FrenchStreetFlags &french) {
    const uint32_t n = record->subItemCount;
    // The code below reads sub-items 0 to 2 of all three arrays. A record with fewer sub-items or
    // a missing array keeps the overrides it has.
    if (n < kFrenchStreetSubItems || record->subItemOverrides == nullptr || record->subItemLengths == nullptr ||
        record->subItemWeights == nullptr) {
        return;
    }
    std::string_view aliasText;
    if (!WeightingAlias(text, alias, &aliasText)) return;
    std::string_view items[8];
    constexpr uint32_t kKept = sizeof items / sizeof items[0];
    const uint32_t present = WeightingSplit(aliasText, items, kKept);
    uint32_t *lengths = record->subItemLengths;
    int64_t total = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // Sub-items the text lacks, or that did not fit in items, count as length 0. From here on
        // total must stay the sum of lengths, so each adjustment below changes both.
        lengths[i] = i < present && i < kKept ? static_cast<uint32_t>(items[i].size()) : 0;
        total += lengths[i];
    }
    const std::string_view item1 = present > 1 ? items[1] : std::string_view();
    const std::string_view item2 = present > 2 ? items[2] : std::string_view();
    const bool numericName = WeightingNumericName(item2);
    bool digitIn1 = false;
    for (char c : item1) digitIn1 = digitIn1 || WeightingIsDigit(c);

    if (record->element.wObjectCode == KT_OBJ_STREET) {
        // Short sub-items are given a minimum length so that they keep a share. Sub-item 2 counts
        // as at least 5 characters when sub-item 1 is empty and as at least 2 otherwise; an empty
        // one stays at 0.
        const uint32_t min2 = lengths[1] == 0 ? 5 : 2;
        if (lengths[2] != 0 && lengths[2] < min2) {
            total += min2 - lengths[2];
            lengths[2] = min2;
        }
        // A sub-item 0 that is present counts as exactly 5 characters, unless it was matched and
        // has 5 or more. Unmatched with 9 characters it takes 4 off the total, with 3 it adds 2;
        // the signed cast allows the negative difference.
        if (lengths[0] != 0 && !(french.subItemMatched[0] != 0 && lengths[0] >= 5)) {
            total += 5 - static_cast<int64_t>(lengths[0]);
            lengths[0] = 5;
        }
        const uint32_t min1 = digitIn1 ? 5 : 2;
        if (lengths[1] != 0 && lengths[1] < min1) {
            total += min1 - lengths[1];
            lengths[1] = min1;
        }
    }

    const uint32_t *w = record->subItemWeights;
    uint32_t *overrides = record->subItemOverrides;
    uint64_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint64_t weight = w[i];
        if (i == 1) {
            // With sub-item 0 empty its weight would be lost, so sub-item 1 takes it over: all of
            // it when sub-item 1 contains a digit, half of it otherwise.
            if (lengths[1] != 0 && lengths[0] == 0) weight += digitIn1 ? w[0] : w[0] / 2;
            // For a numeric name half the weight of sub-item 2 moves to sub-item 1; the halving
            // for i == 2 below is the other side of this transfer.
            if (numericName) weight += w[2] / 2;
        }
        if (i == 2 && numericName) weight /= 2;
        const bool matched = i < kFrenchStreetSubItems && french.subItemMatched[i] != 0;
        // Moves the weight three quarters of the way to that of sub-item 2. With w[2] = 60 and a
        // weight of 20 the result is (180 + 20) / 4 = 50. An incorrect descriptor puts sub-item 0
        // through the same formula although it was not matched.
        if (matched || (i == 0 && french.descriptorIncorrect != 0)) weight = (3 * uint64_t{w[2]} + weight) / 4;
        // The share grows with length times weight. Multiplying by n before the division keeps
        // more of the value from being cut off, and a total of 0 gives 0 here, which the next line
        // raises to 1.
        uint64_t share = total > 0 ? uint64_t{lengths[i]} * weight * n / static_cast<uint64_t>(total) : 0;
        if (share < 1) share = 1;
        overrides[i] = static_cast<uint32_t>(share * 100);
        sum += overrides[i];
    }
    // Scales the overrides to a sum of 100 and gives the rounding loss to the largest, the first
    // one on a tie. Shares of 3, 3 and 1 are 300, 300 and 100 here; the divisor is 7, the results
    // 42, 42 and 14 sum to 98, and the first becomes 44.
    const uint64_t divisor = sum / 100;
    if (divisor == 0) return;
    uint64_t newSum = 0;
    uint32_t largest = 0;
    for (uint32_t i = 0; i < n; ++i) {
        overrides[i] = static_cast<uint32_t>(overrides[i] / divisor);
        newSum += overrides[i];
        if (overrides[i] > overrides[largest]) largest = i;
    }
    if (newSum != 100) overrides[largest] = static_cast<uint32_t>(overrides[largest] + 100 - newSum);
}

}  // namespace

// Flattens object, level and tag into one index: object 3, level 1, tag 2 gives (3 * 4 + 1) * 13 +
// 2 = 171. An element out of range gets the block size itself, so callers must test the result
// against kWeightedMatchBlockSize before they use it.
uint32_t WeightedBlockIndex(uint32_t objectCode, uint32_t level, uint32_t tag) {
    if (objectCode >= kWeightingObjects || level >= kWeightingMaxLevels || tag >= kWeightingMaxTags) {
        return kWeightedMatchBlockSize;
    }
    return (objectCode * kWeightingMaxLevels + level) * kWeightingMaxTags + tag;
}

// Returns 1 when the sub-item exists, even if it is empty, was cut to fit or no buffer was given.
// On 0 the buffer holds an empty string, because it is cleared before the first check.
uint32_t CopyAliasSubItem(const char *text, uint32_t alias, uint32_t subItem, char *buffer, size_t size) {
    if (buffer != nullptr && size != 0) buffer[0] = '\0';
    std::string_view aliasText;
    if (!WeightingAlias(text, alias, &aliasText)) return 0;
    std::string_view item;
    // The limit of 0 means that item is not written, only counted. This check is also what lets
    // the loop below add 1 to each find result: there are at least subItem separators, so no
    // search comes back with npos.
    if (WeightingSplit(aliasText, &item, 0) <= subItem) return 0;
    size_t start = 0;
    for (uint32_t i = 0; i < subItem; ++i) start = aliasText.find(static_cast<char>(KT_VRH_SEP_SUBITEM), start) + 1;
    size_t end = aliasText.find(static_cast<char>(KT_VRH_SEP_SUBITEM), start);
    if (end == std::string_view::npos) end = aliasText.size();
    item = aliasText.substr(start, end - start);
    if (buffer != nullptr && size != 0) {
        const size_t n = item.size() < size - 1 ? item.size() : size - 1;
        memcpy(buffer, item.data(), n);
        buffer[n] = '\0';
    }
    return 1;
}

// Turns one cell's score into its part of the element's weighted score and notes that part in
// slots for FillWeightedMatchBlock. Without usable weighting the plain score comes back.
// CheckFrenchStreetDescriptor has to run first where it is used, since it sets the alias number
// and the flags read here.
uint32_t WeightedCellScore(EngineInstance *instance, const LLD *lld, const MatrixCell &cell,
                           const FrenchStreetFlags &french, WeightedSlots *slots) {
    uint64_t recordIndex = 0;
    ScoreWeightingRecord *record = WeightingFindRecord(instance, cell.objectCode, cell.level, cell.tag, &recordIndex);
    // An n of 0 stands for a record that cannot be used, so the later tests need not look at its
    // arrays again.
    const uint32_t n = record != nullptr && record->subItemOverrides != nullptr && record->subItemWeights != nullptr
                           ? record->subItemCount
                           : 0;
    uint32_t cellWeight = 0;
    if (record != nullptr && cell.instance < n) cellWeight = record->subItemWeights[cell.instance];

    const OLT element{cell.objectCode, cell.level, cell.tag};
    // The overrides are rewritten for each such cell because they depend on its alias and on the
    // matched flags. This must come before the sum of present weights below, which reads the same
    // array.
    if (record != nullptr && n != 0 && instance->settings.country == kCountryFrx) {
        const char *whole = nullptr;
        GetTagText(lld, cell.objectCode, cell.level, cell.tag, &whole, nullptr, 0, 1);
        if (whole != nullptr) {
            WeightingFrenchOverrides(record, whole, cell.aliasNumber, french);
            if (cell.instance < n) cellWeight = record->subItemOverrides[cell.instance];
        }
    }

    uint32_t score = cell.score;
    // A cell with numericAlways set counts as a full match when its own score does not pass the
    // threshold; a score that passes is kept as it is.
    if (cell.numericAlways != 0 &&
        CheckThresholdScore(instance, cell.objectCode, cell.level, cell.tag, cell.instance, score, 0) == 0) {
        score = 100;
    }
    if (record == nullptr || n == 0) return score;

    // The present weight: the overrides of the sub-items the candidate's
    // text has, the last one counted even when empty.
    uint64_t present = 0;
    kt::String text;
    std::string_view aliasText;
    if (WeightingElementText(lld, element, &text) && WeightingAlias(text.c_str(), cell.aliasNumber, &aliasText)) {
        // The loop below is bounded three ways: by the sub-items the text has, by the overrides
        // the record has and by what this array could keep.
        std::string_view items[kWeightedSlotTotal + 3];
        constexpr uint32_t kKept = sizeof items / sizeof items[0];
        const uint32_t count = WeightingSplit(aliasText, items, kKept);
        for (uint32_t i = 0; i < count && i < n && i < kKept; ++i) {
            if (!items[i].empty() || i + 1 == count) present += record->subItemOverrides[i];
        }
    }
    // A present weight of 0 would divide by zero below, and a cell without weight would erase its
    // score, so both fall back to the plain score.
    if (present == 0 || cellWeight == 0) return score;

    // The cell's weight is measured against what the candidate has, so missing sub-items cost
    // nothing. A score of 80 with weight 30 out of 60 present gives a ratio of 40; a record weight
    // of 50 then makes the returned value 50 * 40 / 100 = 20.
    const uint32_t ratio = static_cast<uint32_t>(uint64_t{score} * cellWeight / present);
    const uint32_t weight = static_cast<uint32_t>(uint64_t{record->weight} * ratio / 100);
    if (slots != nullptr && cell.instance < kWeightedSlotTotal) {
        WeightedSlot &slot = slots[recordIndex].slots[cell.instance];
        // The first cell with a ratio above 0 keeps the slot, so a sub-item met again is not added
        // twice. The slot at kWeightedSlotTotal is left to the total, hence the bound above.
        if (slot.score == 0) {
            slot.score = ratio;
            slot.alias = cell.aliasNumber != 0 ? 1 : 0;
        }
    }
    return weight;
}

// Finds the outermost start and end of the street's entries in whatever order the map has them,
// along with the characters they cover. With a count of 0 the positions are just zeros, so callers
// must look at count first.
FrenchStreetSpanInfo FrenchStreetSpan(const MapEntry *map, uint32_t mapCount) {
    FrenchStreetSpanInfo info{};
    for (uint32_t i = 0; i < mapCount; ++i) {
        const MapEntry &e = map[i];
        if (e.objectCode != KT_OBJ_STREET || e.level != 0 || e.tag != 0) continue;
        if (info.count == 0 || e.token < info.start.token ||
            (e.token == info.start.token && e.first < info.start.character)) {
            info.start = {e.token, e.first};
        }
        if (info.count == 0 || e.token > info.end.token || (e.token == info.end.token && e.last > info.end.character)) {
            info.end = {e.token, e.last};
        }
        // Both ends are inclusive: 4 to 9 covers 6 characters. Entries that overlap are counted in
        // full, each on its own.
        if (e.last >= e.first) info.covered += static_cast<uint32_t>(e.last - e.first + 1);
        ++info.count;
    }
    return info;
}

namespace {

// A token out of range has length 0, and WeightingTokenText gives an empty string for it, so loops
// bounded by this length do not run for such a token.
int32_t WeightingTokenLength(const EngineInstance *instance, uint32_t token) {
    if (instance->input.address.records == nullptr || token >= instance->input.address.count) return 0;
    return static_cast<int32_t>(strnlen(instance->input.address.records[token].text, kEngineTextSize - 1));
}

const char *WeightingTokenText(const EngineInstance *instance, uint32_t token) {
    if (instance->input.address.records == nullptr || token >= instance->input.address.count) return "";
    return instance->input.address.records[token].text;
}

bool WeightingIsPremiseSuffix(const EngineInstance *instance, const char *word) {
    const ResourceWordList &exact = instance->words.premSuffixPost;
    const FuzzyResourceWordList &fuzzy = instance->words.premSuffixFuzzy;
    // The exact list decides first; the fuzzy one is asked only when that finds nothing.
    if (exact.count != 0 && exact.words != nullptr && SeekResource(exact.count, exact.words, word) != 0) return true;
    return fuzzy.list.count != 0 && fuzzy.list.words != nullptr && fuzzy.distances != nullptr &&
           SeekResourceFuzzy(fuzzy.list.count, fuzzy.list.words, fuzzy.distances, word) != 0;
}

}  // namespace

uint32_t CharactersInSpan(const EngineInstance *instance, InputPosition start, InputPosition end) {
    if (end.token < start.token) return 0;
    if (start.token == end.token) {
        return end.character >= start.character ? static_cast<uint32_t>(end.character - start.character + 1) : 0;
    }
    // Adds the rest of the first token, the whole tokens between and the end token up to and
    // including its end character. From character 5 of a 12-character token, over one of 4, to
    // character 3 of the next: 7 + 4 + 4 = 15.
    int64_t total = WeightingTokenLength(instance, start.token) - int64_t{start.character};
    for (uint32_t t = start.token + 1; t < end.token; ++t) total += WeightingTokenLength(instance, t);
    total += int64_t{end.character} + 1;
    return total > 0 ? static_cast<uint32_t>(total) : 0;
}

uint32_t UnmappedWordInStreetToken(const EngineInstance *instance, const MapEntry *map, uint32_t mapCount,
                                   InputPosition start, InputPosition end) {
    // The free room round the street within its own tokens: before is the first character past the
    // nearest entry on its left, after the last character ahead of the nearest one on its right.
    // With the street at 6 to 11 and another entry at 0 to 2, before is 3.
    int32_t before = 0;
    int32_t after = WeightingTokenLength(instance, end.token);
    for (uint32_t i = 0; i < mapCount; ++i) {
        const MapEntry &e = map[i];
        if (e.token == start.token && e.last < start.character && e.last + 1 > before) before = e.last + 1;
        if (e.token == end.token && e.first > end.character && e.first - 1 < after) after = e.first - 1;
    }

    // After the street.
    const char *endText = WeightingTokenText(instance, end.token);
    const int32_t endLength = WeightingTokenLength(instance, end.token);
    if (end.character < after) {
        int32_t p = end.character + 1;
        while (p < endLength && endText[p] == ' ') ++p;
        // A word counts when it starts with a letter, has a letter or digit next and has both
        // inside the free room. A lone letter or a number after the street is let pass.
        if (p <= after && p < endLength && WeightingIsLetter(endText[p]) && p + 1 <= after && p + 1 < endLength &&
            WeightingIsAlnum(endText[p + 1])) {
            return 1;
        }
    }

    // Before the street.
    const char *startText = WeightingTokenText(instance, start.token);
    const int32_t startLength = WeightingTokenLength(instance, start.token);
    if (before < start.character && start.character <= startLength) {
        int32_t p = start.character - 1;
        bool blanks = false;
        // Whether blanks separate the word from the street is remembered, because the suffix test
        // below depends on it.
        while (p >= 0 && startText[p] == ' ') {
            --p;
            blanks = true;
        }
        if (p >= before && p >= 0 && WeightingIsLetter(startText[p])) {
            int32_t wordStart = p;
            while (wordStart > 0 && WeightingIsAlnum(startText[wordStart - 1])) --wordStart;
            const int32_t length = p - wordStart + 1;
            // The whole word must lie in the free room. One that starts with a digit, such as
            // 12AB, is taken as a number and ignored, as is a single letter.
            if (wordStart >= before && !WeightingIsDigit(startText[wordStart]) && length > 1) {
                const kt::String word(startText + wordStart, static_cast<size_t>(length));
                // A premise suffix is expected ahead of a street, but only when set off by a
                // blank; letters that run straight into the street count as unmapped whatever they
                // spell.
                if (!blanks || !WeightingIsPremiseSuffix(instance, word.c_str())) return 1;
            }
        }
    }
    return 0;
}

uint32_t ScoreDownFrenchStreet(const EngineInstance *instance, const MapEntry *map, uint32_t mapCount,
                               uint32_t score) {
    const FrenchStreetSpanInfo span = FrenchStreetSpan(map, mapCount);
    if (span.count > 1) {
        const uint32_t characters = CharactersInSpan(instance, span.start, span.end);
        if (characters > 0) {
            // Only part of the shortfall is charged. With a score of 100 and 12 of 16 characters
            // covered the share is 75, and a quarter of the missing 25 is taken off: 100 - 6 = 94.
            const uint32_t share = static_cast<uint32_t>(uint64_t{score} * span.covered / characters);
            if (share < score) {
                const uint32_t lowered = score - (score - share) / 4;
                // A shortfall below 4 rounds to nothing, and then no trace line is written.
                if (lowered != score) {
                    char line[96];
                    snprintf(line, sizeof line, "\n (Intervening text street scoredown from %d to %d) \n",
                             static_cast<int>(score), static_cast<int>(lowered));
                    WeightingTrace(instance, line);
                }
                score = lowered;
            }
        }
    }
    // Applies to scores of 99 and up, so a street that the first step has lowered to 98 or less is
    // not lowered again.
    if (span.count > 0 && score > 98 && UnmappedWordInStreetToken(instance, map, mapCount, span.start, span.end)) {
        uint32_t streets = 0;
        for (uint32_t i = 0; i < mapCount; ++i) streets += map[i].objectCode == KT_OBJ_STREET ? 1 : 0;
        // More street entries soften the penalty: one gives 80, two give 85. Here each entry of
        // the street object counts, whatever its level or tag, unlike in the span above.
        score = 75 + 5 * streets;
        char line[112];
        snprintf(line, sizeof line,
                 "\n(Downgrading street score from 100 to %d due to unmapped text in street token)\n",
                 static_cast<int>(score));
        WeightingTrace(instance, line);
    }
    return score;
}

// Sums up what WeightedCellScore left in slots once the cells have been weighed. For each weighted
// element it stores the total, writes a result code and, where the total is too weak, takes the
// element out of the candidate, the map and the standard block.
void FillWeightedMatchBlock(EngineInstance *instance, MatchRecord *record, uint8_t *weightedBlock,
                            uint8_t *standardBlock, LLD *lld, MapEntry *map, uint32_t *mapCount,
                            CategoryRecord *categories, WeightedSlots *slots) {
    (void)record;
    EngineScoringSettings &scoring = instance->scoring;
    if (scoring.scoreWeighting == nullptr || slots == nullptr) return;
    for (uint64_t r = 0; r < scoring.scoreWeightingCount; ++r) {
        const OLT element = scoring.scoreWeighting[r].element;
        WeightedSlots &set = slots[r];
        uint32_t total = 0;
        uint32_t alias = 0;
        for (uint32_t i = 0; i < kWeightedSlotTotal; ++i) {
            // The loop stops short of the slot at kWeightedSlotTotal, which receives the result,
            // so an old total is not added to a new one.
            total += set.slots[i].score;
            alias |= set.slots[i].alias;
        }
        const bool frenchStreet = instance->settings.country == kCountryFrx &&
                                  element.wObjectCode == KT_OBJ_STREET && element.wLevel == 0 && element.wTag == 0;
        if (frenchStreet && map != nullptr && mapCount != nullptr &&
            CheckThresholdScore(instance, element.wObjectCode, element.wLevel, element.wTag, kWeightingAnyInstance,
                                total, 1) != 0) {
            const uint32_t lowered = ScoreDownFrenchStreet(instance, map, *mapCount, total);
            if (lowered != total) {
                total = lowered;
                // The category score is set along with the total, or the two would disagree about
                // the lowered street.
                if (categories != nullptr) categories->blocks[kCategoryStreet].score = lowered;
            }
        }
        set.slots[kWeightedSlotTotal].score = total;
        set.slots[kWeightedSlotTotal].alias = alias;
        // Nothing was scored for this element, so its byte in the weighted block and its map
        // entries stay as they are.
        if (total == 0) continue;

        uint32_t code;
        // The codes are 1 for a total that fails the check with a last argument of 1, 2 for one
        // that passes only that check, and 3 for one that passes the check with 0 too. An alias in
        // any slot adds 4, giving 6 or 7, but not to code 1.
        if (CheckThresholdScore(instance, element.wObjectCode, element.wLevel, element.wTag, kWeightingAnyInstance,
                                total, 1) == 0) {
            code = 1;
        } else {
            code = CheckThresholdScore(instance, element.wObjectCode, element.wLevel, element.wTag,
                                       kWeightingAnyInstance, total, 0) != 0
                       ? 3
                       : 2;
            if (alias != 0) code += 4;
        }
        const uint32_t index = WeightedBlockIndex(element.wObjectCode, element.wLevel, element.wTag);
        if (weightedBlock != nullptr && index < kWeightedMatchBlockSize) weightedBlock[index] = static_cast<uint8_t>(code);
        if (code != 1) continue;

        // Too weak: the element leaves the match.
        if (lld != nullptr) {
            // The element's tags are marked unmatched in each object with this code, not just in
            // the first.
            for (uint32_t o = 0; o < lld->wObjCount; ++o) {
                LLDObject *object = lld->pptObj[o];
                if (object == nullptr || object->wObjectCode != element.wObjectCode) continue;
                for (uint32_t l = 0; l < object->wLevelCount; ++l) {
                    LLDLevel *level = object->pptLevel[l];
                    if (level == nullptr || level->wLevelNum != element.wLevel || level->ptTag == nullptr) continue;
                    for (uint32_t t = 0; t < level->wTagCount; ++t) {
                        if (level->ptTag[t].wTagNum == element.wTag) level->ptTag[t].wMatchNum = 0;
                    }
                }
            }
        }
        if (map == nullptr || mapCount == nullptr) continue;
        // Closes the gaps in place and keeps the order. kept does not run ahead of i, so an entry
        // is read before its place is written over.
        uint32_t kept = 0;
        for (uint32_t i = 0; i < *mapCount; ++i) {
            const MapEntry &e = map[i];
            if (e.objectCode == element.wObjectCode && e.level == element.wLevel && e.tag == element.wTag) {
                if (standardBlock != nullptr && e.instance < kMatrixBlockInstances) {
                    const uint32_t blockIndex = WeightedBlockIndex(e.objectCode, e.level, e.tag);
                    if (blockIndex < kWeightedMatchBlockSize) {
                        // The standard block has kMatrixBlockInstances bytes for each element, one
                        // per sub-item, while the weighted block has a single byte per element.
                        standardBlock[blockIndex * kMatrixBlockInstances + e.instance] = 1;
                    }
                }
                continue;
            }
            map[kept++] = e;
        }
        *mapCount = kept;
    }
}

namespace {

// The text of the first tag 0 of the first level 0 of the first street object.
const char *WeightingFirstStreetText(const LLD *lld) {
    if (lld == nullptr) return nullptr;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->wObjectCode != KT_OBJ_STREET) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level == nullptr || level->wLevelNum != 0) continue;
            for (uint32_t t = 0; t < level->wTagCount && level->ptTag != nullptr; ++t) {
                if (level->ptTag[t].wTagNum == 0) return level->ptTag[t].sTagData;
            }
            // The search ends with the first level 0 of the first street object; if that has no
            // tag 0, later levels and objects are not tried.
            return nullptr;
        }
        return nullptr;
    }
    return nullptr;
}

bool WeightingCellPasses(const EngineInstance *instance, const MatrixCell &cell) {
    return CheckThresholdScore(instance, cell.objectCode, cell.level, cell.tag, cell.instance, cell.score, 1) != 0;
}

}  // namespace

// Works in three steps: note which street sub-items were matched and with what text, settle all
// street cells on one alias that fits them, then look for a stray word ahead of the street. The
// flags are set but not reset here, so they must come in cleared.
void CheckFrenchStreetDescriptor(const EngineInstance *instance, const LLD *lld, MatrixCell *cells,
                                 uint64_t cellCount, FrenchStreetFlags *flags) {
    const char *streetText = WeightingFirstStreetText(lld);
    if (streetText == nullptr || cells == nullptr || flags == nullptr) return;

    kt::String matched[kFrenchStreetSubItems];
    bool found = false;
    uint64_t earliestToken = 0;
    int32_t earliestChar = 0;
    for (uint64_t i = 0; i < cellCount; ++i) {
        const MatrixCell &cell = cells[i];
        if (cell.objectCode != KT_OBJ_STREET || !WeightingCellPasses(instance, cell)) continue;
        // The leftmost passing street cell marks where the search for a stray word starts at the
        // end.
        if (!found || cell.token < earliestToken || (cell.token == earliestToken && cell.firstChar < earliestChar)) {
            earliestToken = cell.token;
            earliestChar = cell.firstChar;
        }
        found = true;
        // Such a cell still helps to place the street above, but there is no flag or text for its
        // sub-item.
        if (cell.instance >= kFrenchStreetSubItems) continue;
        flags->subItemMatched[cell.instance] = 1;
        char buffer[kEngineTextSize];
        CopyAliasSubItem(streetText, cell.aliasNumber, cell.instance, buffer, sizeof buffer);
        // When several passing cells share a sub-item, the last one in the list gives its text.
        matched[cell.instance] = buffer;
    }
    if (!found) return;

    // The alias whose matched sub-items give the matched texts, losing the
    // fewest sub-items (then the most characters) of the rest.
    kt::String joined;
    for (uint32_t i = 0; i < kFrenchStreetSubItems; ++i) {
        // The separators are written for unmatched sub-items too, so that texts are compared
        // position by position: the same words in other sub-items do not count as equal.
        if (i != 0) joined += static_cast<char>(KT_VRH_SEP_SUBITEM);
        if (flags->subItemMatched[i] != 0) joined += matched[i];
    }
    const std::string_view all(streetText);
    bool taken = false;
    uint32_t takenIndex = 0, takenSecondKind = 0, takenLostItems = 0, takenLostChars = 0;
    std::string_view takenText;
    size_t start = 0;
    bool secondKind = false;
    for (uint32_t k = 0;; ++k) {
        size_t end = start;
        while (end < all.size() && !WeightingIsAliasSeparator(all[end])) ++end;
        const std::string_view alias = all.substr(start, end - start);
        std::string_view items[kFrenchStreetSubItems + 1];
        const uint32_t count = WeightingSplit(alias, items, kFrenchStreetSubItems + 1);
        // Aliases with another number of sub-items cannot line up with the flags and are passed
        // over. The array has one place more than is needed here.
        if (count == kFrenchStreetSubItems) {
            kt::String reduced;
            uint32_t lostItems = 0, lostChars = 0;
            for (uint32_t i = 0; i < count; ++i) {
                if (i != 0) reduced += static_cast<char>(KT_VRH_SEP_SUBITEM);
                if (flags->subItemMatched[i] != 0) {
                    reduced.append(items[i]);
                } else if (!items[i].empty()) {
                    ++lostItems;
                    lostChars += static_cast<uint32_t>(items[i].size());
                }
            }
            if (_StrICmp(reduced.c_str(), joined.c_str()) == 0 &&
                (!taken || lostItems < takenLostItems || (lostItems == takenLostItems && lostChars > takenLostChars))) {
                taken = true;
                takenIndex = k;
                takenSecondKind = secondKind ? 1 : 0;
                takenLostItems = lostItems;
                takenLostChars = lostChars;
                takenText = alias;
                // An alias that loses nothing cannot be beaten, so the search stops. Among equals
                // the earlier alias stays, since the comparison above is strict.
                if (lostItems == 0) break;
            }
        }
        if (end >= all.size()) break;
        // The separator that closes one alias tells the kind of the next, so the first alias is
        // not of the second kind.
        secondKind = all[end] == KT_VRH_SEP_ALTERNATIVE;
        start = end + 1;
    }
    if (taken) {
        // Street cells that did not pass are changed too, so that WeightedCellScore later splits
        // the same alias for the whole street.
        for (uint64_t i = 0; i < cellCount; ++i) {
            if (cells[i].objectCode != KT_OBJ_STREET) continue;
            cells[i].aliasNumber = takenIndex;
            cells[i].secondKindAlias = takenSecondKind;
        }
    }

    // A stray word right before the street stands where its descriptor should.
    const std::string_view chosen = taken ? takenText : all;
    // Goes on only if the chosen text opens with a letter, sub-item 0 was not matched and there is
    // text ahead of the street in its token.
    if (chosen.empty() || !WeightingIsLetter(chosen[0]) || flags->subItemMatched[0] != 0 || earliestChar <= 0) return;
    if (instance->input.address.records == nullptr || earliestToken >= instance->input.address.count) return;
    const uint32_t token = static_cast<uint32_t>(earliestToken);
    const char *text = WeightingTokenText(instance, token);
    // Starts just left of the street, within the token's length. The loops below pass letters that
    // touch the street, then blanks, then take the word before them. In 12 RUX GARE with the
    // street at 7 the word is RUX, at 3 to 5.
    int32_t p = earliestChar < WeightingTokenLength(instance, token) ? earliestChar - 1
                                                                     : WeightingTokenLength(instance, token) - 1;
    while (p >= 0 && WeightingIsLetter(text[p])) --p;
    while (p >= 0 && text[p] == ' ') --p;
    const int32_t wordEnd = p;
    while (p >= 0 && WeightingIsLetter(text[p])) --p;
    const int32_t wordStart = p + 1;
    // A single letter, or no word at all (a length of 0), is not taken for a descriptor.
    if (wordEnd - wordStart + 1 < 2) return;
    const kt::String word(text + wordStart, static_cast<size_t>(wordEnd - wordStart + 1));
    if (WeightingIsPremiseSuffix(instance, word.c_str())) return;
    // A word that another passing cell reaches into is accounted for and so is not stray.
    for (uint64_t i = 0; i < cellCount; ++i) {
        const MatrixCell &cell = cells[i];
        if (cell.token == earliestToken && cell.firstChar < earliestChar && cell.lastChar >= wordStart &&
            WeightingCellPasses(instance, cell)) {
            return;
        }
    }
    // WeightingFrenchOverrides reads this flag and weighs sub-item 0 as if it had been matched.
    flags->descriptorIncorrect = 1;
}

// Passes over at most one token for which IsNToken holds. The result can lie past the last token,
// so callers check it against the token count before they use it.
void NextAddressToken(const EngineInstance *instance, uint32_t *token) {
    *token += 1;
    if (instance->input.address.records != nullptr && *token < instance->input.address.count &&
        IsNToken(instance->input.address.records[*token]) != 0) {
        *token += 1;
    }
}

// Moves the position past blanks and one premise suffix, if there is one. It ends on a character
// that is not blank or, when the token is used up, at character 0 of the next one. An invalid
// position is left unchanged.
void SkipPremiseSuffix(const EngineInstance *instance, uint32_t *token, int32_t *character) {
    if (instance->input.address.records == nullptr || *token >= instance->input.address.count || *character < 0) {
        return;
    }
    const char *text = WeightingTokenText(instance, *token);
    const int32_t length = WeightingTokenLength(instance, *token);
    int32_t p = *character;
    while (p < length && text[p] == ' ') ++p;
    // A letter standing alone is taken as a suffix without asking the lists: from the start of B
    // RUE the position moves past the B and the blank to 2.
    if (p < length && WeightingIsLetter(text[p]) && (p + 1 >= length || text[p + 1] == ' ')) {
        ++p;
    } else if (p < length) {
        const ResourceWordList &exact = instance->words.premSuffixPost;
        const FuzzyResourceWordList &fuzzy = instance->words.premSuffixFuzzy;
        uint32_t index = 0;
        uint32_t found = 0;
        if (exact.count != 0 && exact.words != nullptr &&
            ScanResources(exact.count, exact.words, text + p, 0, &index, &found, 0) != 0) {
            p += static_cast<int32_t>(found);
        } else if (fuzzy.list.count != 0 && fuzzy.list.words != nullptr && fuzzy.distances != nullptr &&
                   ScanResourcesFuzzy(fuzzy.list.count, fuzzy.list.words, fuzzy.distances, text + p, &index,
                                      &found) != 0) {
            p += static_cast<int32_t>(found);
        }
    }
    // The length a list reports is added unchecked above, so the position is brought back to the
    // token's end before the text is read again.
    if (p > length) p = length;
    while (p < length && text[p] == ' ') ++p;
    if (p >= length) {
        NextAddressToken(instance, token);
        p = 0;
    }
    *character = p;
}

namespace {

bool WeightingPremiseCandidate(const EngineInstance *instance, uint32_t token) {
    // Has no range check of its own: the records must exist and the token must be below the count,
    // which both callers make sure of first.
    const EngineToken &t = instance->input.address.records[token];
    return ((t.batchBits | t.userBits) & 0x1) != 0;
}

bool WeightingIsNToken(const EngineInstance *instance, uint32_t token) {
    return instance->input.address.records != nullptr && token < instance->input.address.count &&
           IsNToken(instance->input.address.records[token]) != 0;
}

bool WeightingStartsBefore(uint32_t token, int32_t character, uint32_t otherToken, int32_t otherCharacter) {
    // Positions are ordered by token, then by character. Equal positions are not before each
    // other, which decides the boundary cases in the premise checks.
    return token < otherToken || (token == otherToken && character < otherCharacter);
}

uint32_t WeightingPremiseCellAllowed(const EngineInstance *instance, const MatrixCell &cell, const MapEntry *map,
                                     uint32_t mapCount) {
    const uint32_t tokenCount = instance->input.address.count;
    if (WeightingIsNToken(instance, static_cast<uint32_t>(cell.token))) {
        for (uint32_t i = 0; i < mapCount; ++i) {
            // A cell in such a token is turned down once the map has an entry exactly two tokens
            // further on.
            if (map[i].token == cell.token + 2) return 0;
        }
    }
    const MapEntry *street = nullptr;
    for (uint32_t i = 0; i < mapCount; ++i) {
        if (map[i].objectCode != KT_OBJ_STREET) continue;
        // The map need not be in order, so the leftmost street entry is searched for.
        if (street == nullptr || WeightingStartsBefore(map[i].token, map[i].first, street->token, street->first)) {
            street = &map[i];
        }
    }
    if (street == nullptr || street->token >= tokenCount) return 1;

    // The number before the street: back to a digit, then to its word's start.
    uint32_t token = street->token;
    int32_t p = street->first - 1;
    const char *text = WeightingTokenText(instance, token);
    for (;;) {
        if (p >= WeightingTokenLength(instance, token)) p = WeightingTokenLength(instance, token) - 1;
        while (p >= 0 && !WeightingIsDigit(text[p])) --p;
        if (p >= 0) break;
        // No digit is left in this token, so the search goes on at the end of the one before it,
        // passing those for which WeightingIsNToken holds. Reaching the start without a number
        // leaves nothing to compare with, and the cell is allowed.
        do {
            if (token == 0) return 1;
            --token;
        } while (WeightingIsNToken(instance, token));
        text = WeightingTokenText(instance, token);
        p = WeightingTokenLength(instance, token) - 1;
    }
    while (p > 0 && WeightingIsAlnum(text[p - 1])) --p;
    uint32_t numberToken = token;
    int32_t numberChar = p;
    // The number may be the second half of a pair split over two tokens. For 10 followed by -12
    // RUE the number is found at character 1 behind a sign; the token before it is all digits, so
    // the start moves back to the 10.
    if (numberToken != 0 && !WeightingPremiseCandidate(instance, numberToken) &&
        (numberChar == 0 || (numberChar == 1 && !WeightingIsAlnum(text[0])))) {
        const char *previous = WeightingTokenText(instance, numberToken - 1);
        int32_t end = WeightingTokenLength(instance, numberToken - 1);
        while (end > 0 && WeightingIsDigit(previous[end - 1])) --end;
        // The digits that end the previous token must be a word of their own; in A12 the letter in
        // front of them keeps the start where it is.
        if (end == 0 || previous[end - 1] == ' ') {
            numberToken -= 1;
            numberChar = end;
        }
    }
    const uint32_t cellToken = static_cast<uint32_t>(cell.token);
    // A level 0 cell may start at the number or after it, a level 1 cell only after it; other
    // levels are not restricted.
    if (cell.level == 0 && WeightingStartsBefore(cellToken, cell.firstChar, numberToken, numberChar)) return 0;
    if (cell.level == 1 && !WeightingStartsBefore(numberToken, numberChar, cellToken, cell.firstChar)) return 0;
    return 1;
}

uint32_t WeightingPlaceCellAllowed(const EngineInstance *instance, const MatrixCell &cell, const MapEntry *map,
                                   uint32_t mapCount) {
    const MapEntry *street = nullptr;
    for (uint32_t i = 0; i < mapCount; ++i) {
        // Unlike the premise check, this keeps the last street entry in map order.
        if (map[i].objectCode == KT_OBJ_STREET) street = &map[i];
    }
    if (street == nullptr) return 1;
    if (!WeightingStartsBefore(static_cast<uint32_t>(cell.token), cell.firstChar, street->token, street->first)) {
        return 1;
    }
    const int32_t length = WeightingTokenLength(instance, static_cast<uint32_t>(cell.token));
    // Ahead of the street a place must be beyond doubt: a score of 100 and a match that spans its
    // token from the first character to the last.
    return cell.score == 100 && cell.firstChar == 0 && cell.lastChar >= length - 1 ? 1 : 0;
}

}  // namespace

// Returns 0 for a cell whose position does not fit with the entries mapped so far. The check on
// the first line also covers the helpers, which rely on existing records and a token in range.
uint32_t FrenchCellAllowed(const EngineInstance *instance, const MatrixCell &cell, const MapEntry *map,
                           uint32_t mapCount) {
    if (instance->input.address.records == nullptr || cell.token >= instance->input.address.count) return 1;
    if (cell.objectCode == KT_OBJ_PREMISE) return WeightingPremiseCellAllowed(instance, cell, map, mapCount);
    if (cell.objectCode == KT_OBJ_PLACE && (cell.level == 1 || (cell.level == 2 && cell.tag == 0))) {
        return WeightingPlaceCellAllowed(instance, cell, map, mapCount);
    }
    return 1;
}

// Starts at the end of the last premise entry, steps over what may stand between a number and its
// street, and expects a street entry in the token it arrives at. If there is none, the premise is
// removed and 1 returned; without a premise entry nothing changes.
uint32_t CheckFrenchPremiseDistance(const EngineInstance *instance, uint8_t *standardBlock, MapEntry *map,
                                    uint32_t *mapCount) {
    if (map == nullptr || mapCount == nullptr || instance->input.address.records == nullptr) return 0;
    const uint32_t tokenCount = instance->input.address.count;
    const MapEntry *premise = nullptr;
    for (uint32_t i = 0; i < *mapCount; ++i) {
        const MapEntry &e = map[i];
        if (e.objectCode != KT_OBJ_PREMISE) continue;
        if (premise == nullptr || e.token > premise->token || (e.token == premise->token && e.last > premise->last)) {
            premise = &e;
        }
    }
    if (premise == nullptr || premise->token >= tokenCount) return 0;
    // For tag 1 the rest of the letters is passed below, for other tags the rest of the digits,
    // and only the latter can still be followed by a suffix.
    const bool suffixEntry = premise->tag == 1;

    uint32_t token = premise->token;
    int32_t p = premise->last + 1;
    {
        const char *text = WeightingTokenText(instance, token);
        const int32_t length = WeightingTokenLength(instance, token);
        if (p < 0) p = 0;
        while (p < length && (suffixEntry ? WeightingIsLetter(text[p]) : WeightingIsDigit(text[p]))) ++p;
        while (p < length && text[p] == ' ') ++p;
        if (p >= length) {
            NextAddressToken(instance, &token);
            p = 0;
        }
    }
    if (!suffixEntry && token < tokenCount) SkipPremiseSuffix(instance, &token, &p);
    // At the start of a token that is no premise candidate, a second number may follow. In -14 RUE
    // the sign, the digits and the blank are passed, so the position is 4, where RUE starts,
    // unless a suffix is found there.
    if (p == 0 && token < tokenCount && !WeightingPremiseCandidate(instance, token)) {
        const char *text = WeightingTokenText(instance, token);
        const int32_t length = WeightingTokenLength(instance, token);
        int32_t q = 0;
        if (q < length && !WeightingIsAlnum(text[q])) ++q;
        if (q < length && WeightingIsDigit(text[q])) {
            while (q < length && WeightingIsDigit(text[q])) ++q;
            while (q < length && text[q] == ' ') ++q;
            if (q >= length) {
                NextAddressToken(instance, &token);
                q = 0;
            }
            p = q;
            if (token < tokenCount) SkipPremiseSuffix(instance, &token, &p);
        }
    }
    for (uint32_t i = 0; i < *mapCount; ++i) {
        // The street need not start right at the position; anywhere further on in the same token
        // is near enough.
        if (map[i].objectCode == KT_OBJ_STREET && map[i].token == token && map[i].first >= p) return 0;
    }

    WeightingTrace(instance, "\nDiscarding premise match as premise is too far from street\n\n");
    // All premise entries go, not just the one measured from. premise points into this array, so
    // it must not be read once the entries start to move.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < *mapCount; ++i) {
        if (map[i].objectCode != KT_OBJ_PREMISE) map[kept++] = map[i];
    }
    *mapCount = kept;
    if (standardBlock != nullptr) {
        // Marks instance 0 of premise level 0, for tags 0 and 1, as FillWeightedMatchBlock marks
        // the entries it removes.
        standardBlock[WeightedBlockIndex(KT_OBJ_PREMISE, 0, 0) * kMatrixBlockInstances] = 1;
        standardBlock[WeightedBlockIndex(KT_OBJ_PREMISE, 0, 1) * kMatrixBlockInstances] = 1;
    }
    return 1;
}

}  // namespace kt::engine
