// The street tie-break of certified Australian stage 4: each step match
// whose street did not fail tells what kind of street it was (exact, close,
// of another type, in another locality) and the first rival in another
// locality leaves its street and the input locality for the drill-down
// stage's locality loop.
#include <algorithm>
#include <cstring>
#include <optional>

#include "kt_string.h"
#include "kt_vrh_lld.h"
#include "verify/engine/engine_country_result_hooks.h"
#include "verify/engine/scoring/engine_priority.h"
#include "verify/engine/rules/aus/rules_aus_score_rules.h"

namespace kt::engine {

namespace {

// The most characters of the input text taken before the state.
constexpr size_t kAusTieInputLocality = 95;

// Evaluates the built-in rules of one step match, each at most once.
class AusTieRules {
public:
    AusTieRules(EngineInstance *instance, const uint8_t *standard, LLD *lld, const MapEntry *map, uint32_t count)
        : instance_(instance), standard_(standard), lld_(lld), map_(map), count_(count) {}
    bool Get(const PriorityRule &rule, std::optional<bool> &slot) {
        if (!slot.has_value())
            slot = CheckPriority(&rule, standard_, instance_->scoring.weightedMatchBlock, 'n', instance_, lld_, map_,
                                 count_, nullptr, nullptr, nullptr, nullptr, 0) != 0;
        return *slot;
    }

private:
    EngineInstance *instance_;
    const uint8_t *standard_;
    LLD *lld_;
    const MapEntry *map_;
    uint32_t count_;
};

void AusTieCopyData(const LLD *lld, uint32_t object, uint32_t level, uint32_t tag, uint32_t subItem, uint32_t flags,
                    char *out) {
    char text[kAusTieBreakTextSize];
    (void)FindInData(lld, object, level, tag, subItem, text, sizeof text, flags);
    KTStrTrim(out, text);
}

// The input text before the first mapping of the element (any instance):
// the head of its token or, when the mapping starts the token, the
// previous token; trimmed and cut to kAusTieInputLocality characters.
void AusTieInputBefore(const EngineInstance *instance, const MapEntry *map, uint32_t count, uint32_t object,
                       uint32_t level, uint32_t tag, char *out) {
    out[0] = '\0';
    const MapEntry *first = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        const MapEntry &e = map[i];
        if (e.objectCode != object || e.level != level || e.tag != tag) continue;
        if (first == nullptr || e.token < first->token || (e.token == first->token && e.first < first->first))
            first = &e;
    }
    const EngineTokenArray &tokens = instance->input.address;
    if (first == nullptr || tokens.records == nullptr || first->token >= tokens.count) return;
    char text[kAusTieInputLocality + 1];
    const char *source = tokens.records[first->token].text;
    const size_t length = strnlen(source, kEngineTextSize);
    if (first->first > 0 && static_cast<size_t>(first->first) <= length) {
        const size_t take = std::min<size_t>(static_cast<size_t>(first->first), kAusTieInputLocality);
        std::memcpy(text, source, take);
        text[take] = '\0';
    } else if (first->token > 0) {
        KTStrCpyMax(text, tokens.records[first->token - 1].text, sizeof text);
    } else {
        return;
    }
    KTStrTrim(out, text);
}

}  // namespace

StatusCode AUSTieBreakProcess(EngineInstance *instance, AUSTieBreakState *state, uint32_t streetCheck,
                              const uint8_t *standard, LLD *lld, const MapEntry *map, uint32_t mapCount) {
    if (instance == nullptr || state == nullptr || standard == nullptr || lld == nullptr ||
        (map == nullptr && mapCount != 0))
        return KT_OK;
    AusTieRules rules(instance, standard, lld, map, mapCount);
    std::optional<bool> r1, r2, r3, r4, r5, r6, r7;

    bool r1Failed = false;
    if (state->Locality[0] == '\0') {
        if (rules.Get(kAusRuleStreetInPlace, r1)) {
            if (rules.Get(kAusRuleLocalityMatched, r2) && rules.Get(kAusRuleStreetType, r3))
                AusTieCopyData(lld, KT_OBJ_PLACE, 1, 0, KT_VRH_SUBITEM_WHOLE, KT_VRH_FIND_IGNORE_MATCH,
                               state->Locality);
        } else {
            r1Failed = true;
        }
    }
    if (streetCheck != 0 && !r1Failed && rules.Get(kAusRuleStreetInPlace, r1)) {
        const bool localityMatched = rules.Get(kAusRuleLocalityMatched, r2);
        const bool typeExact = rules.Get(kAusRuleStreetType, r3);
        const bool state1 = rules.Get(kAusRuleState1Exact, r4);
        const bool stateExact = state1 || rules.Get(kAusRuleState2Exact, r5);
        const bool nameExact = rules.Get(kAusRuleStreetNameExact, r6);
        const bool nameMatched = nameExact || rules.Get(kAusRuleStreetNameMatched, r7);
        AusTieCopyData(lld, KT_OBJ_POSTCODE, 0, 0, KT_VRH_SUBITEM_WHOLE, 0, state->Postcode);

        if (nameExact && typeExact && localityMatched) {
            state->ExactStreetSeen = 1;
        } else if (!nameExact && nameMatched && typeExact && localityMatched) {
            state->CloseStreetSeen = 1;
        } else if (nameExact && localityMatched && !typeExact) {
            state->OtherTypeSeen = 1;
        } else if (nameExact && typeExact && !localityMatched && stateExact) {
            state->OtherLocalitySeen = 1;
            if (instance->settings.stagesUseDictionary == 0) {
                AusTieCopyData(lld, KT_OBJ_STREET, 0, 0, 0, 0, state->StreetName);
                AusTieCopyData(lld, KT_OBJ_STREET, 0, 0, 1, 0, state->StreetType);
                AusTieCopyData(lld, KT_OBJ_STREET, 0, 0, 2, 0, state->StreetThird);
                if (state->Locality[0] == '\0')
                    AusTieInputBefore(instance, map, mapCount, KT_OBJ_PLACE, 0, state1 ? 0u : 1u, state->Locality);
            }
        }
    }
    if (streetCheck != 0 && !r1Failed && state->OtherLocalitySeen != 0 &&
        (state->CloseStreetSeen != 0 || state->OtherTypeSeen != 0))
        state->RivalFound = 1;
    return KT_OK;
}

}  // namespace kt::engine
