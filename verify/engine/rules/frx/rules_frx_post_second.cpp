// The second street of a French match: a street named in the input beside
// the match's own street (a lieu-dit). Each street-like input token, with
// the match's mapped words blanked out, is searched in the dictionary; the
// streets found inside the match's departement (and near its postcode or
// commune) are scored as second-street candidates, and the best one joins
// the match as its lieu-dit L42.
#include <cstring>

#include "kt_string.h"
#include "kt_verify_client.h"
#include "kt_vrh_lld.h"
#include "verify/engine/engine_country_driver_hooks.h"
#include "verify/engine/stages/engine_dictionary.h"
#include "verify/engine/engine_input_helpers.h"
#include "verify/engine/engine_lld_lookup.h"
#include "verify/engine/reply/engine_partial_match.h"
#include "verify/engine/matching/engine_scan_state.h"
#include "verify/engine/engine_store.h"
#include "verify/engine/engine_trace.h"
#include "verify/engine/rules/frx/rules_frx_post.h"
#include "verify/engine/rules/frx/rules_frx_text.h"

namespace kt::engine {

namespace {

constexpr uint32_t kFrxSecondTrace = KT_VRC_TRACE_TOKENISE | KT_VRC_TRACE_TEXT;
constexpr uint64_t kFrxSecondPostcodeOnly = 0x10;
constexpr uint64_t kFrxSecondStreetBit = 0x8;
constexpr uint64_t kFrxSecondTermFlags = 0x2000;
constexpr size_t kFrxSecondLookupSize = 64;
constexpr char kFrxSecondAliasMark = 5;
constexpr char kFrxSecondAlternativeMark = 11;
constexpr int kFrxSecondDiacriticsStyle = '!';
constexpr uint32_t kFrxSecondNoToken = 0xffffffffu;

struct FrxSecondRange {
    uint64_t start = 0;
    uint64_t end = 0;
};

bool FrxSecondOverlap(uint64_t aStart, uint64_t aEnd, uint64_t bStart, uint64_t bEnd) {
    return aStart < bEnd && bStart < aEnd;
}

bool FrxSecondIsAlnum(unsigned char c) {
    return (gabyAsciiAttr[gachAsciiCodePage[c]] & (KT_ATTR_LETTER | KT_ATTR_DIGIT)) != 0;
}

// The token's feedback array; null when none was made for it.
DictionaryFeedback *FrxSecondFeedback(EngineInstance *instance, uint32_t token) {
    DictionaryState &state = instance->dictionary;
    return state.feedback != nullptr && token < state.feedbackCount ? &state.feedback[token] : nullptr;
}

void FrxSecondClearFeedback(EngineInstance *instance, uint32_t token) {
    if (DictionaryFeedback *feedback = FrxSecondFeedback(instance, token)) {
        feedback->count = 0;
        feedback->sorted = 0;
        feedback->streetInPlace = 0;
    }
}

// Street terms were found for the token: a street entry of its feedback
// lay inside an exactly matched place (the street search's mark).
bool FrxSecondTermsFound(EngineInstance *instance, uint32_t token) {
    const DictionaryFeedback *feedback = FrxSecondFeedback(instance, token);
    return feedback != nullptr && feedback->streetInPlace != 0;
}

// While the token's text is searched, its place entries confirm its streets.
void FrxSecondMarkSearching(EngineInstance *instance, uint32_t token, uint32_t searching) {
    if (DictionaryFeedback *feedback = FrxSecondFeedback(instance, token)) feedback->placeCheck = searching;
}

void FrxSecondSortFeedback(EngineInstance *instance, uint32_t token) {
    DictionaryFeedback *feedback = FrxSecondFeedback(instance, token);
    if (feedback == nullptr || feedback->sorted != 0 || feedback->count == 0 || feedback->entries == nullptr) return;
    SortFeedbackArray(feedback->entries, feedback->count - 1);
    feedback->sorted = 1;
}

// One dictionary search of text for token with a filter of one element;
// its matches are gathered as the token's feedback only.
StatusCode FrxSecondLookup(EngineInstance *instance, uint32_t token, const char *text, const OLT &element,
                           uint64_t flags) {
    DictionaryState &state = instance->dictionary;
    if (state.mainIndex == nullptr) return KT_OK;
    const uint8_t filter[] = {1, static_cast<uint8_t>(element.wObjectCode), static_cast<uint8_t>(element.wLevel),
                              static_cast<uint8_t>(element.wTag), 0};
    char termText[kEngineTextSize];
    KTStrCpyMax(termText, text, sizeof termText);
    MVSTerm term{};
    term.pszText = termText;
    term.pbyFilter = filter;
    term.qwFlags = flags;
    const uint64_t *deadline = nullptr;
    InitMorvaneTimeout(instance, &deadline);
    const uint32_t savedMode = state.resultMode;
    state.resultMode = kDictionaryResultNone;
    state.searchToken = token;
    const StatusCode status = SearchMVS(instance, state.mainIndex, &term, 1, 0, deadline);
    state.resultMode = savedMode;
    return status;
}

// The street search of one cleaned token text; nothing for "RUE" alone,
// a preposition alone or a text without a word of letters.
StatusCode FrxSecondSearchText(EngineInstance *instance, uint32_t token, const char *text) {
    if (_StrICmp(text, "RUE") == 0 || FRXIsPrepositionOnly(instance, text) != 0) return KT_OK;
    uint32_t longWords = 0, longClass = 0, lengthClass = 0;
    if (ParseSearchString(instance, text, &longWords, &longClass, &lengthClass, nullptr) == 0) return KT_OK;
    return FrxSecondLookup(instance, token, text, OLT{KT_OBJ_STREET, 0, 0}, kFrxSecondTermFlags);
}

// The token's text with the words that match mapped blanked out, reduced
// to letters, digits and single blanks without accents; the number of
// letters left.
uint32_t FrxSecondTokenText(const EngineInstance *instance, const MatchRecord &match, uint32_t tokenIndex,
                            char *out, size_t size) {
    const EngineToken &token = instance->input.address.records[tokenIndex];
    char text[kEngineTextSize];
    KTStrCpyMax(text, token.text, sizeof text);
    const int32_t length = static_cast<int32_t>(std::strlen(text));
    for (uint32_t i = 0; match.map != nullptr && i < match.mapCount; ++i) {
        const MapEntry &e = match.map[i];
        if (e.token != tokenIndex || e.first < 0 || e.first >= length || e.last < e.first) continue;
        int32_t start = e.first;
        int32_t end = e.last < length ? e.last : length - 1;
        while (start > 0 && text[start - 1] != ' ') --start;
        while (end + 1 < length && text[end + 1] != ' ') ++end;
        std::memset(text + start, ' ', static_cast<size_t>(end - start + 1));
    }
    char kept[kEngineTextSize];
    size_t used = 0;
    bool blank = false;
    for (int32_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (FrxSecondIsAlnum(c)) {
            if (blank && used != 0) kept[used++] = ' ';
            kept[used++] = static_cast<char>(c);
            blank = false;
        } else {
            blank = true;
        }
    }
    kept[used] = '\0';
    KTRemoveDiacriticsEx(0, kFrxSecondDiacriticsStyle, out, size, kept, used);
    uint32_t letters = 0;
    for (const char *p = out; *p != '\0'; ++p)
        if ((gabyAsciiAttr[gachAsciiCodePage[static_cast<unsigned char>(*p)]] & KT_ATTR_LETTER) != 0) ++letters;
    return letters;
}

// Scores every feedback entry of token inside the scope, once for each
// entry of the scope token that overlaps it.
StatusCode FrxSecondScoreToken(EngineInstance *instance, MapEntry *map, uint32_t token, uint32_t scopeToken,
                               const FrxSecondRange &scope) {
    const DictionaryFeedback *own = FrxSecondFeedback(instance, token);
    const DictionaryFeedback *area = FrxSecondFeedback(instance, scopeToken);
    if (own == nullptr || area == nullptr || own->entries == nullptr || area->entries == nullptr) return KT_OK;
    for (uint64_t i = 0; i < own->count; ++i) {
        const DictionaryFeedbackEntry street = own->entries[i];
        if (!FrxSecondOverlap(street.start, street.end, scope.start, scope.end)) continue;
        for (uint64_t k = 0; k < area->count; ++k) {
            const DictionaryFeedbackEntry &place = area->entries[k];
            if (!FrxSecondOverlap(street.start, street.end, place.start, place.end)) continue;
            uint32_t acceptable = 0, alreadyScored = 0;
            const StatusCode status = FRXScoreSecondStreet(instance, map, street.start, &acceptable, &alreadyScored);
            if (status != KT_OK) return status;
        }
    }
    return KT_OK;
}

// The lowest token mapped to a commune-level place element, else the token count.
uint32_t FrxSecondLimitToken(const EngineInstance *instance, const MatchRecord &match) {
    uint32_t limit = instance->input.address.count;
    for (uint32_t i = 0; match.map != nullptr && i < match.mapCount; ++i) {
        const MapEntry &e = match.map[i];
        if (e.objectCode == KT_OBJ_PLACE && e.level == 1 && e.token < limit) limit = e.token;
    }
    return limit;
}

// The data range of the match's departement and the token whose feedback
// names its postcode or commune. *scopeToken kFrxSecondNoToken: no scope.
StatusCode FrxSecondScope(EngineInstance *instance, const MatchRecord &match, FrxSecondRange *scope,
                          uint32_t *scopeToken) {
    *scopeToken = kFrxSecondNoToken;
    const EngineTokenArray &tokens = instance->input.address;
    const char *postcode = nullptr;
    GetTagText(match.lld, KT_OBJ_POSTCODE, 0, 0, &postcode, nullptr, 0, 1);
    const bool singlePostcode = postcode != nullptr && std::strchr(postcode, kFrxSecondAliasMark) == nullptr;
    uint32_t found = kFrxSecondNoToken;
    if (singlePostcode) {
        for (uint32_t t = 0; t < tokens.count && found == kFrxSecondNoToken; ++t)
            if (tokens.records[t].batchBits == kFrxSecondPostcodeOnly) found = t;
    }
    scope->start = GetLevelPos(match.lld, KT_OBJ_PLACE, 0);
    uint32_t objectCode = 0;
    StatusCode status = GetNextPos(instance->sources.store, scope->start, &scope->end, &objectCode);
    if (status != KT_OK) return status;
    if (singlePostcode && found != kFrxSecondNoToken) {
        *scopeToken = found;
        return KT_OK;
    }
    if (tokens.count == 0) return KT_OK;
    const OLT element = singlePostcode ? OLT{KT_OBJ_POSTCODE, 0, 0} : OLT{KT_OBJ_PLACE, 1, 0};
    const char *text = nullptr;
    GetTagText(match.lld, element.wObjectCode, element.wLevel, element.wTag, &text, nullptr, 0, 1);
    if (text == nullptr) GetTagText(match.lld, KT_OBJ_PLACE, 0, 0, &text, nullptr, 0, 1);
    char lookup[kFrxSecondLookupSize];
    KTStrCpyDelim(lookup, text != nullptr ? text : "", sizeof lookup, kFrxSecondAlternativeMark);
    const uint32_t last = tokens.count - 1;
    FrxSecondClearFeedback(instance, last);
    status = FrxSecondLookup(instance, last, lookup, element, 0);
    if (status != KT_OK) return status;
    FrxSecondSortFeedback(instance, last);
    *scopeToken = last;
    return KT_OK;
}

bool FrxSecondPostcodeOnly(const EngineToken &token) {
    return token.batchBits == kFrxSecondPostcodeOnly || token.userBits == kFrxSecondPostcodeOnly;
}

// Searches the street-like tokens before the commune for streets and
// scores those inside the scope; the best lands in the instance's best match.
StatusCode FrxSecondSeek(EngineInstance *instance, const MatchRecord &match, MapEntry *map) {
    FrxSecondRange scope;
    uint32_t scopeToken = kFrxSecondNoToken;
    StatusCode status = FrxSecondScope(instance, match, &scope, &scopeToken);
    if (status != KT_OK || scopeToken == kFrxSecondNoToken) return status;
    instance->scan.secondStreets.count = 0;
    const uint32_t limit = FrxSecondLimitToken(instance, match);
    EngineTokenArray &tokens = instance->input.address;
    for (uint32_t t = 0; t < limit && t < tokens.count && instance->search.terminated == 0; ++t) {
        const EngineToken &token = tokens.records[t];
        if (FrxSecondPostcodeOnly(token)) break;
        if (((token.batchBits | token.userBits) & kFrxSecondStreetBit) == 0) continue;
        char text[kEngineTextSize];
        if (FrxSecondTokenText(instance, match, t, text, sizeof text) <= 1) continue;
        if (std::strcmp(text, token.searchText) != 0 && !FrxSecondTermsFound(instance, t)) {
            FrxSecondClearFeedback(instance, t);
            FrxSecondMarkSearching(instance, t, 1);
            status = FrxSecondSearchText(instance, t, text);
        }
        char lastWord[kEngineTextSize];
        if (status == KT_OK && instance->search.terminated == 0 && !FrxSecondTermsFound(instance, t) &&
            StoreLastWord(instance, text, lastWord, sizeof lastWord, false) && std::strlen(lastWord) > 2) {
            FrxSecondMarkSearching(instance, t, 1);
            status = FrxSecondSearchText(instance, t, lastWord);
        }
        FrxSecondMarkSearching(instance, t, 0);
        if (status != KT_OK) return status;
        FrxSecondSortFeedback(instance, t);
        status = FrxSecondScoreToken(instance, map, t, scopeToken, scope);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

}  // namespace

StatusCode FRXAddSecondStreet(EngineInstance *instance, MatchRecord *match, uint64_t firstStreetPosition,
                              const MatchRecord &second) {
    const uint64_t position = GetLevelPos(second.lld, KT_OBJ_STREET, 0);
    const char *street = nullptr;
    GetTagText(second.lld, KT_OBJ_STREET, 0, 0, &street, nullptr, 0, 1);
    if (position == firstStreetPosition) {
        EngineTrace(instance, kFrxSecondTrace, "Second street is same as first, so discarding\n\n");
        return KT_OK;
    }
    EngineTrace(instance, kFrxSecondTrace, "Adding second street: <%s>\n\n", street != nullptr ? street : "");
    if (match->lld == nullptr) return KT_OK;
    StatusCode status = AddItemToDataPosEx(match->lld, 0, KT_OBJ_PLACE, 3, 1, street, 0, 0, position);
    const char *streetSecond = nullptr;
    GetTagText(second.lld, KT_OBJ_STREET, 0, 1, &streetSecond, nullptr, 0, 1);
    if (status == KT_OK && streetSecond != nullptr && streetSecond[0] != '\0')
        status = AddItemToData(match->lld, 0, KT_OBJ_PLACE, 3, 2, streetSecond);
    const char *postcode = nullptr;
    GetTagText(second.lld, KT_OBJ_POSTCODE, 0, 0, &postcode, nullptr, 0, 1);
    if (status == KT_OK && postcode != nullptr && postcode[0] != '\0')
        status = AddItemToData(match->lld, 0, KT_OBJ_POSTCODE, 0, 0, postcode);
    if (status != KT_OK) return status;
    if (second.ambiguous != 0 || second.frx.ambiguous != 0) match->frx.ambiguous = 1;
    const uint32_t room = instance->settings.maxMapEntries;
    for (uint32_t i = 0; second.map != nullptr && i < second.mapCount; ++i) {
        MapEntry entry = second.map[i];
        if (entry.objectCode != KT_OBJ_STREET || entry.level != 0 || entry.tag != 0) continue;
        if (match->mapCount >= room) {
            EngineTrace(instance, kFrxSecondTrace, "Map full: second street entry of token %u dropped\n", entry.token);
            continue;
        }
        entry.objectCode = KT_OBJ_PLACE;
        entry.level = 3;
        entry.tag = 1;
        if (match->map == nullptr) {
            status = StoreMap(instance, match, 1, &entry, 0);
            if (status != KT_OK) return status;
        } else {
            match->map[match->mapCount++] = entry;
        }
    }
    return KT_OK;
}

StatusCode FRXSearchSecondStreet(EngineInstance *instance, MatchRecord *match, MapEntry *map) {
    EngineTrace(instance, kFrxSecondTrace, "\n--- Searching for second street\n\n");
    SearchState &search = instance->search;
    MatchRecord &best = instance->matches.best;
    search.frxSecondStreet = 1;
    // The best match's records move to the saved copy: the search collects
    // its candidates in the blank best match.
    MatchRecord saved = best;
    BlankMatch(&best);
    MatchRecord *first = match == &best ? &saved : match;
    MatchRecord &firstStreet = instance->scan.frxFirstStreet;
    ResetMatch(&firstStreet);
    firstStreet = *first;
    const uint64_t firstPosition = GetLevelPos(first->lld, KT_OBJ_STREET, 0);
    StatusCode status = FrxSecondSeek(instance, *first, map);
    if (status == KT_OK && best.score != 0) status = FRXAddSecondStreet(instance, first, firstPosition, best);
    // The first-street record only shares the match's records.
    BlankMatch(&firstStreet);
    ResetMatch(&best);
    if (status == KT_OK) {
        best = saved;
    } else {
        ResetMatch(&saved);
    }
    search.frxSecondStreet = 0;
    return status;
}

}  // namespace kt::engine
