// What the input line specification tells other steps: the USA line
// information (function code 11) and the layout exclusions of the objects
// the input lines carry (function code 14).
#include "kt_engine_countries.h"
#include "tokeniser/tok_internal.h"

namespace {

constexpr uint32_t kUsaNotFound = 0xff;
constexpr uint64_t kUsaOrganisationMask = uint64_t{1} << KT_OBJ_ORGANISATION;
constexpr uint64_t kUsaPlaceMask = uint64_t{1} << KT_OBJ_PLACE;
constexpr uint64_t kUsaPostcodeMask = uint64_t{1} << KT_OBJ_POSTCODE;
constexpr uint64_t kUsaStreetLikeMask =
    (uint64_t{1} << KT_OBJ_PREMISE) | (uint64_t{1} << KT_OBJ_STREET) | (uint64_t{1} << KT_OBJ_POBOX);

bool UsaHasElement(const InputSpecLine &line, uint32_t object, uint32_t level, uint32_t item) {
    const OLT key{object, level, item};
    return line.ptElements != nullptr && TOKFindElement(line.ptElements, line.dwElementCount, &key, nullptr) != 0;
}

// A place line of the fourth level: the place bit alone and the one
// element place, level index 3, item 0.
bool UsaIsFourthLevelPlaceLine(const InputSpecLine &line) {
    return line.qwObjectMask == kUsaPlaceMask && line.dwElementCount == 1 && line.ptElements != nullptr &&
           line.ptElements[0].wObjectCode == KT_OBJ_PLACE && line.ptElements[0].wLevel == 3 &&
           line.ptElements[0].wTag == 0;
}

// A street line: no postcode, and no place or none of the main place
// elements.
bool UsaIsStreetLine(const InputSpecLine &line) {
    if ((line.qwObjectMask & kUsaPostcodeMask) != 0) return false;
    if ((line.qwObjectMask & kUsaPlaceMask) == 0) return true;
    return !UsaHasElement(line, KT_OBJ_PLACE, 0, 0) && !UsaHasElement(line, KT_OBJ_PLACE, 0, 1) &&
           !UsaHasElement(line, KT_OBJ_PLACE, 1, 0) && !UsaHasElement(line, KT_OBJ_PLACE, 2, 0);
}

// The tokens around input line `line`: before, the last token of an earlier
// line, else the index before the line's first token (0xffffffff for token
// 0); after, the first token of a later line, else the index after the
// line's last token. Each stays 0xff when the walk finds nothing for it.
void UsaTokensAround(const TokenisedAddress &address, uint32_t line, uint32_t *before, uint32_t *after) {
    *before = kUsaNotFound;
    *after = kUsaNotFound;
    bool earlier = false;
    bool later = false;
    bool onLine = false;
    uint32_t firstOnLine = 0;
    uint32_t lastOnLine = 0;
    const uint32_t count = address.dwTokenCount < KT_TOK_MAX_TOKENS ? address.dwTokenCount : KT_TOK_MAX_TOKENS;
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t tokenLine = address.atTokens[k].dwInputLine;
        if (tokenLine < line) {
            *before = k;
            earlier = true;
        } else if (tokenLine > line) {
            if (!later) *after = k;
            later = true;
        } else {
            if (!onLine) firstOnLine = k;
            lastOnLine = k;
            onLine = true;
        }
    }
    if (!earlier && onLine) *before = firstOnLine - 1;  // 0xffffffff for token 0
    if (!later && onLine) *after = lastOnLine + 1;
}

}  // namespace

// The seven values of function code 11, from the resolved specification of
// EngineCountry 14 and the tokens of the last tokenising: 1 organisation
// line, 2 fourth-level place line, 3 street line, 4 postcode or place line
// (each 1 when such a line exists, else 0); 5 the token before the first
// street line, 6 the token after the last street line, 7 the token before
// the first postcode or place line (each 0xff when not found). Always 0.
StatusCode UsaSpecInfo(TokeniserInstance *ptInstance, uint32_t *pdw1, uint32_t *pdw2, uint32_t *pdw3,
                       uint32_t *pdw4, uint32_t *pdw5, uint32_t *pdw6, uint32_t *pdw7) {
    *pdw1 = *pdw2 = *pdw3 = *pdw4 = 0;
    *pdw5 = *pdw6 = *pdw7 = kUsaNotFound;
    const InputLineSpec &spec = ptInstance->atLineSpecs[KT_ENGINE_COUNTRY_USA];
    if (spec.ptLines == nullptr) return KT_OK;
    for (uint32_t n = 0; n < spec.dwLineCount; ++n) {
        const InputSpecLine &line = spec.ptLines[n];
        uint32_t before = kUsaNotFound;
        uint32_t after = kUsaNotFound;
        if (line.qwObjectMask == kUsaOrganisationMask) {
            *pdw1 = 1;
        } else if (UsaIsFourthLevelPlaceLine(line)) {
            *pdw2 = 1;
        } else if (UsaIsStreetLine(line)) {
            if ((line.qwObjectMask & kUsaStreetLikeMask) == 0) continue;
            UsaTokensAround(ptInstance->tAddress, n, &before, &after);
            *pdw3 = 1;
            if (*pdw5 == kUsaNotFound) *pdw5 = before;
            *pdw6 = after;
        } else {
            UsaTokensAround(ptInstance->tAddress, n, &before, &after);
            *pdw4 = 1;
            if (*pdw7 == kUsaNotFound) *pdw7 = before;
        }
    }
    return KT_OK;
}

// ORs the object masks of the generic specification's lines and lets the
// country data remove the elements of those objects' exclusion rules.
StatusCode TOKApplyExclusions(TokeniserInstance *ptInstance, CountryData *ptCountry, struct FormatSpec *ptLayout,
                              LLD *ptElements) {
    const InputLineSpec &spec = ptInstance->tGenericSpec;
    uint64_t mask = 0;
    for (uint32_t n = 0; spec.ptLines != nullptr && n < spec.dwLineCount; ++n) mask |= spec.ptLines[n].qwObjectMask;
    return KTCDF_ApplyExclusions(ptCountry, ptLayout, ptElements, mask);
}
