// A premise number typed before the street on the street's own line that
// the match leaves unused while its premise is another number (the number
// of a staircase on the line above taken for the premise: BATIMENT E
// ESCALIER 4, 7 BIS RUE DE PROVENCE matched as 4 BIS): the premise typed
// with the street is not the one returned, so the match is a guess.
#include <cstring>

#include "kt_string.h"
#include "verify/engine/engine_lld_lookup.h"
#include "verify/engine/rules/frx/rules_frx_post.h"

namespace kt::engine {

namespace {

constexpr uint32_t kFrxNumberGuessConfidence = 5;

bool FrxNumberIsDigit(char c) { return c >= '0' && c <= '9'; }
bool FrxNumberIsBlank(char c) { return c == ' ' || c == '\t'; }

bool FrxNumberTokenTouched(const MatchRecord &match, uint32_t token) {
    for (uint32_t k = 0; k < match.mapCount; ++k)
        if (match.map[k].token == token) return true;
    return false;
}

}  // namespace

bool FRXStreetNumberLeftUnused(const EngineInstance *instance, const MatchRecord &match) {
    if (instance == nullptr || match.map == nullptr || match.lld == nullptr) return false;
    const EngineTokenArray &tokens = instance->input.address;
    if (tokens.records == nullptr) return false;
    uint32_t street = UINT32_MAX;
    for (uint32_t k = 0; k < match.mapCount && street == UINT32_MAX; ++k)
        if (match.map[k].objectCode == KT_OBJ_STREET && match.map[k].level == 0 && match.map[k].token < tokens.count)
            street = match.map[k].token;
    if (street == UINT32_MAX) return false;
    char premise[kFrxPostTextSize] = {};
    GetTagText(match.lld, KT_OBJ_PREMISE, 0, 0, nullptr, premise, sizeof premise, 0);
    const uint32_t line = tokens.records[street].inputLine;
    // The street's token and the unmapped tokens just before it on its line.
    for (uint32_t t = street + 1; t-- > 0;) {
        const EngineToken &token = tokens.records[t];
        if (token.inputLine != line) break;
        if (t != street && FrxNumberTokenTouched(match, t)) break;
        const char *p = token.text;
        while (FrxNumberIsBlank(*p)) ++p;
        if (!FrxNumberIsDigit(*p)) continue;
        size_t digits = 0;
        while (digits < kEngineTextSize && FrxNumberIsDigit(p[digits])) ++digits;
        const int32_t at = static_cast<int32_t>(p - token.text);
        bool covered = false;
        for (uint32_t k = 0; k < match.mapCount && !covered; ++k)
            covered = match.map[k].token == t && match.map[k].first <= at && at <= match.map[k].last;
        if (covered) return false;
        return std::strlen(premise) != digits || std::strncmp(premise, p, digits) != 0;
    }
    return false;
}

void FRXMarkStreetNumberUnused(const EngineInstance *instance, MatchRecord *match) {
    if (!FRXStreetNumberLeftUnused(instance, *match)) return;
    match->frx.unplacedText = 1;
    if (match->confidence > kFrxNumberGuessConfidence) match->confidence = kFrxNumberGuessConfidence;
}

}  // namespace kt::engine
