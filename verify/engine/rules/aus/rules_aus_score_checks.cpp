// Australia's checks inside the candidate scoring: the bordering locality
// and bordering postcode must name the same place (alias lists of the two
// run in parallel), and in certified mode two candidates on one street that
// differ only by an ambiguously matched building number both get a
// confidence ceiling.
#include <cstring>

#include "kt_general.h"
#include "kt_lld.h"
#include "kt_string.h"
#include "kt_verify_client.h"
#include "kt_vrh_lld.h"
#include "verify/engine/engine_country_hooks.h"
#include "verify/engine/matrix/engine_item_compare.h"
#include "verify/engine/engine_lld_lookup.h"
#include "verify/engine/scoring/engine_priority.h"
#include "verify/engine/matching/engine_result_score.h"
#include "verify/engine/settings/engine_settings_scoring.h"
#include "verify/engine/rules/aus/rules_aus_score_rules.h"

namespace kt::engine {

namespace {

// The trailing labels count level and tag from one: level 1, tag 2 is L23, and level 0, tag 1 of
// the postcode is C12.
constexpr MapElement kAusCheckBorderLocality{KT_OBJ_PLACE, 1, 2, kLastInstance + 1};   // L23
constexpr MapElement kAusCheckBorderPostcode{KT_OBJ_POSTCODE, 0, 1, kLastInstance + 1};  // C12
// Both bounds are inclusive, so the bordering check runs in stages 2 and 3.
constexpr uint32_t kAusCheckFirstBorderStage = 2;
constexpr uint32_t kAusCheckLastBorderStage = 3;
// Street, postcode and place objects.
constexpr uint64_t kAusCheckSameObjects = 0x58;
constexpr uint32_t kAusCheckCeiling = 5;
constexpr uint32_t kAusCheckLogTraceBit = 0x2;
constexpr size_t kAusCheckAliasSize = 256;

// Copies alias m (0 the main text) of the tag text; false when the text
// has fewer aliases.
bool AusCheckAlias(const char *tagText, uint32_t m, char *out, size_t size) {
    // Cleared before the null test, so a caller that ignores the result still reads a terminated,
    // empty string.
    out[0] = '\0';
    if (tagText == nullptr) return false;
    const char *position = tagText;
    uint32_t aliasCount = 0, secondKind = 0;
    // Each round overwrites out with the next alias. The number is compared before the end of the
    // text is tested, so the last alias is still accepted. With two aliases, m = 1 succeeds in
    // round 1, while m = 2 finds the text used up after round 1, clears out and gives false.
    for (uint32_t n = 0;; ++n) {
        position = NextAlias(out, position, static_cast<uint32_t>(size), 0, &aliasCount, &secondKind);
        if (n == m) return true;
        if (position == nullptr || *position == '\0') {
            out[0] = '\0';
            return false;
        }
    }
}

// The text pointer starts as null, which AusCheckAlias treats as a text without aliases. The
// two-byte buffer only serves the call, as the caller works with the pointer.
const char *AusCheckTagText(const LLD *lld, const MapElement &element) {
    const char *text = nullptr;
    char first[2];
    GetTagText(lld, element.objectCode, element.level, element.tag, &text, first, sizeof first, 0);
    return text;
}

// Whether alias a of element A and alias b of element B name one place.
bool AusBorderLocSynchronised(const LLD *lld, const MapElement &elementA, uint32_t a, const MapElement &elementB,
                              uint32_t b) {
    // The lists run in parallel, so equal alias numbers name one place without reading any text.
    if (a == b) return true;
    const char *textA = AusCheckTagText(lld, elementA);
    char aliasAa[kAusCheckAliasSize], aliasAb[kAusCheckAliasSize];
    // List A must reach both alias numbers. A shorter list gives false here, and the caller then
    // relies on trying the two elements the other way round.
    if (!AusCheckAlias(textA, a, aliasAa, sizeof aliasAa) || !AusCheckAlias(textA, b, aliasAb, sizeof aliasAb))
        return false;
    // A may hold the same text under both numbers, in which case the differing numbers do not
    // matter.
    if (_StrICmp(aliasAa, aliasAb) == 0) return true;
    const char *textB = AusCheckTagText(lld, elementB);
    char aliasBb[kAusCheckAliasSize], aliasBm[kAusCheckAliasSize], aliasAm[kAusCheckAliasSize];
    (void)AusCheckAlias(textB, b, aliasBb, sizeof aliasBb);
    // B may repeat its text b under another number m; the pair agrees if A's alias m is then A's
    // alias a. With A = "X", "Y" and B = "P", "P", a = 0 and b = 1 agree: m = 0 finds "P" in B and
    // "X" in A. The loop ends when B has no alias m. Unlike the comparison of A's own aliases,
    // these comparisons are case-sensitive.
    for (uint32_t m = 0; AusCheckAlias(textB, m, aliasBm, sizeof aliasBm); ++m) {
        if (std::strcmp(aliasBm, aliasBb) != 0) continue;
        if (AusCheckAlias(textA, m, aliasAm, sizeof aliasAm) && std::strcmp(aliasAm, aliasAa) == 0) return true;
    }
    return false;
}

// Returns a pointer into the map itself, so it must not be relied on once an entry has been
// deleted.
const MapEntry *AusCheckFirstEntry(const MapEntry *map, uint32_t count, const MapElement &element) {
    for (uint32_t i = 0; i < count; ++i)
        if (MapEntryMatches(map[i], element)) return &map[i];
    return nullptr;
}

// Takes the element's mapping and match value away.
void AusCheckUnset(EngineInstance *instance, MapEntry *map, uint32_t *count, uint8_t *standard,
                   const MapElement &element) {
    // Map, standard block and weighted block have to change together, because later rules read all
    // three. The count drops through the pointer, while 1 in the standard block and 255 in the
    // weighted block are what an unmatched element is left with.
    DeleteMapEntry(map, count, element);
    standard[RuleStandardIndex(element.objectCode, element.level, element.tag, 0)] = 1;
    EngineScoringSettings &scoring = instance->scoring;
    if (scoring.scoreWeightingCount != 0 && scoring.weightedMatchBlock != nullptr)
        scoring.weightedMatchBlock[RuleWeightedIndex(element.objectCode, element.level, element.tag)] = 255;
}

// A bordering match counts only as a pair. With neither element mapped there is nothing to check,
// a lone element is unset, and two mapped elements are both unset unless their aliases agree.
void AusBorderLocCheck(EngineInstance *instance, LLD *lld, MapEntry *map, uint32_t *mapCount, uint8_t *standard) {
    const MapEntry *locality = AusCheckFirstEntry(map, *mapCount, kAusCheckBorderLocality);
    const MapEntry *postcode = AusCheckFirstEntry(map, *mapCount, kAusCheckBorderPostcode);
    if (locality == nullptr && postcode == nullptr) return;
    const MapElement &l = kAusCheckBorderLocality, &c = kAusCheckBorderPostcode;
    if (locality != nullptr && postcode != nullptr) {
        // The alias numbers are copied out before AusCheckUnset can alter the map that the two
        // pointers refer to.
        const uint32_t la = locality->alias, ca = postcode->alias;
        // The synchronisation test is not symmetric: it looks for repeated texts in its second
        // element's list and needs both numbers in the first's. Either direction succeeding is
        // enough.
        if (AusBorderLocSynchronised(lld, c, ca, l, la) || AusBorderLocSynchronised(lld, l, la, c, ca)) return;
        ResultTrace(instance,
                    "\n[Bordering locality and postcode elements are not synchronised\n Unsetting match/mapping "
                    "information for elements (%u,%u,%u),(%u,%u,%u)]\n\n",
                    l.objectCode, l.level, l.tag, c.objectCode, c.level, c.tag);
        AusCheckUnset(instance, map, mapCount, standard, l);
        AusCheckUnset(instance, map, mapCount, standard, c);
    } else if (locality != nullptr) {
        ResultTrace(instance,
                    "\n[Bordering locality match without corresponding bordering postcode\n Unsetting match/mapping "
                    "information for element (%u,%u,%u)]\n\n",
                    l.objectCode, l.level, l.tag);
        AusCheckUnset(instance, map, mapCount, standard, l);
    } else {
        ResultTrace(instance,
                    "\n[Bordering postcode match without corresponding bordering locality\n Unsetting match/mapping "
                    "information for element (%u,%u,%u)]\n\n",
                    c.objectCode, c.level, c.tag);
        AusCheckUnset(instance, map, mapCount, standard, c);
    }
}

void AusCheckBuildingNumber(EngineInstance *instance, LLD *lld, MatchRecord *record, const uint8_t *standard,
                            const MapEntry *map, uint32_t mapCount) {
    // The ambiguity flag and the premise text are written to the record before any early return,
    // even when there is no best match yet. A later candidate reads the same two fields from the
    // best match to compare itself with it.
    record->ausCheck[0] = CheckPriority(&kAusRuleBuildingAmbiguity, standard, instance->scoring.weightedMatchBlock,
                                        'n', instance, lld, map, mapCount, nullptr, nullptr, nullptr, nullptr, 0) != 0
                              ? 1u
                              : 0u;
    (void)FindInData(lld, KT_OBJ_PREMISE, 0, 0, KT_VRH_SUBITEM_WHOLE, record->ausPremiseText,
                     sizeof record->ausPremiseText, 0);
    MatchRecord &best = instance->matches.best;
    const auto score = [](const MatchRecord &r, MatchCategory k) { return r.categories.blocks[k].score; };
    if (record->ausCheck[0] == 0 || best.ausCheck[0] == 0 || best.lld == nullptr) return;
    // Equal place, postcode and street scores are a cheap first filter before the objects' data is
    // compared.
    if (score(*record, kCategoryPlace) != score(best, kCategoryPlace) ||
        score(*record, kCategoryPostcode) != score(best, kCategoryPostcode) ||
        score(*record, kCategoryStreet) != score(best, kCategoryStreet))
        return;
    // The mask covers street, postcode and place but not the premise, so a different building
    // number does not end the comparison here.
    if (SameObjectData(lld, best.lld, kAusCheckSameObjects) == 0) return;
    // Both numbers must be present and differ beyond letter case: "12" against "14" goes on to the
    // ceiling, "12a" against "12A" does not.
    if (record->ausPremiseText[0] == '\0' || best.ausPremiseText[0] == '\0' ||
        _StrICmp(record->ausPremiseText, best.ausPremiseText) == 0)
        return;
    // The stored best match is changed in place as well, so an address accepted earlier can still
    // be limited by a later candidate.
    record->confidenceCeiling = kAusCheckCeiling;
    best.confidenceCeiling = kAusCheckCeiling;
    if ((gdwTracing & kAusCheckLogTraceBit) != 0)
        KTLogPrint("\nAmbiguous building number match found - confidence will be reduced\n\n");
}

}  // namespace

StatusCode AUSMatchChecks(EngineInstance *instance, LLD *lld, MatchRecord *record, uint8_t *standardBlock,
                          MapEntry *map, uint32_t *mapCount) {
    // Missing arguments count as nothing to check, not as an error. A null map is accepted only
    // with a count of 0.
    if (instance == nullptr || lld == nullptr || record == nullptr || standardBlock == nullptr || mapCount == nullptr ||
        (map == nullptr && *mapCount != 0))
        return KT_OK;
    const uint32_t stage = instance->search.stage;
    if (stage >= kAusCheckFirstBorderStage && stage <= kAusCheckLastBorderStage)
        AusBorderLocCheck(instance, lld, map, mapCount, standardBlock);
    // Runs after the bordering check on purpose of order: the ambiguity rule then sees the map,
    // count and match values as that check left them.
    if (instance->settings.certified != 0) AusCheckBuildingNumber(instance, lld, record, standardBlock, map, *mapCount);
    return KT_OK;
}

}  // namespace kt::engine
