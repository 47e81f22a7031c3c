// The USA checks inside the candidate scoring: whether a range stands for
// the premise number, whether a sub-premise is expected below the
// candidate, the collection of plus-four retentions (search mode 5) and
// the three built-in USA rules.
#include "verify/engine/rules/usa/rules_usa_checks.h"

#include <cstring>

#include "kt_vrh_lld.h"
#include "verify/client/support/vrh_lld_range.h"
#include "verify/engine/engine_country_hooks.h"
#include "verify/engine/engine_lld_lookup.h"
#include "verify/engine/matching/engine_tag_merge.h"
#include "verify/engine/rules/rules_fixed_priority.h"

namespace kt::engine {

namespace {

constexpr uint32_t kUsaChecksRetentionMode = 5;

template <size_t N>
bool UsaChecksWholeText(const LLD *lld, uint32_t object, uint32_t level, uint32_t tag, char (&text)[N]) {
    // One byte more than the key holds tells a text that would be cut.
    char read[N + 1];
    text[0] = '\0';
    if (lld == nullptr || FindInData(lld, object, level, tag, KT_VRH_SUBITEM_WHOLE, read, sizeof read, 0) == 0)
        return false;
    const size_t length = std::strlen(read);
    if (length == 0 || length >= N) return false;
    std::memcpy(text, read, length + 1);
    return true;
}

// 1 when the candidate holds no sub-premise (range items included), holds
// a premise number of its own (range items not counted), is a leaf at its
// position and a sub-premise is found nearby.
StatusCode UsaChecksSubPremiseExpected(EngineInstance *instance, const LLD *lld, uint64_t position,
                                       uint32_t *expected) {
    *expected = 0;
    if (lld == nullptr || ElementExists(lld, 1, KT_OBJ_PREMISE, 1, 0, 0) != 0) return KT_OK;
    if (ElementExists(lld, 0, KT_OBJ_PREMISE, 0, 0, 0) == 0) return KT_OK;
    if (IsDTSLeaf(lld, position) == 0) return KT_OK;
    return UsaSubPremiseNearby(instance, position, expected);
}

}  // namespace

uint32_t USARangeHoldsPremise(const LLD *lld) {
    for (uint32_t i = 0; lld != nullptr && i < lld->wObjCount; ++i) {
        const LLDObject *object = lld->pptObj[i];
        if (object == nullptr || object->wObjectCode != KT_OBJ_RANGE) continue;
        const RangeObject *range = kt::vrh::RangeOfObject(object);
        if (range == nullptr) continue;
        for (const RangeItem *item = &range->tFirst; item != nullptr; item = item->ptNext) {
            if (item->wObjType == KT_OBJ_PREMISE && item->wLevelNum == 0 && CalcRangeTagNum(item) == 0) return 1;
        }
    }
    return 0;
}

bool UsaPremiseNumber(const LLD *lld, char (&text)[kUsaPremiseRoom]) {
    return UsaChecksWholeText(lld, KT_OBJ_PREMISE, 0, 0, text);
}

bool UsaPlusFour(const LLD *lld, char (&text)[kUsaPlusFourRoom]) {
    return UsaChecksWholeText(lld, KT_OBJ_POSTCODE, 1, 0, text);
}

StatusCode USAMatchChecks(EngineInstance *instance, LLD *lld, MatchRecord *record, uint8_t *standardBlock,
                          MapEntry *map, uint32_t *mapCount, uint64_t dataPosition) {
    record->USARangeHoldsPremise = USARangeHoldsPremise(lld);
    uint32_t expected = 0;
    StatusCode status = UsaChecksSubPremiseExpected(instance, lld, dataPosition, &expected);
    record->USASubPremiseExpected = expected;
    if (status == KT_OK && instance->settings.searchMode == kUsaChecksRetentionMode)
        status = UsaCollectPlusFour(instance, lld, dataPosition, record->USARangeHoldsPremise);
    if (status != KT_OK) return status;
    record->USAPremiseExact = EvaluateFixedRule(kUsaFixedPremiseExact, instance, lld, standardBlock, map, mapCount);
    record->USASubPremiseExact =
        EvaluateFixedRule(kUsaFixedSubPremiseExact, instance, lld, standardBlock, map, mapCount);
    record->USAOrganisationExact =
        EvaluateFixedRule(kUsaFixedOrganisationExact, instance, lld, standardBlock, map, mapCount);
    return KT_OK;
}

}  // namespace kt::engine
