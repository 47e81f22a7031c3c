// Which tokens the search request sends and with which candidate elements:
// the ForceConversion rewrite, the postcode marks, the elements given by
// position to tokens the tokeniser found none for, and the elements taken
// away for postcodes, "no premise" tokens and retained premises.
#include <algorithm>
#include <cstring>

#include "kt_cdf_scoring.h"
#include "kt_engine_countries.h"
#include "kt_string.h"
#include "kt_tokeniser.h"
#include "verify/client/codecs/search_buffer_codec.h"
#include "verify/client/vrc_codes.h"
#include "verify/client/vrc_element_sets.h"
#include "verify/client/vrc_instance.h"
#include "verify/client/search/vrc_search_buffer_steps.h"
#include "verify/client/search/vrc_search_preprocess.h"
#include "verify/client/support/vrh_text_chars.h"

namespace kt::vrc {
namespace {

constexpr uint32_t kNoToken = 0xffffffffu;
constexpr size_t kTextMax = KT_TOK_TEXT_SIZE - 1;
// Token flags.
constexpr uint32_t kFlagNoPremise = 0x20;
constexpr uint32_t kFlagFrxPremiseKind1 = 0x1000;
constexpr uint32_t kFlagFrxPremiseKind2 = 0x2000;
// Set by the French premise split on the number (and suffix) it cut off.
constexpr uint32_t kFlagFrxPremiseNumber = 0x8;
// Parse flags bit 0: the postcode token closes the address.
constexpr uint32_t kParsePostcodeLast = 0x1;
constexpr uint32_t kParsePostcodeFlag = 0x2;

bool IsWordChar(char ch) { return kt::vrh::VrhIsLetterOrDigit(ch); }

// Where the source word matches the text at position at.
bool SourceMatchesAt(const char *text, size_t at, const char *source, size_t length) {
    if (KTStrNICmpAnsi(text + at, source, length) != 0) return false;
    if (IsWordChar(source[0]) && at != 0 && IsWordChar(text[at - 1])) return false;
    if (IsWordChar(source[length - 1]) && IsWordChar(text[at + length])) return false;
    return true;
}

bool Live(const Token &token) { return token.iConsumed == 0; }

bool HasElements(const Token &token) { return token.dwEngineCount != 0 || token.dwFixedCount != 0; }

void RemoveElements(Token &token, bool batch, const OLT *elements, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        if (batch)
            RemoveElement(token.atEngineElements, &token.dwEngineCount, &token.qwEngineMask, elements[i]);
        else
            RemoveElement(token.atFixedElements, &token.dwFixedCount, &token.qwFixedMask, elements[i]);
    }
}

void RemoveDontScoreElements(VRCInstance &instance, Token &token) {
    uint64_t count = 0;
    if (KTCDF_DontScoreCount(instance.ptCountryData, &count) != KT_OK) return;
    for (uint64_t i = 0; i < count; ++i) {
        OLT element{};
        if (KTCDF_GetDontScore(instance.ptCountryData, i, &element) != KT_OK) return;
        RemoveElement(token.atEngineElements, &token.dwEngineCount, &token.qwEngineMask, element);
    }
}

// The facts about the address that the per-token decisions read.
struct AddressShape {
    uint32_t live = 0;         // tokens not set aside
    uint32_t leading = 0;      // leading run of name-only or element-less tokens
    uint32_t lastLive = kNoToken;
    uint32_t firstLive = kNoToken;
    bool hasRange = false;     // premise retention made sub-tokens
    uint32_t rangeFirst = 0, rangeLast = 0;
};

AddressShape MeasureAddress(const VRCInstance &instance, const Token *tokens, uint32_t count) {
    AddressShape shape;
    bool leadingRun = true;
    for (uint32_t i = 0; i < count; ++i) {
        const Token &t = tokens[i];
        if (Live(t)) {
            ++shape.live;
            shape.lastLive = i;
            if (shape.firstLive == kNoToken) shape.firstLive = i;
        }
        const bool nameOrBare = t.qwFixedMask == kSearchNameObjectPattern || (t.qwEngineMask == 0 && t.qwFixedMask == 0);
        if (leadingRun && nameOrBare) {
            ++shape.leading;
        } else {
            leadingRun = false;
        }
    }
    const VerifySettings &settings = instance.tSettings;
    const PremiseRetentionState &retention = settings.tRetentionState;
    if (settings.bRetainPremises != 0 && retention.dwSubTokenCount != 0 && retention.pdwSubTokenKinds != nullptr &&
        retention.ptSubTokenElements != nullptr && retention.dwSubTokenCount <= retention.dwSubTokenCapacity) {
        shape.hasRange = true;
        shape.rangeFirst = retention.dwFirstToken;
        shape.rangeLast = retention.dwFirstToken + retention.dwSubTokenCount - 1;
    }
    return shape;
}

// Whether a text opens with a premise number and a word after it ("12
// HIGH STREET", "12A HIGH STREET"): the shape of a premise and street line,
// which no place name has.
bool OpensWithPremiseNumber(const char *text) {
    const auto digit = [](char ch) { return ch >= '0' && ch <= '9'; };
    const auto letter = [](char ch) { return kt::vrh::VrhIsLetterOrDigit(ch) && !(ch >= '0' && ch <= '9'); };
    size_t at = 0;
    while (text[at] == ' ') ++at;
    if (!digit(text[at])) return false;
    while (digit(text[at])) ++at;
    if (letter(text[at])) ++at;
    if (text[at] == '\0' || IsWordChar(text[at])) return false;
    while (text[at] != '\0' && !IsWordChar(text[at])) ++at;
    return letter(text[at]);
}

// Whether a text closes with a premise number after a word of letters
// ("KIRCHSTRASSE 28", "AM MARKT 12A"): the shape of a street and premise
// line where the number follows the street, which no place name has.
bool ClosesWithPremiseNumber(const char *text) {
    const auto digit = [](char ch) { return ch >= '0' && ch <= '9'; };
    const auto letter = [](char ch) { return kt::vrh::VrhIsLetterOrDigit(ch) && !(ch >= '0' && ch <= '9'); };
    size_t end = std::strlen(text);
    while (end > 0 && text[end - 1] == ' ') --end;
    if (end > 0 && letter(text[end - 1])) --end;
    size_t start = end;
    while (start > 0 && digit(text[start - 1])) --start;
    if (start == end || start == 0 || IsWordChar(text[start - 1])) return false;
    for (size_t at = 0; at < start; ++at)
        if (letter(text[at]) && (at == 0 || !IsWordChar(text[at - 1]))) return true;
    return false;
}

// Whether the country writes the premise number after the street name.
bool NumberFollowsStreet(uint32_t engineCountry) { return engineCountry == KT_ENGINE_COUNTRY_DEU; }

// Whether a text holds a digit: a place name never does.
bool HoldsDigit(const char *text) {
    for (const char *c = text; *c != '\0'; ++c)
        if (*c >= '0' && *c <= '9') return true;
    return false;
}

// Whether the last line of an address without a postcode may be its street
// line: the first line holds no digit, so it may be the town typed first
// ("BATH, FLAT 2, ROSE HOUSE, HIGH STREET"). The last line then gets the
// street's elements beside the place's and the search, which knows the
// data's places, tells the two orders apart.
bool LastMayBeStreet(const Token *tokens, const AddressShape &shape, const SearchParseResults &parse) {
    return parse.dwPostcodeToken >= KT_TOK_MAX_TOKENS && shape.live >= 2 && shape.firstLive != kNoToken &&
           !HoldsDigit(tokens[shape.firstLive].sNormalised);
}

// Whether the live token before token i is a premise number the French
// premise split cut off the same input line ("23 BIS" of "23 BIS RUE DES
// ROSES"): token i is then the rest of a premise and street line.
bool FollowsPremiseNumber(const Token *tokens, uint32_t i) {
    for (uint32_t k = i; k-- > 0;) {
        if (!Live(tokens[k])) continue;
        return (tokens[k].dwPreFlags & kFlagFrxPremiseNumber) != 0 && tokens[k].dwInputLine == tokens[i].dwInputLine;
    }
    return false;
}

// Elements by position for a token the tokeniser found none for.
void AddPositionalElements(VRCInstance &instance, Token &token, uint32_t index, uint32_t position,
                           const AddressShape &shape, const SearchParseResults &parse, bool lastMayBeStreet,
                           bool afterPremiseNumber) {
    const uint64_t held = token.qwEngineMask;
    token.qwEngineMask = 0;
    const bool frx = instance.dwEngineCountry == KT_ENGINE_COUNTRY_FRX;
    const bool secondToLast = shape.live >= 2 && position == shape.live - 2;
    // The last line is the place's, unless it opens with a premise number
    // (or, where the number follows the street, closes with one): then the
    // place came first ("BATH, 12 HIGH STREET", "55118 MAINZ, KIRCHSTRASSE
    // 28") and this line holds the premise and street, which a place-only
    // line could not match. A French line whose premise number and suffix
    // were cut off into a token of their own ("16000 ANGOULEME, 23 BIS RUE
    // DES ROSES") is such a line too.
    const bool lastIsStreetLine =
        position == shape.live - 1 && parse.dwPostcodeToken != index &&
        (OpensWithPremiseNumber(token.sNormalised) || (lastMayBeStreet && !frx) || (frx && afterPremiseNumber) ||
         (NumberFollowsStreet(instance.dwEngineCountry) && ClosesWithPremiseNumber(token.sNormalised)));
    const bool postcodeLast = shape.lastLive != kNoToken && parse.dwPostcodeToken == shape.lastLive;
    const bool firstOfTwo = shape.live == 2 && position == 0;
    const bool beforeLastPostcode = secondToLast && parse.dwFurtherCount != 0 && postcodeLast && !firstOfTwo;
    const bool isClosingPostcode =
        secondToLast && parse.dwPostcodeToken == index && (parse.dwParseFlags & kParsePostcodeLast) != 0;
    const bool streetLike =
        (shape.live == 1 || position != shape.live - 1 || lastIsStreetLine) && !beforeLastPostcode && !isClosingPostcode;
    if (streetLike) {
        AddEngineBitmaskToToken(&instance, &token, held & (kSearchBitPremise | kSearchBitStreet | kSearchBitPOBox),
                                kSearchAllBits, kSearchAllBits);
        if (frx || position < shape.leading + 2)
            AddEngineBitmaskToToken(&instance, &token, held & kSearchBitOrganisation, kSearchAllBits, kSearchAllBits);
    }
    AddEngineBitmaskToToken(&instance, &token, held & kSearchBitPlace, kSearchAllBits, kSearchAllBits);
    if (frx) {
        RemoveDontScoreElements(instance, token);
        if ((token.dwPreFlags & kFlagFrxPremiseKind1) != 0)
            AddEngineBitmaskToToken(&instance, &token, held & kSearchBitPremise, 0x4, 0x2);
        if ((token.dwPreFlags & kFlagFrxPremiseKind2) != 0)
            AddEngineBitmaskToToken(&instance, &token, held & kSearchBitPremise, 0x4, 0x4);
    }
}

// Takes the elements of the retained premise's split fields away from a
// token that is not the sub-token they were made for.
void RemoveRetainedElements(const VRCInstance &instance, Token &token, uint32_t position,
                            const AddressShape &shape) {
    const PremiseRetentionState &retention = instance.tSettings.tRetentionState;
    const bool inside = position >= shape.rangeFirst && position <= shape.rangeLast;
    if (inside && retention.pdwSubTokenKinds[position - shape.rangeFirst] != 1) return;
    const bool batch = token.qwEngineMask != 0;
    for (uint32_t k = 0; k < retention.dwSubTokenCount; ++k)
        if (retention.pdwSubTokenKinds[k] == 0) RemoveElements(token, batch, &retention.ptSubTokenElements[k], 1);
}

}  // namespace

void ForceConvertText(const VerifySettings &settings, char *psText) {
    if (settings.dwForceConversionCount == 0 || settings.ppsForceConversion == nullptr) return;
    char source[KT_TOK_TEXT_SIZE];
    KTStrCpyMax(source, psText, sizeof source);
    size_t out = 0, at = 0;
    while (source[at] != '\0') {
        for (uint32_t p = 0; p < settings.dwForceConversionCount && source[at] != '\0'; ++p) {
            const char *from = settings.ppsForceConversion[p];
            if (from == nullptr) continue;
            const size_t fromLength = std::strlen(from);
            if (fromLength == 0 || !SourceMatchesAt(source, at, from, fromLength)) continue;
            const char *to = from + fromLength + 1;
            const size_t toLength = std::strlen(to);
            // The rest of the text still follows the target.
            const size_t rest = std::strlen(source + at + fromLength);
            if (out + toLength + rest > kTextMax) continue;
            std::memcpy(psText + out, to, toLength);
            out += toLength;
            at += fromLength;
        }
        if (source[at] == '\0') break;
        if (source[at] != '"' && out < kTextMax) psText[out++] = source[at];
        ++at;
    }
    psText[out] = '\0';
}

void SelectSearchTokens(VRCInstance &instance, const SearchParseResults &parse) {
    VrcSearchState &search = instance.tSearch;
    const VerifySettings &settings = instance.tSettings;
    Token *tokens = search.ptTokens;
    const uint32_t count = tokens != nullptr ? std::min(search.dwTokenCount, KT_TOK_MAX_TOKENS) : 0;
    const AddressShape shape = MeasureAddress(instance, tokens, count);
    const bool lastMayBeStreet = tokens != nullptr && LastMayBeStreet(tokens, shape, parse);
    const bool updateOnly = settings.dwCleaningAction == KT_VRC_CLEAN_UPDATE;
    uint32_t position = shape.live;
    for (uint32_t i = count; i-- > 0;) {
        Token &token = tokens[i];
        token.dwSendFlag = 0;
        if (!Live(token)) continue;
        --position;
        ForceConvertText(settings, token.sNormalised);
        const bool postcodeToken = parse.dwPostcodeToken == i;
        token.dwPostcodeState = postcodeToken ? (parse.dwPostcodeSplit != 0 ? 1 : 2) : 0;
        token.dwPostcodeFlag = postcodeToken && (parse.dwParseFlags & kParsePostcodeFlag) != 0 ? 1 : 0;
        if (HasElements(token) && !postcodeToken && token.qwEngineMask != kSearchBitPostcode &&
            token.qwFixedMask != kSearchBitPostcode) {
            if ((token.qwEngineMask & kSearchBitPostcode) != 0)
                RemoveElements(token, true, settings.ptPostcodeElems, settings.dwPostcodeElemCount);
            else if ((token.qwFixedMask & kSearchBitPostcode) != 0)
                RemoveElements(token, false, settings.ptPostcodeElems, settings.dwPostcodeElemCount);
        }
        if (!HasElements(token)) AddPositionalElements(instance, token, i, position, shape, parse, lastMayBeStreet,
                                                       FollowsPremiseNumber(tokens, i));
        if ((token.dwPreFlags & kFlagNoPremise) != 0 && (token.qwEngineMask & kSearchBitPremise) != 0)
            FilterElementArray(token.atEngineElements, &token.dwEngineCount, &token.qwEngineMask,
                               kSearchAllBits & ~kSearchBitPremise, kSearchAllBits, kSearchAllBits);
        if (shape.hasRange) RemoveRetainedElements(instance, token, position, shape);
        const bool send = !updateOnly || (postcodeToken && ((token.qwEngineMask | token.qwFixedMask) &
                                                            kSearchBitPostcode) != 0);
        token.dwSendFlag = send ? 1 : 0;
    }
}

}  // namespace kt::vrc
