// France: one dictionary search per street-bearing input item, from the
// last item to the first, with "RUE" handling, prefix searches and
// last-word searches. The searches feed their terms back to the items
// (the dictionary's record callback); the reconciliation reads them.
#include <algorithm>
#include <cstring>

#include "kt_memory.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "verify/engine/engine_country_driver_hooks.h"
#include "verify/engine/stages/engine_dictionary.h"
#include "verify/engine/engine_input_helpers.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/engine_trace.h"
#include "verify/engine/engine_word_lists.h"

namespace kt::engine {
namespace {

constexpr uint32_t kStreetsTraceSearch = 0x8;
constexpr uint64_t kStreetsBitOrganisation = 0x04;
constexpr uint64_t kStreetsBitStreet = 0x08;
constexpr uint64_t kStreetsBitPoBox = 0x20;
constexpr uint64_t kStreetsStreetLike = kStreetsBitOrganisation | kStreetsBitStreet | kStreetsBitPoBox;
constexpr uint64_t kStreetsMaskAll = 0x2c;
constexpr uint64_t kStreetsMaskNoStreet = 0x24;
constexpr uint64_t kStreetsTermFlags = 0x6000;

// The search of one street-bearing item: its feedback record carries the
// "search running" mark the record callback reads and the "street terms
// found" mark it sets.
struct StreetsSearch {
    EngineInstance *instance;
    EngineToken *tokens;
    uint32_t token;
    bool descriptorFound;  // a later item starting with a street descriptor found street terms
    bool rueFound;         // the text was "RUE" alone or a preposition form while searching

    DictionaryFeedback &Feedback() { return instance->dictionary.feedback[token]; }
    bool TermsFound() { return rueFound || Feedback().streetInPlace != 0; }
};

// Gives every address token a feedback record, so that the marks of the
// street search have somewhere to live before the first term comes back.
StatusCode StreetsEnsureFeedback(EngineInstance *instance, uint32_t count) {
    DictionaryState &state = instance->dictionary;
    if (state.feedbackCount >= count) return KT_OK;
    auto *grown = static_cast<DictionaryFeedback *>(_AllocFixed(0, sizeof(DictionaryFeedback) * count));
    if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Rellocating matched terms array", 1);
    std::memset(static_cast<void *>(grown), 0, sizeof(DictionaryFeedback) * count);
    if (state.feedback != nullptr && state.feedbackCount != 0)
        std::memcpy(static_cast<void *>(grown), state.feedback, sizeof(DictionaryFeedback) * state.feedbackCount);
    KTFreeFixed(state.feedback);
    state.feedback = grown;
    state.feedbackCount = count;
    return KT_OK;
}

// 1 when a word of the list covers the whole text.
bool StreetsListCoversText(const ResourceWordList &list, const char *text) {
    uint32_t index = 0;
    uint32_t length = 0;
    return ScanResourcesEx(list.count, list.words, text, 0, &index, &length, 0, 0) != 0 &&
           length == std::strlen(text);
}

// One dictionary search of the item's search text; prefix (when not 0)
// cuts the text there and makes it a prefix search.
StatusCode StreetsSearchText(StreetsSearch &search, uint32_t prefix) {
    EngineInstance *instance = search.instance;
    EngineToken &token = search.tokens[search.token];
    DictionaryState &dictionary = instance->dictionary;
    char *text = token.dictSearchText;
    MVSTerm &term = dictionary.terms[0];
    const uint64_t mask = search.descriptorFound ? kStreetsMaskNoStreet : kStreetsMaskAll;
    uint32_t descriptorIndex = 0;
    uint32_t descriptorLength = 0;
    const ResourceWordList &descriptors = instance->settings.streetDescSearch;
    const bool descriptor =
        ScanResourcesEx(descriptors.count, descriptors.words, text, 0, &descriptorIndex, &descriptorLength, 0, 0) != 0;
    if (token.objectBits != kStreetsBitOrganisation &&
        (_StrICmp(text, "RUE") == 0 || StreetsListCoversText(instance->words.frenchPrepositionForms, text))) {
        if (search.Feedback().placeCheck != 0) search.rueFound = true;
        return KT_OK;
    }
    if (prefix != 0 && (!descriptor || descriptorLength < prefix)) {
        // The cut stays in the item's text until the text is rebuilt.
        const size_t cut = std::min<size_t>(prefix, sizeof token.dictSearchText - 2);
        if (cut < std::strlen(text)) text[cut] = '\0';
        std::strcat(text, "*");
    }
    term.pszText = text;
    term.pbyFilter = nullptr;
    term.dwEditDistance = 0;
    term.dwListCount = 0;
    term.pptLists = nullptr;
    uint8_t *slot = dictionary.filters;
    StatusCode status = ApplyFilters(instance, &token, &term, slot, kDictionaryFilterSlot, instance->search.stage,
                                     search.token, mask);
    if (status == KT_OK && slot[0] != 0) {
        uint32_t lengthClass = 0;
        (void)ParseSearchString(instance, text, nullptr, nullptr, &lengthClass, nullptr);
        term.dwMaxEditDistance = lengthClass;
        const uint64_t *deadline = nullptr;
        InitMorvaneTimeout(instance, &deadline);
        dictionary.termTokens[0] = search.token;
        dictionary.searchToken = search.token;
        status = SearchMVS(instance, dictionary.mainIndex, dictionary.terms, 1, 0, deadline);
    }
    if (status == KT_OK && descriptor && search.TermsFound()) search.descriptorFound = true;
    return status;
}

// Steps a to f of one street-bearing item.
StatusCode StreetsSearchItem(StreetsSearch &search) {
    EngineInstance *instance = search.instance;
    EngineToken &token = search.tokens[search.token];
    const uint64_t bits = token.objectBits;
    instance->dictionary.terms[0].qwFlags = kStreetsTermFlags;
    CleanStreet(instance, search.tokens, search.token, &instance->dictionary.cleanStreetsMade);
    search.rueFound = false;
    search.Feedback().placeCheck = 1;
    search.Feedback().streetInPlace = 0;

    uint32_t longWords = 0;
    int32_t stopFound = -1;
    const uint32_t words = ParseSearchString(instance, token.dictSearchText, &longWords, nullptr, nullptr, &stopFound);
    const uint32_t stop = stopFound > 0 ? static_cast<uint32_t>(stopFound) : 0;
    const uint32_t prefix =
        words >= 2 && (stop != 0 || longWords != 0) ? static_cast<uint32_t>(std::strlen(token.dictSearchText)) : 0;

    StatusCode status = KT_OK;
    if ((bits & kStreetsBitStreet) != 0) status = StreetsSearchText(search, prefix);
    search.Feedback().placeCheck = 0;
    if (status != KT_OK) return status;
    if (bits == kStreetsBitOrganisation || bits == kStreetsBitPoBox ||
        (!search.TermsFound() && stop >= 1 && stop < prefix)) {
        status = StreetsSearchText(search, stop);
        if (status != KT_OK) return status;
    }
    if (!search.TermsFound() && (bits & kStreetsBitStreet) != 0) {
        (void)ResetMorvaneSearch(instance, &token, 1);
        if (StoreLastWord(instance, token.dictSearchText, token.dictSearchText, sizeof token.dictSearchText, true)) {
            instance->search.lastWordUsed = 1;
            status = StreetsSearchText(search, 0);
        }
    }
    return status;
}

}  // namespace

StatusCode MorvaneFRXSearch(EngineInstance *instance, EngineToken *tokens, uint32_t count, MapEntry *map,
                            uint32_t *mapCount) {
    EngineTrace(instance, kStreetsTraceSearch, "\n--- Street searching\n\n");
    (void)ResetMorvaneSearch(instance, tokens, count);
    DictionaryState &dictionary = instance->dictionary;
    instance->steps.cursor = instance->steps.count;
    dictionary.map = map;
    dictionary.mapCount = mapCount;
    dictionary.cleanStreetsMade = 0;
    dictionary.processedSteps = 0;
    // Terms come back through the record callback only.
    dictionary.resultMode = kDictionaryResultNone;
    StatusCode status = CheckMVFilterLength(instance, 1);
    if (status == KT_OK) status = StreetsEnsureFeedback(instance, count);
    StreetsSearch search{instance, tokens, 0, false, false};
    for (uint32_t t = count; t-- > 0 && status == KT_OK;) {
        if ((tokens[t].objectBits & kStreetsStreetLike) == 0) continue;
        search.token = t;
        status = StreetsSearchItem(search);
    }
    return status;
}

}  // namespace kt::engine
