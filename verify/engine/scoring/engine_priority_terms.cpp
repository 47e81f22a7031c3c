// The value of one rule term: BitValue over the match blocks and the tests
// of the term letters.
#include "verify/engine/scoring/engine_priority_terms.h"

#include <cstring>

#include "kt_string.h"
#include "kt_vrh_lld.h"
#include "kt_vrh_text.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_country_hooks.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matching/engine_match_unmapped.h"
#include "verify/engine/settings/engine_settings_scoring.h"
#include "verify/engine/engine_text.h"

namespace kt::engine {

namespace {

constexpr size_t kPriorityTextSize = 128;

uint8_t PriorityCode(uint8_t value) { return value & kValueCodeMask; }

// Ranks a match code for combining instances: close over exact over no match
// over not in the data.
uint32_t PriorityInstanceRank(uint8_t code) {
    switch (code) {
    case 2: return 3;
    case 3: return 2;
    case 1: return 1;
    default: return 0;
    }
}

// The byte of one level and instance: the given tag, or the tag with the
// highest code (the first of equal ones) for any tag.
uint8_t PriorityTagByte(const uint8_t *standard, uint32_t object, uint32_t level, uint32_t tag, uint32_t instance) {
    if (tag < kBlockTags) return standard[RuleStandardIndex(object, level, tag, instance)];
    uint8_t best = standard[RuleStandardIndex(object, level, 0, instance)];
    for (uint32_t t = 1; t < kBlockTags; ++t) {
        const uint8_t byte = standard[RuleStandardIndex(object, level, t, instance)];
        if (PriorityCode(byte) > PriorityCode(best)) best = byte;
    }
    return best;
}

struct PriorityElement {
    uint32_t object, level, tag, instance;
};

PriorityElement PriorityTermElement(const uint8_t *term) { return {term[0], term[1], term[2], term[3]}; }

// Upper-cased letters and digits of a text.
void PriorityStrip(const char *text, char *out) {
    // An accented letter compares as its base letter (L'EGLISE typed
    // L'\xC9GLISE), as the text comparisons of the kernel fold them.
    char folded[kPriorityTextSize];
    size_t n = 0;
    for (; text[n] != '\0' && n + 1 < sizeof folded; ++n)
        folded[n] = static_cast<char>(gachAsciiCodePage[static_cast<unsigned char>(text[n])]);
    folded[n] = '\0';
    StripNonAlphaNumerics(folded, out);
    KTStrUpper(out, out);
}

// How two prepared texts are set against each other: plainly (equal texts,
// or StandardED for a constraint), or with the Australian street-name or
// locality distance.
enum class PriorityDistance { kPlain, kStreetName, kLocality };

// Prepares the candidate's text and the mapped input text of one element
// (level, tag and instance fixed; termLevel is the level the term gave) into
// a and b, upper-cased, and tells how to compare them. Australia trims both
// (a constraint also collapses runs of white space), standardises a premise
// with any instance (exact check only), the street name (3,0,0,0) and the
// locality name (6,1), and strips other locality elements of a level-0
// term to letters and digits; certified, the street and locality names
// are compared with their own distances. Every other country compares
// letters and digits only.
PriorityDistance PriorityPrepareTexts(const EngineInstance *instance, const MapElement &element, uint32_t termLevel,
                                      bool constraint, const char *data, const char *input, char *a, char *b) {
    if (instance == nullptr || instance->settings.country != kCountryAus) {
        PriorityStrip(data, a);
        PriorityStrip(input, b);
        return PriorityDistance::kPlain;
    }
    KTStrUpper(a, data);
    KTStrUpper(b, input);
    if (constraint) {
        StripDuplicateSpaces(a, a);
        StripDuplicateSpaces(b, b);
    }
    KTStrTrim(a, a);
    KTStrTrim(b, b);
    const uint32_t certified = instance->settings.certified;
    const auto strip = [&] {
        StripNonAlphaNumerics(a, a);
        StripNonAlphaNumerics(b, b);
    };
    if (!constraint && element.objectCode == 0 && IsAnyInstance(element.instance)) {
        StandardiseAUSPrems(a, b, element.level, element.tag, instance->search.stage);
    } else if (element.objectCode == 3 && element.level == 0 && element.tag == 0 && element.instance == 0) {
        StandardiseAUSStreetNames(certified, a, b);
        if (certified != 0) return PriorityDistance::kStreetName;
        strip();
    } else if (element.objectCode == 6 && element.level == 1) {
        StandardiseAUSLocalities(certified, a, b);
        if (certified != 0) return PriorityDistance::kLocality;
        strip();
    } else if (element.objectCode == 6 && termLevel == 0) {
        strip();
    }
    return PriorityDistance::kPlain;
}

// The distance of two prepared texts; for the plain kind only whether they
// differ (0 or 1) unless edit is set.
uint32_t PriorityTextDistance(PriorityDistance kind, const char *a, const char *b, bool edit) {
    switch (kind) {
    case PriorityDistance::kStreetName: return AUSStreetNameED(a, b, kOwnLength, kOwnLength);
    case PriorityDistance::kLocality: return AUSLocalityED(a, b, kOwnLength, kOwnLength);
    case PriorityDistance::kPlain: break;
    }
    if (edit) return StandardED(a, b, kOwnLength, kOwnLength);
    return std::strcmp(a, b) != 0 ? 1u : 0u;
}

// Fetches the candidate's text and the mapped input text of one element
// (level, tag, instance fixed). 0 when the candidate has no (or an empty)
// text, 1 with both when the map holds the element, 2 when it does not.
uint32_t PriorityTexts(const RuleContext &context, const MapElement &element, char *data, char *input) {
    data[0] = input[0] = 0;
    if (FindInData(context.lld, element.objectCode, element.level, element.tag, element.instance, data,
                   kPriorityTextSize, 0) == 0 ||
        data[0] == 0)
        return 0;
    if (FindInMap(context.instance, context.map, context.mapCount, element, input, kPriorityTextSize, nullptr,
                  nullptr) == 0)
        return 2;
    return 1;
}

// The exact-text check: 1 when every candidate text of the element equals
// its mapped input text (letters and digits, ignoring case).
uint32_t PriorityExactText(const RuleContext &context, const PriorityElement &term) {
    const bool anyLevel = term.level > 3, anyTag = term.tag > 12;
    const uint32_t instance = anyLevel || anyTag ? 255u : term.instance;
    for (uint32_t level = anyLevel ? 0 : term.level; level <= (anyLevel ? 3u : term.level); ++level) {
        for (uint32_t tag = anyTag ? 0 : term.tag; tag <= (anyTag ? 12u : term.tag); ++tag) {
            char data[kPriorityTextSize], input[kPriorityTextSize];
            const uint32_t found =
                PriorityTexts(context, MapElement{term.object, level, tag, instance}, data, input);
            if (found == 0) continue;
            if (found == 2) return 0;
            const MapElement element{term.object, level, tag, instance};
            if (context.instance != nullptr && context.instance->settings.country == kCountryAus)
                AusRuleInputText(context.instance, context.lld, context.map, context.mapCount, element, input,
                                 sizeof input);
            char a[kPriorityTextSize], b[kPriorityTextSize];
            const PriorityDistance kind =
                PriorityPrepareTexts(context.instance, element, term.level, false, data, input, a, b);
            if (PriorityTextDistance(kind, a, b, false) != 0) return 0;
        }
    }
    return 1;
}

// Whether two texts at the given distance agree under the constraint's
// allowed distance and flags.
bool PriorityConstraintAgrees(const ItemConstraintRecord &constraint, const char *a, const char *b,
                              uint32_t distance) {
    if ((constraint.flags & 1) != 0 && a[0] != b[0]) return false;
    if (distance <= constraint.editDistance) return true;
    if ((constraint.flags & 2) != 0 && constraint.editDistance == 1 && distance == 2 &&
        std::strlen(a) == std::strlen(b)) {
        // Two neighbouring characters swapped, compared as the country
        // compares characters of the element.
        const uint32_t street = constraint.objectCode == 3 && constraint.level == 0 && constraint.tag == 0;
        const uint32_t locality = constraint.objectCode == 6 && constraint.level == 1;
        size_t i = 0;
        while (a[i] != 0 && a[i] == b[i]) ++i;
        return a[i] != 0 && a[i + 1] != 0 && CharMatch(street, locality, a[i], b[i + 1]) != 0 &&
               CharMatch(street, locality, a[i + 1], b[i]) != 0 && std::strcmp(a + i + 2, b + i + 2) == 0;
    }
    return false;
}

// The item-constraint check: 1 while no constraint of the element is broken.
// A broken constraint lowers the confidence to its ceiling.
uint32_t PriorityConstraints(const RuleContext &context, const PriorityElement &term, bool expand) {
    const EngineInstance *instance = context.instance;
    if (instance == nullptr || term.object == 4 || term.object == 5) return 1;
    const EngineSettings &settings = instance->settings;
    for (uint32_t i = 0; i < settings.itemConstraintCount && settings.itemConstraints != nullptr; ++i) {
        const ItemConstraintRecord &constraint = settings.itemConstraints[i];
        if (constraint.objectCode != term.object || constraint.level != term.level || constraint.tag != term.tag ||
            constraint.instance != term.instance)
            continue;
        char data[kPriorityTextSize], input[kPriorityTextSize];
        const MapElement element{term.object, term.level, term.tag, term.instance};
        bool agrees = false;
        if (PriorityTexts(context, element, data, input) == 1) {
            if (instance->settings.country == kCountryAus)
                AusRuleInputText(context.instance, context.lld, context.map, context.mapCount, element, input,
                                 sizeof input);
            char a[kPriorityTextSize], b[kPriorityTextSize];
            const PriorityDistance kind =
                PriorityPrepareTexts(instance, element, term.level, true, data, input, a, b);
            agrees = PriorityConstraintAgrees(constraint, a, b, PriorityTextDistance(kind, a, b, true));
            // P: a candidate text written with an abbreviated locality prefix
            // or suffix is compared again in full.
            if (!agrees && expand && ExpandAUSLocPrefixSuffix(a, sizeof a) != 0)
                agrees = PriorityConstraintAgrees(constraint, a, b, PriorityTextDistance(kind, a, b, true));
            if (!agrees) {
                if (context.confidence != nullptr && constraint.ceiling < *context.confidence)
                    *context.confidence = constraint.ceiling;
            }
        }
        if (!agrees) return 0;
    }
    return 1;
}

bool PriorityDrillDown(const EngineInstance *instance) {
    return instance != nullptr && (instance->search.stagePhase == 5 || instance->search.stagePhase == 6);
}

// J: some level of an object with the ObjectCode carries level flag 0x200.
uint32_t PriorityAnyLevel200(const LLD *lld, uint32_t object) {
    if (lld == nullptr) return 0;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *item = lld->pptObj[o];
        if (item == nullptr || item->wObjectCode != object) continue;
        for (uint32_t l = 0; l < item->wLevelCount; ++l)
            if (item->pptLevel[l] != nullptr && (item->pptLevel[l]->wAdsFlags & 0x200) != 0) return 1;
    }
    return 0;
}

// G: an input component given as this object alone (at the term's level and
// tag when given).
uint32_t PriorityGivenAlone(const EngineInstance *instance, const PriorityElement &term) {
    if (instance == nullptr || term.object >= 64) return 0;
    const uint64_t bit = uint64_t{1} << term.object;
    const EngineTokenArray &tokens = instance->input.address;
    for (uint32_t t = 0; t < tokens.count; ++t) {
        const EngineToken &token = tokens.records[t];
        const OLT *items = nullptr;
        uint32_t count = 0;
        if (token.batchBits == bit) {
            items = token.batchItems;
            count = token.batchCount;
        } else if (token.userBits == bit) {
            items = token.userItems;
            count = token.userCount;
        } else {
            continue;
        }
        bool fits = true;
        for (uint32_t i = 0; i < count && i < kEngineTokenItems; ++i) {
            if (term.level != 255 && items[i].wLevel != term.level) fits = false;
            if (term.level != 255 && term.tag != 255 && items[i].wTag != term.tag) fits = false;
        }
        if (fits) return 1;
    }
    return 0;
}

uint32_t PriorityUnmatchedNumber(const RuleContext &context, const PriorityElement &term) {
    uint32_t flag = 0;
    const MapElement element{term.object, term.level, term.tag, term.instance};
    if (FindUnmatchedNumInMap(context.instance, context.map, context.mapCount, element, &flag) == 0) return 0;
    return flag != 0 ? 1u : 0u;
}

// V: 1 when the element is not among the identified input elements; level
// 255 compares the object only, tag 255 object and level.
uint32_t PriorityNotIdentified(const EngineInstance *instance, const PriorityElement &term) {
    if (instance == nullptr) return 1;
    const EngineSettings &settings = instance->settings;
    if (settings.identifiedElements == nullptr) return 1;
    const uint32_t count = settings.identifiedCount < settings.itemCount ? settings.identifiedCount : settings.itemCount;
    if (term.level != 255 && term.tag != 255) {
        const OLT element{term.object, term.level, term.tag};
        return FindElement(settings.identifiedElements, count, &element, nullptr) != 0 ? 0u : 1u;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const OLT &item = settings.identifiedElements[i];
        if (item.wObjectCode != term.object) continue;
        if (term.level == 255 || item.wLevel == term.level) return 0;
    }
    return 1;
}

// Z: when the element was matched through an alias and its texts differ,
// the candidate's tag loses its match number. Never true.
uint32_t PriorityClearTag(const RuleContext &context, const uint8_t *term, uint8_t v) {
    if ((v & kValueAlias) != 0 && PriorityExactText(context, PriorityTermElement(term)) == 0)
        RuleClearTagMatch(context.lld, term);
    return 0;
}

bool FrenchFieldMatches(uint32_t entry, uint32_t term, uint32_t anyAbove) {
    return entry == term || entry > anyAbove || term == 255;
}

}  // namespace

uint32_t FrenchListHolds(const FrenchListElement *list, uint32_t count, const uint8_t *term) {
    for (uint32_t i = 0; list != nullptr && i < count; ++i) {
        const FrenchListElement &entry = list[i];
        if (FrenchFieldMatches(entry.objectCode, term[0], 12) && FrenchFieldMatches(entry.level, term[1], 4) &&
            FrenchFieldMatches(entry.tag, term[2], 13) && FrenchFieldMatches(entry.instance, term[3], 5))
            return 1;
    }
    return 0;
}

namespace {

// K: the element list of the best match's French comparison block.
uint32_t PriorityInBestFrenchList(const EngineInstance *instance, const uint8_t *term) {
    if (instance == nullptr) return 0;
    const FrenchComparisonBlock &block = instance->matches.best.frxComparison;
    const uint32_t count = block.elementCount < kFrenchListElements ? block.elementCount : kFrenchListElements;
    return FrenchListHolds(block.elements, count, term);
}

}  // namespace

uint8_t BitValue(const EngineInstance *instance, const uint8_t *standard, const uint8_t *weighted, uint32_t object,
                 uint32_t level, uint32_t tag, uint32_t instanceNumber, uint32_t useWeighting) {
    if (standard == nullptr || object >= kBlockObjects) return 0;
    if (instance != nullptr && instance->scoring.scoreWeightingCount != 0 && useWeighting != 0 &&
        weighted != nullptr && tag < kBlockTags && level < kBlockLevels && IsAnyInstance(instanceNumber)) {
        const uint8_t byte = weighted[RuleWeightedIndex(object, level, tag)];
        if (byte != 255) return byte;
    }
    const uint32_t firstLevel = level < kBlockLevels ? level : 0;
    const uint32_t lastLevel = level < kBlockLevels ? level : kBlockLevels - 1;
    // A single instance takes the largest byte over the levels (alias bits
    // included); any instance the level with the highest code, the first
    // level on ties.
    uint8_t best = 0;
    bool first = true;
    for (uint32_t l = firstLevel; l <= lastLevel; ++l) {
        uint8_t value = 0;
        if (!IsAnyInstance(instanceNumber)) {
            value = PriorityTagByte(standard, object, l, tag, instanceNumber);
            if (value > best) best = value;
            continue;
        }
        uint8_t code = 0, bits = 0;
        for (uint32_t i = 0; i < kBlockInstances; ++i) {
            const uint8_t byte = PriorityTagByte(standard, object, l, tag, i);
            bits |= byte & (kValueAlias | kValueSecondAlias);
            if (PriorityInstanceRank(PriorityCode(byte)) > PriorityInstanceRank(code)) code = PriorityCode(byte);
        }
        value = code | bits;
        if (first || PriorityCode(value) > PriorityCode(best)) best = value;
        first = false;
    }
    return best;
}

uint32_t RuleTermValue(const RuleContext &context, const uint8_t *term) {
    const PriorityRule *rule = context.rule;
    for (uint32_t i = 0; rule->overrides != nullptr && i < rule->overrideCount; ++i)
        if (std::memcmp(rule->overrides[i].term, term, 5) == 0) return rule->overrides[i].value != 0 ? 1u : 0u;

    const PriorityElement element = PriorityTermElement(term);
    const uint8_t v = BitValue(context.instance, context.standard, context.weighted, element.object, element.level,
                               element.tag, element.instance, 1);
    const uint8_t q = PriorityCode(v);
    const bool matched = q == 2 || q == 3;
    switch (term[4]) {
    case kTestExact: return q == 3 && PriorityExactText(context, element) != 0;
    case kTestClose: return q == 2 && PriorityConstraints(context, element, false) != 0;
    case kTestFail: return q == 1 || (matched && PriorityConstraints(context, element, false) == 0);
    case kTestNoMatch: return q == 1;
    case kTestAbsent: return q == 0;
    case kTestNotFailed: return q == 0 || (matched && PriorityConstraints(context, element, false) != 0);
    case kTestAbsentOrExact: return q == 0 || (q == 3 && PriorityExactText(context, element) != 0);
    case kTestAlias: return (v & kValueAlias) != 0;
    case kTestSecondAlias: return (v & kValueSecondAlias) != 0;
    case kTestClearTag: return PriorityClearTag(context, term, v);
    case kTestRange:
        if (!matched) return 1;
        return RuleRangeTest(context, term);
    case kTestDrillDown: return PriorityDrillDown(context.instance) ? 1u : 0u;
    case kTestNotIdentified: return PriorityNotIdentified(context.instance, element);
    case kTestUnmatchedNumber: return PriorityUnmatchedNumber(context, element);
    case kTestAnyLevel200: return PriorityAnyLevel200(context.lld, element.object);
    case kTestGivenAlone: return PriorityGivenAlone(context.instance, element);
    case kTestUnmappedPrefix:
        return matched && CheckUnmappedPrefix(context.instance, context.map, context.mapCount,
                                              MapElement{element.object, element.level, element.tag,
                                                         element.instance}) != 0;
    case kTestUnmappedSuffix:
    case kTestNonStreetDesc:
    case kTestPreLastStreetDesc:
        return matched && CheckUnmappedSuffix(term[4], context.instance, context.map, context.mapCount,
                                              MapElement{element.object, element.level, element.tag,
                                                         element.instance}) != 0;
    case kTestLevelFlagged: return matched && RuleLevelFlagged(context.lld, term) != 0;
    case kTestDeepest: return RuleDeepestLevel(context.lld, term);
    case kTestFrenchList: return PriorityInBestFrenchList(context.instance, term);
    case kTestMatchExpanded: return matched && PriorityConstraints(context, element, true) != 0;
    case kTestMatch:
    default: return matched && PriorityConstraints(context, element, false) != 0;
    }
}

}  // namespace kt::engine
