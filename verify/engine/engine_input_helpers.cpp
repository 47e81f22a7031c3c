// Storing the received components, the per-search reset of the tokens and
// their dictionary search texts, a stage's token selection, the word
// cutters (first word, last word, right of a number) and the care-of
// prefixes.
#include "verify/client/support/vrh_text_chars.h"
#include "verify/engine/engine_input_helpers.h"

#include <algorithm>
#include <cstring>

#include "kt_memory.h"
#include "kt_string.h"
#include "verify/engine/engine_apostrophe_join.h"
#include "verify/engine/equiv/engine_base_table.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/matching/engine_element_checks.h"
#include "verify/engine/engine_input_words.h"
#include "verify/engine/stages/engine_place_lookup.h"
#include "verify/engine/settings/engine_script.h"
#include "verify/engine/engine_word_lists.h"

namespace kt::engine {

namespace {

// Accent-free copies of a text for the care-of lookups hold this much.
constexpr size_t kHelpersAccentFreeSize = 256;
// Language argument of the accent removal for the care-of lookups.
constexpr int kHelpersAccentStyle = ',';

// Copies at most size-1 characters of text into out (which may overlap it)
// and terminates; a null text gives an empty out.
void HelpersCopy(char *out, size_t size, const char *text) {
    if (out == nullptr || size == 0) return;
    if (text == nullptr) {
        out[0] = '\0';
        return;
    }
    const size_t n = strnlen(text, size - 1);
    std::memmove(out, text, n);
    out[n] = '\0';
}

// The token text cut to the engine's text size.
void HelpersCopyText(char (&out)[kEngineTextSize], const char *text) { HelpersCopy(out, sizeof out, text); }

uint32_t HelpersPattern(const EngineToken &token) { return static_cast<uint32_t>(token.objectBits); }

// Makes the token's dictionary search text from its search text: a leading
// care-of prefix skipped for a premise, a leading number and its blank
// dropped when dropNumber says so, and '*', '@', '?' left out. In Great
// Britain words a typed apostrophe split are joined again, as the fuzzy
// dictionary holds them (QUEENS ROAD for QUEEN'S ROAD).
void HelpersMakeDictSearchText(const EngineInstance *instance, EngineToken &token, bool premiseOnlyRule) {
    const uint32_t pattern = HelpersPattern(token);
    const char *p = token.searchText;
    if ((pattern & 0x1) != 0) SkipCareOf(instance, p, &p);
    const bool dropNumber = premiseOnlyRule ? (pattern & 0x31) == 0x1 : (pattern & 0x30) == 0;
    if (dropNumber && kt::vrh::VrhIsDigit(*p)) {
        const char *q = p;
        while (kt::vrh::VrhIsDigit(*q)) ++q;
        if (kt::vrh::VrhIsSpace(*q)) p = q + 1;
    }
    char out[kEngineTextSize];
    size_t n = 0;
    for (; *p != '\0' && n < sizeof out - 1; ++p) {
        if (*p == '*' || *p == '@' || *p == '?') continue;
        out[n++] = *p;
    }
    out[n] = '\0';
    if (instance != nullptr && instance->settings.country == kCountryGbr)
        JoinApostropheWords(out, sizeof out, token.text);
    std::memcpy(token.dictSearchText, out, sizeof out);
}

// The offset in text whose accent-free form is accentFreeOffset long (a
// letter that becomes two counts whole).
size_t HelpersOriginalOffset(const char *text, size_t accentFreeOffset) {
    const size_t length = strnlen(text, kHelpersAccentFreeSize - 1);
    char scratch[kHelpersAccentFreeSize];
    for (size_t i = 0; i <= length; ++i) {
        if (KTRemoveDiacriticsEx(0, kHelpersAccentStyle, scratch, sizeof scratch, text, static_cast<uint32_t>(i)) >=
            accentFreeOffset)
            return i;
    }
    return length;
}

// Looks the care-of prefixes up in the accent-free copy of text; on a hit
// the offset in the copy past the entry and the rest of its word.
bool HelpersScanCareOf(const EngineInstance *instance, const char *text, uint32_t limit,
                       char (&copy)[kHelpersAccentFreeSize], size_t *offset) {
    KTRemoveDiacriticsEx(0, kHelpersAccentStyle, copy, sizeof copy, text, KT_STR_WHOLE);
    const ResourceWordList &list = instance->words.careOfPrefixes;
    uint32_t index = 0;
    uint32_t length = 0;
    if (list.words == nullptr || ScanResources(list.count, list.words, copy, limit, &index, &length, 1) == 0)
        return false;
    size_t at = std::min<size_t>(length, strlen(copy));
    while (copy[at] != '\0' && !kt::vrh::VrhIsSpace(copy[at]) && !kt::vrh::VrhIsDigit(copy[at])) ++at;
    *offset = at;
    return true;
}

}  // namespace

StatusCode TokeniseComponent(EngineInstance *instance, EngineToken *tokens, uint32_t index, uint32_t componentNumber,
                             uint32_t inputLine, uint64_t batchBits, uint32_t batchCount, const OLT *batchItems,
                             uint64_t userBits, uint32_t userCount, const OLT *userItems, const char *text,
                             const char *searchText, const char *thirdText, const char *fourthText) {
    if (instance == nullptr || tokens == nullptr) return 0;
    EngineToken &token = tokens[index];
    token.componentNumber = componentNumber;
    token.inputLine = inputLine;
    HelpersCopyText(token.text, text);
    HelpersCopyText(token.searchText, searchText);
    HelpersCopyText(token.thirdText, thirdText);
    HelpersCopyText(token.fourthText, fourthText);
    token.wordUse = 0;
    token.stagePlaceLookup = 0;
    token.stageCleanStreet = 0;
    token.dictionaryMarkCount = 0;
    token.dictionaryMarkFlag = 1;
    token.batchBits = batchBits;
    token.batchCount = batchItems != nullptr ? std::min(batchCount, kEngineTokenItems) : 0;
    if (token.batchCount != 0) std::memcpy(token.batchItems, batchItems, token.batchCount * sizeof(OLT));
    token.userBits = userBits;
    token.userCount = userItems != nullptr ? std::min(userCount, kEngineTokenItems) : 0;
    if (token.userCount != 0) std::memcpy(token.userItems, userItems, token.userCount * sizeof(OLT));
    token.objectBits = batchBits | userBits;
    if (instance->settings.country == kCountryUsa && instance->settings.certified != 0) return 0;
    return CreateBaseTable(instance, &token, index);
}

uint32_t DeleteTokenList(EngineToken *tokens, uint32_t count) {
    if (tokens == nullptr) return count;
    for (uint32_t i = 0; i < count; ++i) {
        EngineToken &token = tokens[i];
        KTFreeFixed(token.classCounts);
        KTFreeFixed(token.classSizes);
        KTFreeFixed(token.classStarts);
        token.classCounts = token.classSizes = token.classStarts = nullptr;
        token.classCount = 0;
        KTFreeFixed(token.touchedClasses);
        token.touchedClasses = nullptr;
        token.touchedCount = token.touchedCapacity = 0;
        KTFreeFixed(token.subItems);
        token.subItems = nullptr;
        token.subItemCount = token.subItemCapacity = 0;
        KTFreeFixed(token.replacements);
        token.replacements = nullptr;
        token.replacementCount = 0;
        ClearPlaceInfo(&token.placeLookup);
    }
    return count;
}

int GenericPreProcess(EngineInstance *instance, EngineToken *tokens, uint32_t count) {
    if (tokens == nullptr) return 0;
    for (uint32_t i = 0; i < count; ++i) {
        EngineToken &token = tokens[i];
        token.wordUse = 0;
        token.stageIn = 0;
        token.stageFirstWord = 0;
        token.stageLastWord = 0;
        // Cleared with the others so that a bit of an earlier search never
        // chooses the cut of this one.
        token.stageLastWordPunct = 0;
        token.stageRightOfNumber = 0;
        token.placeLookup.flags = 0;
        HelpersMakeDictSearchText(instance, token, false);
    }
    return 0;
}

int ResetMorvaneSearch(EngineInstance *instance, EngineToken *tokens, uint32_t count) {
    if (tokens == nullptr) return 0;
    for (uint32_t i = 0; i < count; ++i) HelpersMakeDictSearchText(instance, tokens[i], true);
    return 0;
}

int PreProcessStage(EngineInstance *instance, uint32_t stage) {
    if (instance == nullptr || stage >= kMaxStages) return 0;
    const ExprNode *terms = instance->settings.stages.stages[stage].terms;
    // The masks hold 32 stages; a later stage sets no bit.
    const uint32_t bit = stage < 32 ? (1u << stage) : 0u;
    EngineTokenArray &tokens = instance->input.address;
    for (uint32_t i = 0; i < tokens.count && tokens.records != nullptr; ++i) {
        if (!ExprHolds(instance, i, terms)) continue;
        EngineToken &token = tokens.records[i];
        if (HelpersPattern(token) == 0) continue;
        const uint64_t use = token.wordUse;
        if ((use & kWordUseLast) != 0) {
            token.stageLastWord |= bit;
        } else if ((use & kWordUseLastPunct) != 0) {
            token.stageLastWordPunct |= bit;
        } else if ((use & kWordUseFirst) != 0) {
            token.stageFirstWord |= bit;
        } else if ((use & kWordUsePlaceData) != 0) {
            token.stagePlaceLookup |= bit;
        } else if ((use & kWordUseRightOfNumber) != 0) {
            token.stageRightOfNumber |= bit;
        }
        if ((use & kWordUseCleanStreet) != 0) token.stageCleanStreet |= bit;
        token.wordUse = 0;
        token.stageIn |= bit;
    }
    return 0;
}

void StoreFirstWord(const char *text, char *out, size_t size) {
    char word[kEngineTextSize];
    HelpersCopyText(word, text);
    if (char *space = std::strchr(word, ' '); space != nullptr) *space = '\0';
    HelpersCopy(out, size, word);
}

bool StoreLastWord(const EngineInstance *instance, const char *text, char *out, size_t size, bool atPunctuation) {
    char copy[kEngineTextSize];
    HelpersCopyText(copy, text);
    const auto isSeparator = [atPunctuation](char ch) { return ch == ' ' || (atPunctuation && !kt::vrh::VrhIsLetterOrDigit(ch)); };
    // The last separator at or before position end - 1; -1 when none.
    const auto lastSeparator = [&copy, &isSeparator](long end) {
        for (long i = end - 1; i >= 0; --i)
            if (isSeparator(copy[i])) return i;
        return -1L;
    };
    long at = lastSeparator(static_cast<long>(std::strlen(copy)));
    if (at < 0) {
        HelpersCopy(out, size, copy);
        return false;
    }
    const uint64_t formCount = instance != nullptr ? instance->settings.premSearchForms.count : 0;
    const char *const *forms = instance != nullptr ? instance->settings.premSearchForms.words : nullptr;
    bool cut = false;
    while (at > 0 && (!TwoAlpha(copy + at + 1) || IsResourceWord(formCount, forms, copy + at + 1))) {
        copy[at] = '\0';
        cut = true;
        at = std::max(lastSeparator(at), 0L);
    }
    if (at == 0) {
        HelpersCopy(out, size, copy);
        return cut;
    }
    HelpersCopy(out, size, copy + at + 1);
    return true;
}

void StoreRightOfNumeric(const char *text, char *out, size_t size) {
    if (text == nullptr) {
        HelpersCopy(out, size, text);
        return;
    }
    const char *p = text;
    while (*p != '\0' && !kt::vrh::VrhIsDigit(*p)) ++p;
    if (*p != '\0') {
        while (*p != '\0' && *p != ' ') ++p;
        if (*p == ' ') {
            HelpersCopy(out, size, p);
            return;
        }
    }
    HelpersCopy(out, size, text);
}

bool SkipCareOf(const EngineInstance *instance, const char *text, const char **position) {
    if (position != nullptr) *position = text;
    if (instance == nullptr || text == nullptr) return false;
    const ResourceWordList &list = instance->words.careOfPrefixes;
    uint32_t index = 0;
    uint32_t length = 0;
    if (list.words == nullptr || ScanResources(list.count, list.words, text, 0, &index, &length, 1) == 0) return false;
    const char *p = text + std::min<size_t>(length, std::strlen(text));
    while (kt::vrh::VrhIsSpace(*p)) ++p;
    if (position != nullptr) *position = p;
    return true;
}

bool StripCareOf(const EngineInstance *instance, char *text) {
    if (instance == nullptr || text == nullptr) return false;
    char copy[kHelpersAccentFreeSize];
    size_t offset = 0;
    if (!HelpersScanCareOf(instance, text, 0, copy, &offset)) return false;
    while (kt::vrh::VrhIsSpace(copy[offset])) ++offset;
    const size_t from = HelpersOriginalOffset(text, offset);
    std::memmove(text, text + from, std::strlen(text + from) + 1);
    return true;
}

bool UnusedCareOf(EngineInstance *instance, uint32_t token, uint32_t limit, uint32_t *position, bool *significant) {
    if (significant != nullptr) *significant = false;
    if (instance == nullptr || instance->input.address.records == nullptr || token >= instance->input.address.count)
        return false;
    const char *text = instance->input.address.records[token].text;
    char copy[kHelpersAccentFreeSize];
    size_t offset = 0;
    if (!HelpersScanCareOf(instance, text, limit, copy, &offset)) return false;
    const size_t after = HelpersOriginalOffset(text, offset);
    if (position != nullptr) *position = static_cast<uint32_t>(after);
    // Significant text between the form and the limit (a name, say) makes
    // the prefix more than a care-of form.
    if (significant != nullptr && text[after] != '\0' && after < limit)
        *significant = ProcessInterim(instance, token, token, static_cast<int32_t>(after), static_cast<int32_t>(limit),
                                      BeefyInterim, 0) != 0;
    return true;
}

}  // namespace kt::engine
