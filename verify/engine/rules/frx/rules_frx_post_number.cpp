// Numbers typed that the match leaves unused while it returns something
// else, so that the match is a guess:
// - a premise number typed before the street on the street's own line while
//   the match's premise is another number (the number of a staircase on the
//   line above taken for the premise: BATIMENT E ESCALIER 4, 7 BIS RUE DE
//   PROVENCE matched as 4 BIS);
// - a departement number typed on its own that the match's postcode does
//   not begin with (82 VALENCE answered in 26000 VALENCE).
#include <algorithm>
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

// Token bits and items of a component that names the departement alone:
// place only, each list empty or one item of level 0 and tag 0.
constexpr uint64_t kFrxNumberPlaceOnly = 0x40;
bool FrxNumberDepartementItems(uint32_t count, const OLT *items) {
    return count == 0 || (count == 1 && items[0].wLevel == 0 && items[0].wTag == 0);
}
bool FrxNumberDepartementToken(const EngineToken &token) {
    return (token.userBits | token.batchBits) == kFrxNumberPlaceOnly &&
           (token.batchCount != 0 || token.userCount != 0) &&
           FrxNumberDepartementItems(std::min(token.batchCount, kEngineTokenItems), token.batchItems) &&
           FrxNumberDepartementItems(std::min(token.userCount, kEngineTokenItems), token.userItems);
}

}  // namespace

bool FRXDepartementContradicted(const EngineInstance *instance, const MatchRecord &match) {
    if (instance == nullptr || match.lld == nullptr) return false;
    const EngineTokenArray &tokens = instance->input.address;
    if (tokens.records == nullptr) return false;
    char postcode[kFrxPostTextSize] = {};
    GetTagText(match.lld, KT_OBJ_POSTCODE, 0, 0, nullptr, postcode, sizeof postcode, 0);
    if (std::strlen(postcode) != 5) return false;
    for (uint32_t t = 0; t < tokens.count; ++t) {
        const EngineToken &token = tokens.records[t];
        if (!FrxNumberDepartementToken(token) || FrxNumberTokenTouched(match, t)) continue;
        // The departement's digits alone (one digit written with its 0).
        const char *p = token.text;
        while (FrxNumberIsBlank(*p)) ++p;
        size_t digits = 0;
        while (digits < 4 && FrxNumberIsDigit(p[digits])) ++digits;
        const char *rest = p + digits;
        while (FrxNumberIsBlank(*rest)) ++rest;
        if (digits == 0 || digits > 3 || *rest != '\0') continue;
        char departement[4] = {'0', '\0', '\0', '\0'};
        std::memcpy(departement + (digits == 1 ? 1 : 0), p, digits);
        if (std::strncmp(postcode, departement, std::strlen(departement)) != 0) return true;
    }
    return false;
}

void FRXMarkDepartementContradicted(const EngineInstance *instance, MatchRecord *match) {
    if (!FRXDepartementContradicted(instance, *match)) return;
    match->frx.unplacedText = 1;
    if (match->confidence > kFrxNumberGuessConfidence) match->confidence = kFrxNumberGuessConfidence;
}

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
