// Extended element information: the bits of a candidate's country
// information word that name the data elements the input did not confirm
// (Australia, Great Britain, the Netherlands, Germany).
#include <array>
#include <cstring>
#include <span>

#include "verify/engine/engine_country_result_hooks.h"
#include "verify/engine/engine_lld_lookup.h"
#include "verify/engine/stages/engine_search_driver.h"
#include "verify/engine/matching/engine_tag_merge.h"

namespace kt::engine {

namespace {

// Turns comparisons of a candidate's data with the input into bits of its information words, one
// setter per country. The setters bundle their arguments into an ExtCandidate and ask small
// predicates, most of which rest on ExtCompare's found and matched pair; others read the match map
// directly. Rule tables pair a bit with an element where one plain test is enough, and the
// remaining bits are worked out by hand. The setters return without writing when a pointer they
// need is null.
constexpr uint32_t kExtPremise = 0;
constexpr uint32_t kExtOrganisation = 2;
constexpr uint32_t kExtStreet = 3;
constexpr uint32_t kExtPostcode = 4;
constexpr uint32_t kExtPlace = 6;
// A level above the last stands for levels 0-3, a tag above the last for
// tags 0-12 with any instance.
constexpr uint32_t kExtAnyLevel = 4;
// As a tag this is one past the last real value, 12; the Dutch rules use it to ask about all tags
// in one comparison.
constexpr uint32_t kExtAnyTag = 13;
constexpr uint32_t kExtTextSize = 256;

// An element in the written form: object, level and tag (0-based), instance.
struct ExtElement {
    uint32_t objectCode;
    uint32_t level;
    uint32_t tag;
    uint32_t instance = 0;
};

// Borrows its pointers for the length of one setter call. The map may be null, which the loops
// over it check for themselves.
struct ExtCandidate {
    EngineInstance *instance;
    const LLD *lld;
    const MapEntry *map;
    uint32_t mapCount;
};

struct ExtOutcome {
    bool found;
    bool matched;
};

// The flags start at 0, so an element the comparison does not report counts as neither found nor
// matched.
ExtOutcome ExtCompare(const ExtCandidate &c, const ExtElement &e) {
    uint32_t found = 0;
    uint32_t matched = 0;
    CompareElements(c.instance, c.lld, c.map, c.mapCount, e.objectCode, e.level, e.tag, e.instance, 0, &found,
                    &matched);
    return {found != 0, matched != 0};
}

// Found in the data and not matched by the input.
bool ExtUnconfirmed(const ExtCandidate &c, const ExtElement &e) {
    const ExtOutcome o = ExtCompare(c, e);
    return o.found && !o.matched;
}

// X is compared, Y only when X did not match: unconfirmed when either was
// found and neither matched.
bool ExtPairUnconfirmed(const ExtCandidate &c, const ExtElement &x, const ExtElement &y) {
    // For example, x found but unmatched and y absent gives true; x found and y matched gives
    // false; both absent gives false.
    const ExtOutcome first = ExtCompare(c, x);
    if (first.matched) return false;
    const ExtOutcome second = ExtCompare(c, y);
    return !second.matched && (first.found || second.found);
}

// The data holds a non-empty text of the element.
bool ExtDataHas(const ExtCandidate &c, const ExtElement &e) { return ExtCompare(c, e).found; }

// Looks only at what the input matched, not at the candidate's data. The instance is one past the
// last real one, so the query is not tied to a particular instance.
bool ExtMapHolds(const ExtCandidate &c, const ExtElement &e) {
    const MapElement element{e.objectCode, e.level, e.tag, kLastInstance + 1};
    for (uint32_t i = 0; i < c.mapCount && c.map != nullptr; ++i) {
        if (MapEntryMatches(c.map[i], element)) return true;
    }
    return false;
}

// The input the candidate's postcode was found by is an old (recoded)
// form of the postcode.
bool ExtPostcodeRecoded(const ExtCandidate &c) {
    for (uint32_t i = 0; i < c.mapCount && c.map != nullptr; ++i) {
        const MapEntry &entry = c.map[i];
        // The first postcode entry in the map decides alone: the function returns after testing
        // it, even if a later entry is also a postcode. No postcode entry, or an empty text, means
        // not recoded.
        if (entry.objectCode != kExtPostcode) continue;
        char postcode[kExtTextSize] = {};
        const MapElement element{entry.objectCode, entry.level, entry.tag, kLastInstance + 1};
        FindInMap(c.instance, c.map, c.mapCount, element, postcode, sizeof postcode, nullptr, nullptr);
        return postcode[0] != '\0' && IsPostcodeRecoded(c.lld, postcode) != 0;
    }
    return false;
}

struct ExtRule {
    uint64_t bit;
    ExtElement element;
};

void ExtApplyUnconfirmed(const ExtCandidate &c, std::span<const ExtRule> rules, uint64_t *info) {
    for (const ExtRule &rule : rules) {
        if (ExtUnconfirmed(c, rule.element)) *info |= rule.bit;
    }
}

// The bit that says at which Australian stage the candidate was found.
uint64_t ExtAusStageBit(uint32_t stage) {
    // Indexed by stage: 3 yields 0x8800, the bits of stages 1 and 2 together, while 0, 4 and
    // anything above 6 yield no bit.
    constexpr std::array<uint64_t, 7> bits{0, 0x8000, 0x800, 0x8800, 0, 0x10, 0x20};
    return stage < bits.size() ? bits[stage] : 0;
}

}  // namespace

void SetAUSElementExtendedInfo(EngineInstance *instance, LLD *lld, const MapEntry *map, uint32_t mapCount,
                               uint64_t *countryInfo) {
    if (instance == nullptr || lld == nullptr || countryInfo == nullptr) return;
    const ExtCandidate c{instance, lld, map, mapCount};
    uint64_t info = 0;
    // Each pair shares one bit, so a match on either element keeps it clear.
    if (ExtPairUnconfirmed(c, {kExtPremise, 0, 1}, {kExtPremise, 1, 0})) info |= 0x20000;
    if (ExtPairUnconfirmed(c, {kExtPremise, 3, 0}, {kExtPremise, 3, 1})) info |= 0x80000;
    static constexpr ExtRule kSingle[] = {
        {0x40000, {kExtPremise, 2, 0}},    {0x10000, {kExtPremise, 0, 0}},
        {0x1000, {kExtStreet, 0, 0, 0}},   {0x2000, {kExtStreet, 0, 0, 1}},
        {0x4000, {kExtStreet, 0, 0, 2}},   {0x200, {kExtPlace, 0, 3}},
    };
    ExtApplyUnconfirmed(c, kSingle, &info);
    const uint32_t stage = instance->search.stage;
    // The locality is compared under tag 2 in stages 2 and 3 and under tag 3 otherwise; both
    // report through bit 0x100.
    const ExtElement locality = (stage == 2 || stage == 3) ? ExtElement{kExtPlace, 1, 2} : ExtElement{kExtPlace, 1, 3};
    if (ExtUnconfirmed(c, locality)) info |= 0x100;
    info |= ExtAusStageBit(stage);
    *countryInfo |= info;
}

void SetGBRElementExtendedInfo(EngineInstance *instance, LLD *lld, const MapEntry *map, uint32_t mapCount,
                               uint64_t *countryInfo) {
    if (instance == nullptr || lld == nullptr || countryInfo == nullptr) return;
    const ExtCandidate c{instance, lld, map, mapCount};
    // Works on a copy of the incoming word instead of collecting new bits from 0, because bit
    // 0x100 may have to be cleared and an OR at the end could not do that.
    uint64_t info = *countryInfo;
    if (ExtPostcodeRecoded(c)) info |= 0x10000000;
    if (ExtPairUnconfirmed(c, {kExtPlace, 0, 0}, {kExtPlace, 0, 1})) info |= 0x2000000;
    // These two bits report that the data has the element, whether or not the input matched it.
    if (ExtDataHas(c, {kExtPlace, 0, 1})) info |= 0x4000000;
    if (ExtDataHas(c, {kExtPlace, 2, 1})) info |= 0x400000;
    static constexpr ExtRule kSingle[] = {
        {0x1000000, {kExtPlace, 1, 0}},      {0x100000, {kExtPlace, 2, 0}},   {0x200000, {kExtPlace, 3, 0}},
        {0x10000, {kExtStreet, 0, 0, 0}},    {0x20000, {kExtStreet, 0, 0, 1}},
        {0x40000, {kExtStreet, 1, 0, 0}},    {0x80000, {kExtStreet, 1, 0, 1}},
        {0x1000, {kExtPremise, 0, 0}},       {0x2000, {kExtPremise, 0, 1}},
        {0x4000, {kExtPremise, 1, 0}},       {0x8000, {kExtPremise, 1, 1}},
        {0x400, {kExtOrganisation, 1, 0}},
    };
    ExtApplyUnconfirmed(c, kSingle, &info);
    bool organisationFound = false;
    bool organisationMatched = false;
    bool abbreviated = false;
    // The three organisation tags are judged together: a match on one outweighs others that were
    // found but not matched. The match mode is read from the map separately, and mode 1 on one tag
    // is enough for bit 0x200.
    for (uint32_t tag = 0; tag < 3; ++tag) {
        const ExtOutcome o = ExtCompare(c, {kExtOrganisation, 0, tag});
        organisationFound = organisationFound || o.found;
        organisationMatched = organisationMatched || o.matched;
        uint32_t mode = 0;
        const MapElement element{kExtOrganisation, 0, tag, kLastInstance + 1};
        if (FindMatchModeInMap(instance, map, mapCount, element, &mode) != 0 && mode == 1) abbreviated = true;
    }
    // Three outcomes: a match clears 0x100, a find without a match sets it, and with neither the
    // caller's value stays.
    if (organisationMatched)
        info &= ~uint64_t{0x100};
    else if (organisationFound)
        info |= 0x100;
    if (abbreviated) info |= 0x200;
    *countryInfo = info;
}

// Needs no map: it reads the organisation texts straight from the data and writes to extraInfo,
// only ever adding bits.
void SetGBRElementExtendedInfo2(LLD *lld, MatchRecord *candidate) {
    if (lld == nullptr || candidate == nullptr) return;
    char buffer[kExtTextSize];
    const char *text = nullptr;
    GetTagText(lld, kExtOrganisation, 0, 1, &text, buffer, sizeof buffer, 1);
    if (text != nullptr && text[0] != '\0') candidate->extraInfo |= 0x10000;
    uint32_t matchNumber = 0;
    uint64_t position = 0;
    GetTagTextEx(lld, kExtOrganisation, 0, 2, &text, buffer, sizeof buffer, 1, &matchNumber, &position);
    // Unlike tag 1 above, where a non-empty text is enough, tag 2 must also carry a match number
    // other than KT_LLD_UNMATCHED.
    if (text != nullptr && text[0] != '\0' && matchNumber != KT_LLD_UNMATCHED) candidate->extraInfo |= 0x20000;
    constexpr uint64_t kNameBits =
        0x10000000 | 0x20000000 | 0x40000000 | 0x80000000 | 0x1000000 | 0x2000000 | 0x100000 | 0x200000 | 0x400000 |
        0x800000;
    // The bits keep their positions; nameInfo bits outside the mask are not carried over.
    candidate->extraInfo |= candidate->nameInfo & kNameBits;
}

void SetNLDElementExtendedInfo(EngineInstance *instance, LLD *lld, const MapEntry *map, uint32_t mapCount,
                               uint64_t *countryInfo) {
    if (instance == nullptr || lld == nullptr || countryInfo == nullptr) return;
    const ExtCandidate c{instance, lld, map, mapCount};
    uint64_t info = 0;
    if (ExtUnconfirmed(c, {kExtPlace, 1, kExtAnyTag})) info |= 0x1000000;
    if (ExtUnconfirmed(c, {kExtStreet, 0, kExtAnyTag})) info |= 0x100000;
    // Instances 0 and 1 are tested separately, so one unconfirmed instance sets the bit even when
    // the other matched.
    if (ExtUnconfirmed(c, {kExtPremise, 0, 0, 0}) || ExtUnconfirmed(c, {kExtPremise, 0, 0, 1})) info |= 0x10000;
    static constexpr ExtRule kMapped[] = {
        {0x2000000, {kExtPlace, 1, 0}},  {0x4000000, {kExtPlace, 1, 1}},  {0x8000000, {kExtPlace, 1, 2}},
        {0x200000, {kExtStreet, 0, 0}},  {0x400000, {kExtStreet, 0, 1}},  {0x800000, {kExtStreet, 0, 2}},
    };
    // These bits have the opposite sense to those above: they are set when the map holds the
    // element, so they name the tag that the input did match.
    for (const ExtRule &rule : kMapped) {
        if (ExtMapHolds(c, rule.element)) info |= rule.bit;
    }
    *countryInfo |= info;
}

void SetDEUElementExtendedInfo(EngineInstance *instance, LLD *lld, const MapEntry *map, uint32_t mapCount,
                               uint64_t *countryInfo) {
    if (instance == nullptr || lld == nullptr || countryInfo == nullptr) return;
    const ExtCandidate c{instance, lld, map, mapCount};
    // The single German bit depends on the data alone; a match by the input does not change it.
    if (ExtDataHas(c, {kExtPlace, 1, 1})) *countryInfo |= 0x1;
}

}  // namespace kt::engine
