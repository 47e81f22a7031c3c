// The premise stack of one street candidate: cutting each address token into
// mapped and unmapped spans, choosing the spans that may name a premise, an
// organisation or a PO box, and the Dutch number pair of an extra premise.
#include "verify/engine/matching/engine_premise_stack.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "kt_general.h"
#include "kt_lld.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "kt_vrh_text.h"
#include "verify/client/support/vrh_text_chars.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_input_helpers.h"
#include "verify/engine/settings/engine_script.h"
#include "verify/engine/scoring/engine_step_match.h"
#include "verify/engine/engine_text.h"
#include "verify/engine/engine_word_lists.h"

namespace kt::engine {

namespace {

// Pattern bits of the elements a premise stack entry may be.
constexpr uint64_t kPremiseBitPremise = uint64_t{1} << KT_OBJ_PREMISE;
constexpr uint64_t kPremiseBitCapable =
    kPremiseBitPremise | (uint64_t{1} << KT_OBJ_ORGANISATION) | (uint64_t{1} << KT_OBJ_POBOX);

constexpr uint32_t kPremiseNoObject = 0xffffffffu;

// One piece of a token's text: characters first..last (inclusive), mapped
// to an element or not.
struct PremiseSpan {
    int32_t first;
    int32_t last;
    uint32_t objectCode;  // kPremiseNoObject when unmapped
};

// A place in the input: token and character.
struct PremiseInputPoint {
    uint32_t token;
    int32_t character;
};

bool PremiseBefore(PremiseInputPoint a, PremiseInputPoint b) {
    return a.token < b.token || (a.token == b.token && a.character < b.character);
}

bool PremiseHoldsDigit(const char *text) {
    for (const char *p = text; *p != '\0'; ++p)
        if (kt::vrh::VrhIsDigit(*p)) return true;
    return false;
}

bool PremiseSpanKept(const char *text, const PremiseSpan &span) {
    for (int32_t i = span.first; i <= span.last; ++i)
        if (kt::vrh::VrhIsLetterOrDigit(text[i])) return true;
    return false;
}

// Makes room for one more entry (10 more when full).
StatusCode PremiseReserve(PremiseStack *stack) {
    if (stack->count < stack->capacity) return KT_OK;
    const uint32_t capacity = stack->capacity + kPremiseStackGrowth;
    auto *grown = static_cast<PremiseStackEntry *>(
        _ReAllocFixed(stack->entries, 0, uint64_t{capacity} * sizeof(PremiseStackEntry)));
    if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Extending premise stack", 1);
    stack->entries = grown;
    stack->capacity = capacity;
    return KT_OK;
}

// Adds one text to the stack: dropped when textual and the country takes
// numeric premises only, or when cleaning left nothing of a non-empty text.
StatusCode PremiseAdd(EngineInstance *instance, const char *text, uint64_t pattern, uint32_t afterStreet) {
    const bool textual = text[0] != '\0' && !PremiseHoldsDigit(text);
    if (textual && instance->settings.numericPremise == 0) return KT_OK;

    PremiseStackEntry entry{};
    KTStrCpyMax(entry.text, text, sizeof entry.text);
    KTStrTrim(entry.text, entry.text);
    if ((pattern & kPremiseBitPremise) != 0) {
        StripCareOf(instance, entry.text);
        RemoveLeadZeros(entry.text, entry.text);
    }
    if (entry.text[0] == '\0' && text[0] != '\0') return KT_OK;
    entry.pattern = pattern;
    entry.textual = textual ? 1 : 0;
    entry.afterStreet = afterStreet;

    PremiseStack &stack = instance->scan.premises;
    if (const StatusCode status = PremiseReserve(&stack); status != KT_OK) return status;
    uint32_t at = stack.count++;
    stack.entries[at] = entry;
    // Within a run of one after-street value, textual entries come first.
    while (textual && at > 0 && stack.entries[at - 1].textual == 0 &&
           stack.entries[at - 1].afterStreet == afterStreet) {
        std::swap(stack.entries[at - 1], stack.entries[at]);
        --at;
    }
    return KT_OK;
}

// Place entries that count as unmapped: with ignore set, those before the
// first street entry.
struct PremisePlaceFilter {
    bool ignore;
    PremiseInputPoint street;
    bool Ignored(const MapEntry &entry) const {
        return ignore && entry.objectCode == KT_OBJ_PLACE && PremiseBefore({entry.token, entry.first}, street);
    }
};

// Cuts the token's text into spans along the map entries of the token
// (ignored entries left out); only spans holding a letter or digit are kept.
uint32_t PremiseCutSpans(const char *text, const MapEntry *map, uint32_t mapCount, const PremisePlaceFilter &places,
                         uint32_t token, PremiseSpan (&spans)[kEngineTextSize]) {
    const int32_t length = static_cast<int32_t>(strnlen(text, kEngineTextSize - 1));
    uint32_t count = 0;
    const auto keep = [&](PremiseSpan span) {
        if (count < kEngineTextSize && PremiseSpanKept(text, span)) spans[count++] = span;
    };
    int32_t position = 0;
    for (uint32_t i = 0; i < mapCount; ++i) {
        const MapEntry &entry = map[i];
        if (entry.token != token || places.Ignored(entry)) continue;
        if (entry.first < position || entry.first >= length || entry.last < entry.first) continue;
        if (entry.first > position) keep({position, entry.first - 1, kPremiseNoObject});
        const int32_t last = std::min(entry.last, length - 1);
        keep({entry.first, last, entry.objectCode});
        position = last + 1;
    }
    if (position < length) keep({position, length - 1, kPremiseNoObject});
    return count;
}

// France: a span of digits (blanks between them allowed) followed by a
// premise suffix form, or by one letter that ends the component text, gives
// only its digits and blanks. span is the span's text; spanEndsText whether
// the span reaches the end of the component text.
void PremiseCutFrenchSuffix(const EngineInstance *instance, char *span, bool spanEndsText) {
    char *p = span;
    while (kt::vrh::VrhIsSpace(*p)) ++p;
    if (!kt::vrh::VrhIsDigit(*p)) return;
    while (kt::vrh::VrhIsDigit(*p) || kt::vrh::VrhIsSpace(*p)) ++p;
    const ResourceWordList &suffixes = instance->words.premSuffixPost;
    uint32_t index = 0;
    uint32_t length = 0;
    const bool suffix = suffixes.words != nullptr && suffixes.count != 0 &&
                        ScanResources(suffixes.count, suffixes.words, p, 0, &index, &length, 0) != 0;
    const bool lastLetter = spanEndsText && kt::vrh::VrhIsLetter(p[0]) && p[1] == '\0';
    if (suffix || lastLetter) *p = '\0';
}

// The Dutch number pair: reading the premise-capable entries after the
// street for a first number, a letter, then a second number ("12 HS 3");
// the first entry that completes a pair adds "%d %d" with its pattern.
StatusCode PremiseAddDutchPair(EngineInstance *instance) {
    PremiseStack &stack = instance->scan.premises;
    bool haveFirst = false;
    bool haveLetter = false;
    int32_t first = 0;
    for (uint32_t i = 0; i < stack.count; ++i) {
        const PremiseStackEntry &entry = stack.entries[i];
        if (entry.afterStreet == 0 || (entry.pattern & kPremiseBitPremise) == 0) continue;
        const char *p = entry.text;
        while (*p != '\0') {
            if (kt::vrh::VrhIsDigit(*p)) {
                int32_t value = 0;
                const char *next = nullptr;
                if (Num(p, &next, &value) == 0 || next == nullptr || next <= p) break;
                p = next;
                if (haveFirst && haveLetter) {
                    // The entry completes a pair: it is added, whatever follows.
                    char text[kPremiseTextSize];
                    std::snprintf(text, sizeof text, "%d %d", first, value);
                    return PremiseAdd(instance, text, entry.pattern, 1);
                } else {
                    // A number before the letter starts over.
                    first = value;
                    haveFirst = true;
                    haveLetter = false;
                }
            } else if (kt::vrh::VrhIsLetter(*p)) {
                if (haveFirst) haveLetter = true;
                while (kt::vrh::VrhIsLetter(*p)) ++p;
            } else {
                ++p;
            }
        }
    }
    return KT_OK;
}

void PremiseSetDigitFlag(PremiseStack *stack) {
    stack->hasDigit = 0;
    for (uint32_t i = 0; i < stack->count; ++i)
        if (PremiseHoldsDigit(stack->entries[i].text)) stack->hasDigit = 1;
}

StatusCode PremiseFill(EngineInstance *instance, const StepMatch &step) {
    const uint32_t mapCount = step.map != nullptr ? step.mapCount : 0;
    const MapEntry *map = step.map;
    const EngineSettings &settings = instance->settings;

    // The first place and street entries.
    uint32_t placeIndex = mapCount;
    uint32_t streetIndex = mapCount;
    for (uint32_t i = 0; i < mapCount; ++i) {
        if (map[i].objectCode == KT_OBJ_PLACE && placeIndex == mapCount) placeIndex = i;
        if (map[i].objectCode == KT_OBJ_STREET && streetIndex == mapCount) streetIndex = i;
    }
    const bool haveStreet = streetIndex < mapCount;
    const PremiseInputPoint street =
        haveStreet ? PremiseInputPoint{map[streetIndex].token, map[streetIndex].first} : PremiseInputPoint{};

    // Where the organisation but not the place precedes the street in the
    // country's order, a place before the street is premise text.
    const PremisePlaceFilter places{haveStreet && placeIndex < streetIndex && settings.orgBeforeStreet != 0 &&
                                        settings.placeBeforeStreet == 0,
                                    street};

    const EngineTokenArray &tokens = instance->input.address;
    for (uint32_t t = 0; tokens.records != nullptr && t < tokens.count; ++t) {
        const EngineToken &token = tokens.records[t];
        if ((token.placeLookup.flags & kPlaceLookupE) != 0) continue;
        PremiseSpan spans[kEngineTextSize];
        const uint32_t spanCount = PremiseCutSpans(token.text, map, mapCount, places, t, spans);
        const bool hadUnmapped = std::any_of(spans, spans + spanCount,
                                             [](const PremiseSpan &s) { return s.objectCode == kPremiseNoObject; });
        if ((token.objectBits & kPremiseBitCapable) == 0) continue;
        const int32_t length = static_cast<int32_t>(strnlen(token.text, kEngineTextSize - 1));
        for (uint32_t s = 0; s < spanCount; ++s) {
            const PremiseSpan &span = spans[s];
            const bool unmapped = span.objectCode == kPremiseNoObject;
            if (!unmapped && !(hadUnmapped && span.objectCode == KT_OBJ_PLACE)) continue;
            const uint32_t afterStreet = haveStreet && PremiseBefore(street, {t, span.first}) ? 1 : 0;
            char text[kEngineTextSize];
            const size_t size = static_cast<size_t>(span.last - span.first + 1);
            std::memcpy(text, token.text + span.first, size);
            text[size] = '\0';
            if (settings.country == kCountryFrx) PremiseCutFrenchSuffix(instance, text, span.last == length - 1);
            if (const StatusCode status = PremiseAdd(instance, text, token.objectBits, afterStreet); status != KT_OK)
                return status;
        }
    }
    if (settings.country == kCountryNld) return PremiseAddDutchPair(instance);
    return KT_OK;
}

}  // namespace

StatusCode BuildPremiseStack(EngineInstance *instance, uint64_t stepIndex) {
    if (instance == nullptr) return KT_OK;
    StatusCode status = KT_OK;
    if (instance->steps.entries != nullptr && stepIndex < instance->steps.count)
        status = PremiseFill(instance, instance->steps.entries[stepIndex]);
    PremiseSetDigitFlag(&instance->scan.premises);
    return status;
}

}  // namespace kt::engine
