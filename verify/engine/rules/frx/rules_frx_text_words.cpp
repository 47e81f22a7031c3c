// The French word-list tests over a text: descriptors, prepositions,
// retention exclusions, the "BOURG" forms, digits, and the stripping of
// trailing connectors that several classifier passes share.
#include <cstring>

#include "kt_string.h"
#include "verify/engine/engine_word_lists.h"
#include "verify/engine/rules/frx/rules_frx_text.h"

namespace kt::engine {

namespace {

// On a text of white space alone the result points at the terminator, which the callers read as
// empty.
const char *FrxWordsSkipWhite(const char *text) {
    while (*text != '\0' && FRXTextIsWhite(*text)) ++text;
    return text;
}

// 1 when from offset length on the text holds only white space.
bool FrxWordsOnlyWhiteFrom(const char *text, uint32_t length) {
    // The offset must not lie beyond the terminator; the callers pass the length of a match found
    // in this very text.
    return *FrxWordsSkipWhite(text + length) == '\0';
}

// The longest entry of the list that begins the text; its length, 0 none.
uint32_t FrxWordsLongest(const ResourceWordList &list, const char *text, uint32_t *index) {
    uint32_t length = 0;
    if (!ScanResourcesEx(list.count, list.words, text, 0, index, &length, 0, 1)) return 0;
    return length;
}

}  // namespace

// Up to four lists are asked and only a longer match replaces the best one, so the order of the
// lists does not affect the length.
int FRXDescriptorAt(const EngineInstance *instance, const char *text, int fuzzy, uint32_t *length) {
    uint32_t best = 0;
    if (instance != nullptr && text != nullptr) {
        const EngineWordSettings &words = instance->words;
        uint32_t index = 0;
        uint32_t found = FrxWordsLongest(words.streetDescPost, text, &index);
        if (found > best) best = found;
        found = FrxWordsLongest(words.lieuDitPost, text, &index);
        if (found > best) best = found;
        if (fuzzy) {
            const FuzzyResourceWordList *lists[] = {&words.streetDescFuzzy, &words.lieuDitFuzzy};
            for (const FuzzyResourceWordList *list : lists) {
                found = 0;
                if (ScanResourcesFuzzyEx(list->list.count, list->list.words, list->distances, text, &index, &found, 1) &&
                    found > best)
                    best = found;
            }
        }
    }
    // The length is written on every call, as 0 for a null instance or text too.
    if (length != nullptr) *length = best;
    return best > 0 ? 1 : 0;
}

// The longest form decides: if "DE" and "DE LA" are both in the list, "DE LA " passes because the
// longer form leaves only white space, while "DE LA GARE" fails.
int FRXIsPrepositionOnly(const EngineInstance *instance, const char *text) {
    if (instance == nullptr || text == nullptr) return 0;
    text = FrxWordsSkipWhite(text);
    if (*text == '\0') return 0;
    uint32_t index = 0;
    const uint32_t length = FrxWordsLongest(instance->words.frenchPrepositionForms, text, &index);
    return length > 0 && FrxWordsOnlyWhiteFrom(text, length) ? 1 : 0;
}

int FRXIsRetentionExclusion(const EngineInstance *instance, const char *text, int any) {
    if (instance == nullptr || text == nullptr) return 0;
    text = FrxWordsSkipWhite(text);
    if (*text == '\0') return 0;
    const ResourceWordList &list = instance->words.retentionExclusionWords;
    uint32_t best = 0;
    // The words are scanned one at a time because the capital-letter condition applies to the list
    // word, not to the text; the longest match is therefore kept by hand.
    for (uint64_t k = 0; k < list.count; ++k) {
        const char *word = list.words[k];
        if (word == nullptr || word[0] == '\0') continue;
        // The case is read from the accent-free form, so an accented capital counts as a capital
        // where the code page maps it to one.
        if (!any && (gabyAsciiAttr[gachAsciiCodePage[static_cast<unsigned char>(word[0])]] & KT_ATTR_UPPER) == 0)
            continue;
        uint32_t index = 0;
        uint32_t length = 0;
        const char *one[] = {word};
        if (ScanResourcesEx(1, one, text, 0, &index, &length, 0, 0) && length > best) best = length;
    }
    return best > 0 && FrxWordsOnlyWhiteFrom(text, best) ? 1 : 0;
}

const char *FRXBourgRest(const char *text, int exact) {
    if (text == nullptr) return nullptr;
    const char *rest = nullptr;
    // The length test makes sure that all 8 characters exist before the pointer moves past them.
    // No word end is required behind the form: "BOURG-NEUF" gives "-NEUF" as its rest.
    if (_StrNICmp(text, "LE BOURG", 8) == 0 && strnlen(text, 8) == 8)
        rest = text + 8;
    else if (_StrNICmp(text, "AU BOURG", 8) == 0 && strnlen(text, 8) == 8)
        rest = text + 8;
    else if (_StrNICmp(text, "BOURG", 5) == 0 && strnlen(text, 5) == 5)
        rest = text + 5;
    if (rest != nullptr && exact && *rest != '\0') return nullptr;
    return rest;
}

// An empty or blank text passes as well, so a caller that needs a number must also ask
// FRXHasDigit.
int FRXDigitsOnly(const char *text) {
    if (text == nullptr) return 0;
    for (; *text != '\0'; ++text)
        if (!FRXTextIsDigit(*text) && !FRXTextIsWhite(*text)) return 0;
    return 1;
}

int FRXHasDigit(const char *text) {
    if (text == nullptr) return 0;
    for (; *text != '\0'; ++text)
        if (FRXTextIsDigit(*text)) return 1;
    return 0;
}

// Every cut restarts the search on the shortened text, so several connectors in a row disappear
// one after the other, and a text made of nothing else ends up empty. Each round either shortens
// the text or returns, which ends the loop.
void FRXStripTrailingConnectors(const EngineInstance *instance, char *text, int withDescriptors) {
    if (instance == nullptr || text == nullptr) return;
    for (;;) {
        // Trailing white space goes even when no connector follows. It also lets every part tested
        // below end exactly at the terminator, as the exact "BOURG" test requires.
        size_t length = strnlen(text, kFrxTextMax + 1);
        while (length > 0 && FRXTextIsWhite(text[length - 1])) --length;
        text[length] = '\0';
        if (length == 0) return;
        // Try the trailing parts from the last word backwards; the first
        // that is only a connector is cut off.
        bool cut = false;
        size_t start = length;
        // The part grows by one word to the left each time, so forms of several words are found.
        // If the list has "DE LA" but not "LA", then in "RUE DE LA" the part "LA" fails, "DE LA"
        // is cut and "RUE" remains for the next round.
        while (start > 0 && !cut) {
            while (start > 0 && FRXTextIsWhite(text[start - 1])) --start;
            while (start > 0 && !FRXTextIsWhite(text[start - 1])) --start;
            const char *part = text + start;
            uint32_t descriptorLength = 0;
            // The length from the descriptor test is used in the same condition, so that test must
            // stay in front of the white-space test.
            if (FRXIsPrepositionOnly(instance, part) ||
                (withDescriptors && FRXDescriptorAt(instance, part, 1, &descriptorLength) &&
                 FrxWordsOnlyWhiteFrom(part, descriptorLength) && FRXBourgRest(part, 1) == nullptr)) {
                text[start] = '\0';
                cut = true;
            }
        }
        // No part back to the start of the text was a connector, so another round would find the
        // same.
        if (!cut) return;
    }
}

}  // namespace kt::engine
