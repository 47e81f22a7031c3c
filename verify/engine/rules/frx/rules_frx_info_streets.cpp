// Whether a French candidate lies on another street of the same commune
// than a match (FRXDifferentStreets), and the town-checked flag of a record
// (GetTownCheckedFlag).
#include <cstring>

#include "kt_string.h"
#include "verify/engine/engine_country_result_hooks.h"
#include "verify/engine/engine_lld_lookup.h"
#include "verify/engine/matching/engine_match.h"

namespace kt::engine {

namespace {

constexpr size_t kFrxStreetsTextSize = 96;

struct FrxStreetsText {
    char text[kFrxStreetsTextSize] = {};
};

FrxStreetsText FrxStreetsTag(const LLD *lld, uint32_t object, uint32_t level, uint32_t tag) {
    FrxStreetsText t;
    GetTagText(lld, object, level, tag, nullptr, t.text, sizeof t.text, 1);
    return t;
}

// The commune text: L21, or L22 when L21 is empty.
FrxStreetsText FrxStreetsCommune(const LLD *lld) {
    FrxStreetsText t = FrxStreetsTag(lld, 6, 1, 0);
    if (t.text[0] == '\0') t = FrxStreetsTag(lld, 6, 1, 1);
    return t;
}

bool FrxStreetsEqual(const FrxStreetsText &a, const FrxStreetsText &b) { return std::strcmp(a.text, b.text) == 0; }

// The span of a map's street mappings: from the earliest entry (token,
// then first character) to the latest (token, then last character).
struct FrxStreetsSpan {
    bool found = false;
    uint64_t startToken = 0, endToken = 0;
    int64_t start = 0, end = 0;
};

FrxStreetsSpan FrxStreetsSpanOf(const MapEntry *map, uint32_t count) {
    FrxStreetsSpan s;
    for (uint32_t i = 0; map != nullptr && i < count; ++i) {
        const MapEntry &e = map[i];
        if (e.objectCode != KT_OBJ_STREET) continue;
        if (!s.found || e.token < s.startToken || (e.token == s.startToken && e.first < s.start)) {
            s.startToken = e.token;
            s.start = e.first;
        }
        if (!s.found || e.token > s.endToken || (e.token == s.endToken && e.last > s.end)) {
            s.endToken = e.token;
            s.end = e.last;
        }
        s.found = true;
    }
    return s;
}

// (token a, position a) at or before (token b, position b).
bool FrxStreetsAtOrBefore(uint64_t tokenA, int64_t a, uint64_t tokenB, int64_t b) {
    return tokenA < tokenB || (tokenA == tokenB && a <= b);
}

}  // namespace

uint32_t FRXDifferentStreets(const MatchRecord *match, const MatchRecord *, const LLD *lld, const MapEntry *map,
                             uint32_t mapCount) {
    if (match == nullptr || match->lld == nullptr || lld == nullptr) return 0;
    const FrxStreetsText communeA = FrxStreetsCommune(match->lld), communeB = FrxStreetsCommune(lld);
    if (communeA.text[0] == '\0' || communeB.text[0] == '\0' || !FrxStreetsEqual(communeA, communeB)) return 0;
    const FrxStreetsText postcodeA = FrxStreetsTag(match->lld, 4, 0, 0);
    if (postcodeA.text[0] != '\0' && !FrxStreetsEqual(postcodeA, FrxStreetsTag(lld, 4, 0, 0))) return 0;
    if (!FrxStreetsEqual(FrxStreetsTag(match->lld, 6, 0, 0), FrxStreetsTag(lld, 6, 0, 0))) return 0;
    const uint64_t streetA = GetLevelPos(match->lld, KT_OBJ_STREET, 0), streetB = GetLevelPos(lld, KT_OBJ_STREET, 0);
    if (streetA == 0 || streetB == 0 || streetA == streetB) return 0;
    const FrxStreetsSpan a = FrxStreetsSpanOf(match->map, match->mapCount), b = FrxStreetsSpanOf(map, mapCount);
    if (!a.found || !b.found) return 0;
    const bool overlap = FrxStreetsAtOrBefore(a.startToken, a.start, b.endToken, b.end) &&
                         FrxStreetsAtOrBefore(b.startToken, b.start, a.endToken, a.end);
    return overlap ? 0u : 1u;
}

uint32_t GetTownCheckedFlag(const LLD *lld, uint32_t threshold) {
    if (lld == nullptr || ElementExists(lld, 0, KT_OBJ_PLACE, 1, 5, 0) == 0) return 0;
    char text[kFrxStreetsTextSize] = {};
    GetTagText(lld, KT_OBJ_PLACE, 1, 5, nullptr, text, sizeof text, 1);
    const char *n = std::strchr(text, 'N');
    if (n == nullptr) return 1;
    // The number stands two characters after the 'N' ("N 12"); an 'N' at
    // the end of the text, or with one character after it, has no number
    // and reads 0.
    const size_t rest = std::strlen(n);
    const int64_t value = rest > 2 ? KTStrVal(n + 2, nullptr) : 0;
    return value > int64_t{threshold} ? 1u : 0u;
}

}  // namespace kt::engine
