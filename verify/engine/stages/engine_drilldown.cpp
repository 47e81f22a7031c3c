#include "verify/engine/stages/engine_drilldown.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "kt_engine_log.h"
#include "kt_memory.h"
#include "kt_string.h"
#include "kt_verify_client.h"
#include "kt_vrh_text.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_country_stage_hooks.h"
#include "verify/engine/engine_input_helpers.h"
#include "verify/engine/engine_input_words.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/stages/engine_stage_seams.h"
#include "verify/engine/scoring/engine_tree_score.h"
#include "verify/engine/engine_trace.h"

namespace kt::engine {

namespace {

constexpr uint32_t kDrillVersion = 5;
constexpr uint32_t kDrillProgressId = 2852;
constexpr size_t kDrillTextSize = 256;
constexpr uint64_t kDrillPlaceBit = 0x40;
constexpr uint64_t kDrillPostcodeBit = 0x10;
constexpr uint64_t kDrillStreetBit = 0x8;
constexpr uint64_t kDrillPoBoxBit = 0x20;
constexpr uint64_t kDrillAllObjects = ~uint64_t{0};



bool DrillStopped(const EngineInstance *instance) { return instance->search.terminated != 0; }

bool DrillIsSgp(uint32_t country) { return country == kCountrySgp || country == kCountrySgf; }
bool DrillWholeStepText(uint32_t country) {
    return country == kCountryEsp || country == kCountryFra || country == kCountryFrp;
}

// Copies from into to (size bytes), cut to fit.
void DrillCopy(char *to, size_t size, const char *from) {
    if (size == 0) return;
    const size_t n = from != nullptr ? std::min(std::strlen(from), size - 1) : 0;
    if (n > 0) std::memcpy(to, from, n);
    to[n] = '\0';
}

void DrillTrim(char *text) {
    size_t start = 0;
    while (text[start] == ' ') ++start;
    size_t end = std::strlen(text);
    while (end > start && text[end - 1] == ' ') --end;
    std::memmove(text, text + start, end - start);
    text[end - start] = '\0';
}

bool DrillAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool DrillDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool DrillAlpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// The next word of a text to search or step with: *position moves on, 0
// when no word is left. The word goes to out (at most 255 characters);
// where it begins in text to *start when asked.
bool DrillNextWord(const EngineInstance *instance, const char *text, const char **position, bool *firstState,
                   bool join, char *out, const char **start = nullptr) {
    const char *p = *position;
    if (p == nullptr) return false;
    const char *const begin = p;
    while (*p != '\0') {
        if (p == text) SkipCareOf(instance, text, &p);
        while (*p != '\0' && !DrillAlnum(*p)) ++p;
        if (*p == '\0') break;
        if (DrillDigit(*p)) {
            while (DrillAlnum(*p)) ++p;
            *firstState = false;
            continue;
        }
        const char *const wordStart = p;
        size_t n = 0;
        while (DrillAlnum(*p)) {
            if (n + 1 < kDrillTextSize) out[n++] = *p;
            ++p;
        }
        out[n] = '\0';
        const bool atEnd = *p == '\0';
        const char *next = atEnd ? nullptr : p + 1;
        if (!join && n < 2 && next != nullptr) {
            const size_t room = kDrillTextSize - 1 - n;
            std::strncat(out, p, room);
            n = std::strlen(out);
            next = nullptr;
        }
        *position = next;
        if (n < 2 && (p != begin || (!join && DrillDigit(text[0])))) {
            if (next == nullptr) return false;
            p = next;
            continue;
        }
        const bool textFollows = next != nullptr && *next != '\0';
        if (start != nullptr) *start = wordStart;
        if (textFollows) {
            *firstState = false;
            return true;
        }
        if (*firstState) return false;
        const bool descriptor = IsResourceWord(instance->settings.streetDescSearch.count,
                                               instance->settings.streetDescSearch.words, out);
        const bool filter = IsResourceWord(instance->words.serverFilters.count, instance->words.serverFilters.words,
                                           out);
        return !descriptor && !filter;
    }
    *position = nullptr;
    return false;
}

}  // namespace

// ---- The index -----------------------------------------------------------

StatusCode OpenSieveAPI(EngineInstance *instance, void *dataSetRecord) {
    DrillDownState &state = instance->drill;
    CloseSieveAPI(instance);
    SviOpenRequest open{};
    open.qwSize = sizeof open;
    open.dwVersion = kDrillVersion;
    open.dwFunction = KT_SVI_OPEN;
    open.ppReader = &state.handle;
    open.pszDataDirectory = instance->dataDirectory;
    open.pszBaseName = instance->indexBaseName;
    open.pvUnused = dataSetRecord;
    open.dwKept = 0;
    open.pvStore = instance->sources.store;
    const StatusCode status = KTSVIAccess(&open);
    if (status != KT_OK) {
        state.handle = nullptr;
        return status;
    }
    state.directReference = (open.qwCapabilities & kDrillDirectCapability) != 0 ? 1u : 0u;
    return KT_OK;
}

void CloseSieveAPI(EngineInstance *instance) {
    DrillDownState &state = instance->drill;
    DestroyTypeSearch(&state.search);
    if (state.handle == nullptr) return;
    SviCloseRequest close{};
    close.qwSize = sizeof close;
    close.dwVersion = kDrillVersion;
    close.dwFunction = KT_SVI_CLOSE;
    close.ptReader = state.handle;
    KTSVIAccess(&close);
    state.handle = nullptr;
    state.directReference = 0;
}

void ReleaseDrillDownState(EngineInstance *instance) {
    DestroyTypeSearch(&instance->drill.search);
    DestroyTypeSearch(&instance->drill.zip.results);
    instance->drill.zip = {};
    instance->drill.scoredCount = 0;
}

void DestroyTypeSearch(DrillSearchState *state) {
    if (state->owned != 0 && state->results != nullptr) {
        for (uint64_t r = 0; r < state->count; ++r) {
            SieveResult &result = state->results[r];
            for (uint32_t i = 0; result.ptRefs != nullptr && i < result.dwRefCount; ++i) {
                KTFreeFixed(result.ptRefs[i].pszText);
            }
            KTFreeFixed(result.ptRefs);
            KTFreeFixed(result.ptLinks);
        }
        KTFreeFixed(state->results);
    }
    *state = {};
}

StatusCode Sieve_SearchCore(DrillSearchState *state, SieveReader *handle, const char *text, uint32_t country) {
    DestroyTypeSearch(state);
    if (handle == nullptr || text == nullptr) return KT_OK;
    SviSearchRequest search{};
    search.qwSize = sizeof search;
    search.dwVersion = kDrillVersion;
    search.dwFunction = KT_SVI_SEARCH;
    search.ptReader = handle;
    search.dwRestart = 1;
    search.pszText = text;
    search.dwMaxResults = DrillIsSgp(country) ? 300u : 50u;
    const StatusCode status = KTSVIAccess(&search);
    if (status != KT_OK) return status;
    // The reader never gives more than it was asked for; a count beyond
    // that is not trusted.
    if (search.ptResults == nullptr || search.qwCount > search.dwMaxResults) return KT_OK;
    state->results = search.ptResults;
    state->count = search.qwCount;
    state->total = search.qwTotal;
    return KT_OK;
}

// ---- Stepping ------------------------------------------------------------

void DrillTrailingNumber(char *text, uint32_t country) {
    size_t length = std::strlen(text);
    if (country == kCountryEsp) {
        size_t start = length;
        while (start > 0 && text[start - 1] != ' ') --start;
        const char *word = text + start;
        bool letters = false, digits = false;
        for (const char *c = word; *c != '\0'; ++c) {
            letters = letters || DrillAlpha(*c);
            digits = digits || DrillDigit(*c);
        }
        const char *next = nullptr;
        int32_t value = 0;
        char letter = 0;
        int single = 0;
        if (letters && digits && NumAlpha(word, &next, &value, &letter, &single) != 0) {
            length = start;
            while (length > 0 && !DrillAlnum(text[length - 1])) --length;
            text[length] = '\0';
        }
    }
    size_t p = length;
    bool metDigit = false;
    while (p > 0) {
        const char c = text[p - 1];
        if (c == ' ' || DrillAlpha(c)) break;
        metDigit = metDigit || DrillDigit(c);
        --p;
    }
    if (metDigit && p > 0 && text[p - 1] == ' ') {
        text[p - 1] = '\0';
        DrillTrim(text);
    }
}

namespace {

// A letter or digit in the kernel's character attributes, as the drill-down
// reader tells words apart.
bool DrillWordChar(char c) {
    return (gabyAsciiAttr[gachAsciiCodePage[static_cast<unsigned char>(c)]] & (KT_ATTR_LETTER | KT_ATTR_DIGIT)) != 0;
}

// Whether dropping the first consumed characters of text cut a word in two
// (a letter or digit on both sides of the cut).
bool DrillCutIntoWord(const char *text, uint64_t consumed) {
    if (text == nullptr || consumed == 0 || consumed >= std::strlen(text)) return false;
    return DrillWordChar(text[consumed - 1]) && DrillWordChar(text[consumed]);
}

// Whether text is one word: letters and digits only. Word-by-word retries
// of such a text each cut into it.
bool DrillOneWord(const char *text) {
    if (text == nullptr || text[0] == '\0') return false;
    for (const char *c = text; *c != '\0'; ++c) {
        if (!DrillWordChar(*c)) return false;
    }
    return true;
}

}  // namespace

StatusCode DrillStep(EngineInstance *instance, int64_t index, const char *text, uint32_t maximum, uint64_t kind,
                     int32_t objectCode, const char *key, uint64_t *total) {
    *total = 0;
    DrillDownState &state = instance->drill;
    if (state.handle == nullptr) return KT_OK;
    SviStepRequest step{};
    step.qwSize = sizeof step;
    step.dwVersion = kDrillVersion;
    step.dwFunction = KT_SVI_STEP;
    step.ptReader = state.handle;
    step.dwRestart = 1;
    step.iIndex = index;
    step.pszText = text;
    step.dwMaxResults = maximum;
    // A one-word text asks for no retries: each would cut into the word, and
    // what such a retry finds counts as nothing found (below).
    step.qwStepFlags = DrillOneWord(text) ? kind & ~uint64_t{KT_SVI_STEP_WORD_BY_WORD} : kind;
    StatusCode status = KTSVIAccess(&step);
    if (status != KT_OK) return status;
    // Word-by-word mode drops leading words until something is found, but
    // the reader's retry also moves through the inside of a word: the tail
    // of a misspelt word ("..RDA" -> "DA") then finds the streets that begin
    // with it. Such a step found nothing the text names; it counts as
    // nothing found, so the caller goes on to shorten the word instead.
    // The request's text has moved on to the text that found the results
    // (the consumed count is only given back with results to show).
    if ((step.qwStepFlags & KT_SVI_STEP_WORDS_DROPPED) != 0 && step.pszText != nullptr && step.pszText >= text &&
        DrillCutIntoWord(text, static_cast<uint64_t>(step.pszText - text)))
        return KT_OK;
    *total = step.qwTotal;
    if (step.qwTotal > kDrillStepMaximum || step.qwCount > kDrillStepMaximum || step.ptStepResults == nullptr) {
        return KT_OK;
    }
    for (uint64_t i = 0; i < step.qwCount && status == KT_OK && !DrillStopped(instance); ++i) {
        const SieveStepResult &result = step.ptStepResults[i];
        if (instance->settings.country == kCountryAus) {
            uint32_t acceptable = 0;
            status = AusAcceptableSieveMatch(instance, result.qwDataPosition, 0, key, text,
                                             static_cast<uint32_t>(objectCode), &acceptable);
            if (status != KT_OK || acceptable == 0) continue;
        }
        EngineTrace(instance, ~0u, "%d: %s > %s\n", static_cast<int>(result.qwDataPosition & 0x7fffffffu), key,
                   result.szKey);
        status = ScorePointsInTree(instance, result.qwDataPosition, objectCode, kObjectMaskStreetLike, 0, 0);
    }
    return status;
}

namespace {

// Steps with one word, shortening it while nothing is found.
StatusCode DrillStepWithWord(EngineInstance *instance, int64_t index, const char *word, uint64_t kind,
                             int32_t objectCode, const char *key, uint64_t *total) {
    char text[kDrillTextSize];
    DrillCopy(text, sizeof text, word);
    DrillProgress(instance, "Stepping with %s (%s)", text, key);
    StatusCode status =
        DrillStep(instance, index, text, kDrillStepMaximum, kind | KT_SVI_STEP_WORD_BY_WORD, objectCode, key, total);
    const uint32_t country = instance->settings.country;
    if (status != KT_OK || *total != 0 || DrillWholeStepText(country)) return status;
    const uint32_t letters =
        (country == kCountryAus || country == kCountryGbr || country == kCountryUsa || country == kCountryFrx) ? 5u
                                                                                                               : 3u;
    uint32_t countdown = letters;
    for (size_t i = 0; text[i] != '\0'; ++i) {
        if (text[i] == ' ') {
            countdown = letters;
            continue;
        }
        if (DrillAlpha(text[i]) && DrillAlpha(text[i + 1]) && --countdown == 0) {
            text[i + 1] = '\0';
            DrillProgress(instance, "Stepping with %s (%s)", text, key);
            return DrillStep(instance, index, text, kDrillStepMaximum, kind | KT_SVI_STEP_WORD_BY_WORD, objectCode,
                             key, total);
        }
    }
    return status;
}

// Steps into result index with the texts of the tokens from first down to last.
StatusCode DrillStepInto(EngineInstance *instance, int64_t index, const SieveResult &result, uint32_t first,
                         uint32_t firstLength, int32_t objectCode, uint32_t last) {
    const EngineTokenArray &tokens = instance->input.address;
    const uint32_t country = instance->settings.country;
    StatusCode status = KT_OK;
    bool streetLike = false;
    for (uint32_t k = first + 1; k-- > last && status == KT_OK && k < tokens.count;) {
        const EngineToken &token = tokens.records[k];
        const uint64_t pattern = token.objectBits;
        if ((pattern & kObjectMaskStreetLike) == 0) continue;
        streetLike = true;
        uint64_t kind = KT_SVI_KIND_STREET;
        if ((pattern & kDrillStreetBit) == 0) {
            if ((pattern & kDrillPoBoxBit) != 0) {
                if ((result.qwFlags & KT_SVI_RESULT_NO_POBOX) != 0) continue;
                kind = KT_SVI_KIND_POBOX;
            } else {
                if ((result.qwFlags & KT_SVI_RESULT_NO_ORG) != 0) continue;
                kind = KT_SVI_KIND_ORG;
            }
        }
        const uint32_t length = k == first ? firstLength : 256u;
        char text[kDrillTextSize];
        std::snprintf(text, std::min<size_t>(sizeof text, length == 0 ? 1 : length), "%s", token.text);
        DrillTrim(text);
        if ((pattern & kDrillPoBoxBit) == 0 && country != kCountryUsa) DrillTrailingNumber(text, country);
        const bool onlyPoBox = pattern == kDrillPoBoxBit;
        uint64_t total = 0;
        bool stepped = false;
        if (text[0] != '\0' && (kind != KT_SVI_KIND_STREET || (result.qwFlags & kDrillNoStreetLink) == 0)) {
            const bool join = !DrillDigit(text[0]);
            char previous[32] = {};
            char word[kDrillTextSize];
            DrillCopy(word, sizeof word, text);
            const char *position = text;
            bool firstState = true;
            while (status == KT_OK && !DrillStopped(instance) && !DrillWholeStepText(country) && !onlyPoBox) {
                if (KTStrNICmpAnsi(word, previous, sizeof previous - 1) != 0) {
                    status = DrillStepWithWord(instance, index, word, kind, objectCode, result.szKey, &total);
                    stepped = true;
                    DrillCopy(previous, sizeof previous, word);
                }
                if (!DrillNextWord(instance, text, &position, &firstState, join, word)) break;
            }
        }
        if (status != KT_OK || DrillStopped(instance) || onlyPoBox || (stepped && total != 0)) continue;
        if (country == kCountryEsp) {
            const char *position = text;
            bool firstState = false;
            char word[kDrillTextSize];
            if (DrillNextWord(instance, text, &position, &firstState, false, word) && position != nullptr) {
                DrillProgress(instance, "Stepping with %s (%s)", position, result.szKey);
                status = DrillStep(instance, index, position, kDrillStepMaximum, kind, objectCode, result.szKey,
                                   &total);
            }
        }
        if (status == KT_OK && total == 0 && !DrillStopped(instance)) {
            DrillProgress(instance, "Stepping with nothing (%s)", result.szKey);
            status = DrillStep(instance, index, "", 10, kind, objectCode, result.szKey, &total);
        }
    }
    // A postcode typed without any line that may name its street ("560123",
    // "#12-34, 560123"): the streets below the postcode are its candidates.
    if (!streetLike && objectCode == 4 && status == KT_OK && !DrillStopped(instance) &&
        (result.qwFlags & kDrillNoStreetLink) == 0) {
        uint64_t total = 0;
        DrillProgress(instance, "Stepping with nothing (%s)", result.szKey);
        status = DrillStep(instance, index, "", 10, KT_SVI_KIND_STREET, objectCode, result.szKey, &total);
    }
    return status;
}

}  // namespace

StatusCode DrillStepResults(EngineInstance *instance, const DrillSearchState *search, uint32_t first,
                            uint32_t firstLength, int32_t objectCode, uint64_t *added, uint32_t last) {
    const uint64_t before = instance->steps.count;
    instance->steps.cursor = instance->steps.count;
    const uint32_t country = instance->settings.country;
    const bool intensity = instance->input.poBoxFormatMask != 0;
    const bool capability = instance->drill.directReference != 0;
    StatusCode status = KT_OK;
    for (uint64_t r = 0; r < search->count && status == KT_OK && !DrillStopped(instance); ++r) {
        const SieveResult &result = search->results[r];
        const bool noStreet = (result.qwFlags & kDrillNoStreetLink) != 0;
        bool direct = false;
        if ((intensity && capability) || (!intensity && noStreet)) {
            direct = true;
            const int32_t d = intensity && capability ? 1 : 0;
            for (uint32_t i = 0; result.ptRefs != nullptr && i < result.dwRefCount && status == KT_OK; ++i) {
                const uint64_t position = result.ptRefs[i].qwDataPosition;
                if (country == kCountryAus) {
                    uint32_t acceptable = 0;
                    status = AusAcceptableSieveMatch(instance, position, static_cast<uint32_t>(result.qwFlags),
                                                     result.szKey, "", static_cast<uint32_t>(objectCode), &acceptable);
                    if (status != KT_OK || acceptable == 0) continue;
                }
                status = ScorePointsInTree(instance, position, objectCode, kDrillAllObjects, 1, d);
            }
        }
        if (status != KT_OK) break;
        if (!noStreet || (country != kCountryAus && !direct)) {
            status = DrillStepInto(instance, static_cast<int64_t>(r), result, first, firstLength, objectCode, last);
        }
    }
    *added = instance->steps.count - before;
    return status;
}

// ---- The "SV" stage --------------------------------------------------------

namespace {

struct DrillPass {
    bool found = false;
    bool stop = false;
};

// Prepares a token text for a key search: cut to 255 characters and,
// unless it is a postcode, without trailing digits and trimmed.
void DrillPrepare(const char *from, uint64_t pattern, char *to) {
    DrillCopy(to, kDrillTextSize, from);
    if ((pattern & kDrillPostcodeBit) != 0) return;
    size_t n = std::strlen(to);
    while (n > 0 && DrillDigit(to[n - 1])) --n;
    to[n] = '\0';
    DrillTrim(to);
}

// Whether a result of the postcode pass makes the place pass needless: the
// search timed out, or the best match matched a premise or PO box, or is
// sure enough (confidence 9, or lower without the doubtful information
// bits) and none of its match flags 0x1, 0x2 is set.
bool DrillPostcodeResultStands(const EngineInstance *instance) {
    const MatchRecord &best = instance->matches.best;
    if (instance->search.timedOut != 0 || (best.matchedObjects & 0x21) != 0) return true;
    if (best.score == 0) return false;
    const bool sure = best.confidence == 9 || (best.genericInfo & 0x60100000u) == 0;
    return sure && (best.matchFlags & 0x3) == 0;
}

StatusCode DrillSearchText(EngineInstance *instance, const char *text) {
    DrillProgress(instance, "Sieve searching with %s", text);
    return Sieve_SearchCore(&instance->drill.search, instance->drill.handle, text, instance->settings.country);
}

// Whether a word that begins with a letter stands in text before end.
bool DrillLetterWordBefore(const char *text, const char *end) {
    for (const char *p = text; p < end && *p != '\0'; ++p) {
        if (DrillAlpha(*p) && (p == text || !DrillAlnum(p[-1]))) return true;
    }
    return false;
}

// Whether no token from the first up to last may name a street, an
// organisation or a PO box: stepping with them finds nothing.
bool DrillNoStreetUpTo(const EngineTokenArray &tokens, uint32_t last) {
    for (uint32_t k = 0; k <= last && k < tokens.count; ++k)
        if ((tokens.records[k].objectBits & kObjectMaskStreetLike) != 0) return false;
    return true;
}

// Searches token t's text, then each next word of it, for objects of
// objectCode. With afterStreet only a word that has a word of letters
// before it in the token is searched: the token holds the street before
// the place.
StatusCode DrillOneToken(EngineInstance *instance, uint32_t t, uint32_t objectCode, MapEntry *map, uint32_t *mapCount,
                         DrillPass *pass, bool afterStreet = false) {
    if (DrillStopped(instance)) return KT_OK;
    EngineToken &token = instance->input.address.records[t];
    const uint64_t pattern = token.objectBits;
    if ((pattern & (uint64_t{1} << objectCode)) == 0) return KT_OK;
    instance->steps.cursor = instance->steps.count;
    if (objectCode == 4 && token.userBits != kDrillPostcodeBit) {
        const bool gbr = instance->settings.country == kCountryGbr;
        if (gbr ? (token.lineMark != 0 && token.lineMark != 2) : token.lineMark != 1) return KT_OK;
    }
    char text[kDrillTextSize];
    DrillPrepare(token.thirdText, pattern, text);
    if (text[0] == '\0') return KT_OK;
    const AUSTieBreakState &tie = instance->search.ausTieBreak;
    const bool aus = instance->settings.country == kCountryAus;
    char searchText[kDrillTextSize];
    DrillCopy(searchText, sizeof searchText, text);
    const char *position = text;
    const char *wordStart = text;
    bool firstState = true;
    StatusCode status = KT_OK;
    while (true) {
        if (afterStreet && !DrillLetterWordBefore(text, wordStart)) {
            // No street before this text: not searched; a token that may be
            // a postcode has no next word to search either.
            if ((pattern & kDrillPostcodeBit) != 0 ||
                !DrillNextWord(instance, text, &position, &firstState, false, searchText, &wordStart))
                break;
            continue;
        }
        status = DrillSearchText(instance, searchText);
        if (status != KT_OK) return status;
        if (instance->drill.search.count == 0 && position == text && _StrICmp(token.text, token.thirdText) != 0) {
            char component[kDrillTextSize];
            DrillPrepare(token.text, pattern, component);
            if (component[0] != '\0') {
                status = DrillSearchText(instance, component);
                if (status != KT_OK) return status;
            }
        }
        const DrillSearchState &search = instance->drill.search;
        if (search.count > 0) {
            pass->found = true;
            for (uint64_t r = 0; r < search.count; ++r) EngineTrace(instance, ~0u, " > %s\n", search.results[r].szKey);
            // Where the text found begins: the first occurrence of its words,
            // or, after a street, the word searched itself.
            const char *at = afterStreet ? wordStart : std::strstr(text, searchText);
            const size_t offset = at != nullptr ? static_cast<size_t>(at - text) : 0;
            uint32_t first = 0, length = 256;
            if (offset > 3) {
                first = t;
                length = static_cast<uint32_t>(offset + 1);
            } else if (t == 0) {
                first = 0;
                length = offset >= 4 ? static_cast<uint32_t>(offset + 1) : 256u;
            } else {
                first = t - 1;
            }
            uint64_t added = 0;
            status = DrillStepResults(instance, &search, first, length, static_cast<int32_t>(objectCode), &added);
            if (status != KT_OK) return status;
            const uint32_t tokenCount = instance->input.address.count;
            if (added == 0 && t + 1 < tokenCount && DrillNoStreetUpTo(instance->input.address, first)) {
                // The place or postcode line came first ("55118 MAINZ,
                // KIRCHSTRASSE 28"): no line before it could name the
                // street, so the lines after it are stepped with.
                status = DrillStepResults(instance, &search, tokenCount - 1, 256, static_cast<int32_t>(objectCode),
                                          &added, t + 1);
                if (status != KT_OK) return status;
            }
            if (added == 0) {
                pass->found = false;
            } else {
                int32_t stepValue = 0;
                status = ProcessStepMatches(instance, static_cast<int32_t>(objectCode), map, mapCount, &stepValue);
                if (status != KT_OK) return status;
            }
            if (instance->matches.best.confidence != 9) pass->found = false;
        }
        const bool secondChance = aus && tie.OneNearMiss != 0;
        if (DrillStopped(instance) || pass->stop || (pass->found && !secondChance) ||
            (pattern & kDrillPostcodeBit) != 0) {
            break;
        }
        if (!DrillNextWord(instance, text, &position, &firstState, false, searchText, &wordStart)) break;
    }
    return status;
}

// Whether the index holds the whole prepared text of token t as a key with
// streets below it: the data holds a place (a town or locality) of that
// name, not only streets whose word it is. The key search's results stay
// in the instance's search state.
StatusCode DrillWholeTextIsPlace(EngineInstance *instance, uint32_t t, bool *isPlace) {
    *isPlace = false;
    const EngineToken &token = instance->input.address.records[t];
    char text[kDrillTextSize];
    DrillPrepare(token.thirdText, token.objectBits, text);
    if (text[0] == '\0') return KT_OK;
    const StatusCode status = DrillSearchText(instance, text);
    if (status != KT_OK) return status;
    const DrillSearchState &search = instance->drill.search;
    for (uint64_t r = 0; r < search.count && !*isPlace; ++r) {
        const SieveResult &result = search.results[r];
        *isPlace = _StrICmp(result.szKey, text) == 0 && (result.qwFlags & KT_SVI_RESULT_NO_STREET) == 0;
    }
    return KT_OK;
}

// Whether a text holds a digit: a place name never does.
bool DrillHoldsDigit(const char *text) {
    for (const char *c = text; *c != '\0'; ++c)
        if (DrillDigit(*c)) return true;
    return false;
}

// The town typed first, without a postcode ("BATH, FLAT 2, ROSE HOUSE, HIGH
// STREET"): when the first token, which holds no digit, is a place the data
// holds by its whole text and the last token, which may be a street, is
// not, the first token is searched as the place and the later tokens,
// from the last back, are stepped with. Runs before the place pass, whose
// later tokens would otherwise find places inside street names (a town
// STREET in "4 KING EDWARD STREET"). When a match under the typed town
// names its street and town as the stage asks to stop at, that pass is
// not run: a town found inside the street line, the typed town left
// unused, would win on the order of the lines alone.
StatusCode DrillTownFirst(EngineInstance *instance, MapEntry *map, uint32_t *mapCount, DrillPass *pass) {
    const EngineTokenArray &tokens = instance->input.address;
    const uint32_t count = tokens.count;
    if (count < 2 || DrillStopped(instance)) return KT_OK;
    for (uint32_t t = 0; t < count; ++t)
        if (tokens.records[t].lineMark != 0 || (tokens.records[t].objectBits & kDrillPostcodeBit) != 0) return KT_OK;
    const EngineToken &first = tokens.records[0];
    const EngineToken &last = tokens.records[count - 1];
    if ((first.objectBits & kDrillPlaceBit) == 0 || (last.objectBits & kDrillStreetBit) == 0 ||
        DrillHoldsDigit(first.thirdText))
        return KT_OK;
    bool lastIsPlace = false;
    StatusCode status = DrillWholeTextIsPlace(instance, count - 1, &lastIsPlace);
    if (status != KT_OK || lastIsPlace) return status;
    bool firstIsPlace = false;
    status = DrillWholeTextIsPlace(instance, 0, &firstIsPlace);
    if (status != KT_OK || !firstIsPlace) return status;
    const DrillSearchState &search = instance->drill.search;
    const uint32_t latchBefore = instance->search.stopAtLatch;
    pass->found = true;
    for (uint64_t r = 0; r < search.count; ++r) EngineTrace(instance, ~0u, " > %s\n", search.results[r].szKey);
    uint64_t added = 0;
    status = DrillStepResults(instance, &search, count - 1, 256, 6, &added, 1);
    if (status != KT_OK) return status;
    if (added == 0) {
        pass->found = false;
    } else {
        int32_t stepValue = 0;
        status = ProcessStepMatches(instance, 6, map, mapCount, &stepValue);
        if (status != KT_OK) return status;
    }
    if (instance->matches.best.confidence != 9) pass->found = false;
    if (latchBefore == 0 && instance->search.stopAtLatch != 0) pass->stop = true;
    return KT_OK;
}

// The premise-and-street line when a flat or floor line, one holding a
// number, is typed before it ("FLAT 8, 10 NORTH KING LANE, GLASGOW"): the
// first token that may be a street and begins with a number, when it is
// not the first token, a line before it holds a number and a later token
// may name the place; 0 when there is none. The place pass passes it over as it
// does the first token: its words name no town, and a place found among
// them (NORTH, CHAPEL) would make every street of that place a candidate
// to scan for the flat. Lines before the street line stay searched, and
// with a building name but no flat before it (BIRCH COURT, 24 ALBET RISE)
// the street line does too: there a place found in it (RISE) gives the
// first candidate, which keeps a later, merely possible match from ending
// the stage before the dictionary stage corrects a misspelt street.
uint32_t DrillLaterStreetLine(const EngineTokenArray &tokens) {
    const uint32_t count = tokens.count;
    bool numberBefore = false;
    for (uint32_t t = 0; t + 1 < count; ++t) {
        const EngineToken &token = tokens.records[t];
        const bool streetLine = (token.objectBits & kDrillStreetBit) != 0 && DrillDigit(token.thirdText[0]);
        if (!streetLine) {
            numberBefore = numberBefore || DrillHoldsDigit(token.thirdText);
            continue;
        }
        if (t == 0 || !numberBefore) return 0;
        for (uint32_t later = t + 1; later < count; ++later) {
            if ((tokens.records[later].objectBits & kDrillPlaceBit) != 0) return t;
        }
        return 0;
    }
    return 0;
}

}  // namespace

StatusCode SieveSearch(EngineInstance *instance, MapEntry *map, uint32_t *mapCount) {
    DrillDownState &state = instance->drill;
    state.scoredCount = 0;
    const EngineTokenArray &tokens = instance->input.address;
    if (tokens.records == nullptr || tokens.count == 0) return KT_OK;
    const uint32_t count = tokens.count;
    const uint32_t country = instance->settings.country;
    const bool sgp = DrillIsSgp(country);
    const bool placeFirst = (tokens.records[0].userBits & kDrillPlaceBit) != 0;
    // The first token (the premise and street line) is passed over while a
    // later token may name the place: a place word inside a street name
    // ("NEWPORT ROAD") is not the town; so is the street line when lines
    // before it hold the flat or building (DrillLaterStreetLine). With no
    // such token the address is on one line (its postcode perhaps split
    // off) and only the first token
    // can name the place: it is searched from its second word of letters
    // on, and a place found there leaves the words before it to step with
    // as the street, whether that street has a descriptor to cut at or is
    // one word (12 BROADWAY BATH).
    bool laterPlace = false;
    for (uint32_t t = 1; t < count && !laterPlace; ++t)
        laterPlace = (tokens.records[t].objectBits & kDrillPlaceBit) != 0;
    const bool oneLine = !placeFirst && !sgp && !laterPlace;
    const uint32_t skipFirst = placeFirst || sgp || oneLine ? 0u : 1u;
    const uint32_t streetLine = skipFirst != 0 ? DrillLaterStreetLine(tokens) : 0u;
    StatusCode status = KT_OK;
    DrillPass postcode;
    // Australia's second chance keeps the pass going past a result.
    const auto secondChance = [&]() { return country == kCountryAus && instance->search.ausTieBreak.OneNearMiss != 0; };
    const auto postcodePass = [&]() {
        for (uint32_t t = count;
             t-- > 0 && status == KT_OK && !DrillStopped(instance) && (!postcode.found || secondChance());) {
            status = DrillOneToken(instance, t, 4, map, mapCount, &postcode);
        }
    };
    bool postcodeStands = false;
    if (instance->settings.prioritisePostcode != 0) {
        postcodePass();
        if (status != KT_OK) return status;
        if (postcode.found) {
            postcodeStands = DrillPostcodeResultStands(instance);
        }
    }
    DrillPass place;
    if (!placeFirst && !sgp && !postcodeStands) {
        status = DrillTownFirst(instance, map, mapCount, &place);
        if (status != KT_OK) return status;
    }
    const auto searchPlaces = [&](uint32_t t) {
        if (status != KT_OK || DrillStopped(instance) || place.stop || postcodeStands) return;
        if (t == streetLine && streetLine != 0) return;
        const EngineToken &token = tokens.records[t];
        if (sgp) {
            const auto holdsPlace = [](const OLT *items, uint32_t n) {
                if (n == 0) return true;
                for (uint32_t i = 0; i < n && i < kEngineTokenItems; ++i) {
                    if (items[i].wObjectCode == 6 && items[i].wLevel == 1 && items[i].wTag == 0) return true;
                }
                return false;
            };
            if (!holdsPlace(token.batchItems, token.batchCount) || !holdsPlace(token.userItems, token.userCount)) return;
        }
        status = DrillOneToken(instance, t, 6, map, mapCount, &place, oneLine && t == 0);
    };
    if (instance->settings.placeScan != 0) {
        for (uint32_t t = skipFirst; t < count; ++t) searchPlaces(t);
    } else {
        for (uint32_t t = count; t-- > skipFirst;) searchPlaces(t);
    }
    if (status != KT_OK) return status;
    if (sgp && !DrillStopped(instance) && !postcodeStands && !placeFirst) {
        DrillPass street;
        status = DrillOneToken(instance, 0, 3, map, mapCount, &street);
        if (status != KT_OK) return status;
    }
    if (country == kCountryAus) {
        AUSTieBreakState &tie = instance->search.ausTieBreak;
        if (tie.ExactStreetSeen == 0 && tie.RivalFound == 0) {
            // The second chance: exactly one of the two marks is set.
            tie.OneNearMiss = ((tie.CloseStreetSeen != 0) != (tie.OtherTypeSeen != 0)) ? 1u : 0u;
        }
    }
    if (!DrillStopped(instance) &&
        ((instance->settings.prioritisePostcode == 0 && !postcodeStands) || secondChance())) {
        postcodePass();
        if (status != KT_OK) return status;
    }
    if (country == kCountryAus && instance->settings.stagesUseDictionary == 0) {
        AUSTieBreakState &tie = instance->search.ausTieBreak;
        if (tie.OtherLocalitySeen != 0 && tie.ExactStreetSeen == 0 && tie.RivalFound == 0) {
            status = AUSLocalityLoop(instance, &tie);
        }
    }
    return status;
}

void DrillProgress(EngineInstance *instance, const char *format, ...) {
    // Built only when it is sent or traced; a failed send does not end the
    // stage: the search goes on without it.
    if (instance == nullptr || (instance->connection == nullptr && gdwTracing == 0)) return;
    char text[kDrillTextSize * 2 + 32];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (instance->connection != nullptr) ReportProgress(instance, text, kDrillProgressId);
    EngineTrace(instance, ~0u, "\n%s\n", text);
}

}  // namespace kt::engine
