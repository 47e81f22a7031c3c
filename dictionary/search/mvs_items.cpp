// Building the search items of a pass: which dictionaries each due term is
// searched in (a leading '*', the term's filter against the dictionary's
// OLT list, postcode templates), the qualifier search and split of the term
// in each, and the instance's list of non-indexed words that items refer
// to.
#include "dictionary/search/mvs_items.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "dictionary/search/mvs_char_class.h"
#include "dictionary/search/mvs_edit_distance.h"
#include "dictionary/index/mvs_index_bytes.h"
#include "dictionary/search/mvs_split.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::mvs {
namespace {

constexpr uint32_t kOltAny = 255;
// Smallest capacity of the non-indexed word list; it doubles when full.
constexpr uint32_t kNonIndexedFirstCapacity = 8;

// True when the dictionary's OLT list holds an entry for one of the
// filter's triples {object, level, item} (255 in the entry matches any).
// No filter accepts every dictionary.
bool FilterAccepts(const Dictionary &dictionary, const uint8_t *filter) {
    if (filter == nullptr) return true;
    const uint32_t triples = filter[0];
    for (uint32_t t = 0; t < triples; ++t) {
        const uint8_t *triple = filter + 1 + 3 * t;
        for (uint32_t e = 0; e < dictionary.oltCount; ++e) {
            const OltEntry &entry = dictionary.olt[e];
            if (entry.object == triple[0] && (entry.level == triple[1] || entry.level == kOltAny) &&
                (entry.item == triple[2] || entry.item == kOltAny)) {
                return true;
            }
        }
    }
    return false;
}

// The term's current edit distance as the byte an item carries (texts are
// at most 255 characters, so a larger allowance spends no more).
uint8_t TermEdits(const MVSTerm &term) { return static_cast<uint8_t>(std::min<uint32_t>(term.dwEditDistance, 255)); }

// Searches the term in the dictionary: qualifier search, then the split
// from a fresh state, then the qualifier matches are cleared.
StatusCode SearchTermIn(MVSInstance *instance, const Dictionary &dictionary, uint32_t termIndex, const MVSTerm &term,
                        const char *text) {
    SearchState &state = *instance->work;
    const uint8_t edits = TermEdits(term);
    StatusCode status = KT_OK;
    if (dictionary.qualifierTrie != nullptr) status = QualifierSearch(instance, dictionary, text, edits);
    if (status == KT_OK) {
        FixedBlock<SplitState> s(static_cast<SplitState *>(_AllocFixed(0, sizeof(SplitState))));
        if (s == nullptr) {
            status = _ErrorSignal(KT_ERR_NO_MEMORY, "MVS: unable to create search terms", 1);
        } else {
            new (s.get()) SplitState();
            s->instance = instance;
            s->dictionary = &dictionary;
            s->indexFlags = dictionary.indexNumber < instance->indexCount
                                ? instance->indexes[dictionary.indexNumber].flags
                                : 0;
            s->term = termIndex;
            s->text = text;
            s->cursor = text;
            s->editsLeft = edits;
            s->swaps = (term.qwFlags & KT_MVS_TERM_SWAPS) != 0;
            s->partial = (s->indexFlags & KT_MVS_INDEX_NO_PARTIAL) != 0 ? 0 : 1;
            state.alternativesLeft = kMaxSplitAlternatives;
            status = Split(*s);
        }
    }
    state.qualifierMatches.Clear();
    return status;
}

// Whether the text fits the dictionary's templates once a house number
// standing as its first or last word is set aside: the split makes such a
// word the item's non-indexed word, so "10 SW1A 2AA" and "SW1A 2AA 10" are
// searched as the postcode with the number checked against its data.
bool TemplateFitBesideNumber(const MVSInstance &instance, const Dictionary &dictionary, const char *text) {
    if (instance.primary == nullptr) return false;
    const char *first = text;
    while (IsMvsBlank(*first)) ++first;
    const char *firstEnd = first;
    while (*firstEnd != '\0' && !IsMvsBlank(*firstEnd)) ++firstEnd;
    const char *rest = firstEnd;
    while (IsMvsBlank(*rest)) ++rest;
    if (*rest == '\0') return false;  // one word: nothing to set aside
    const char *last = text + std::strlen(text);
    while (last > rest && IsMvsBlank(last[-1])) --last;
    const char *lastStart = last;
    while (lastStart > rest && !IsMvsBlank(lastStart[-1])) --lastStart;

    char word[kMaxItemText + 1];
    char remaining[kMaxItemText + 1];
    auto numberWord = [&](const char *from, const char *to) {
        const size_t length = static_cast<size_t>(to - from);
        if (length == 0 || length > kMaxItemText) return false;
        std::memcpy(word, from, length);
        word[length] = '\0';
        return instance.primary(word) != 0;
    };
    auto fitsWithout = [&](const char *from, const char *to) {
        const size_t length = static_cast<size_t>(to - from);
        if (length > kMaxItemText) return false;
        std::memcpy(remaining, from, length);
        remaining[length] = '\0';
        return TemplateFit(dictionary, remaining);
    };
    if (numberWord(first, firstEnd) && fitsWithout(rest, text + std::strlen(text))) return true;
    const char *beforeLast = lastStart;
    while (beforeLast > first && IsMvsBlank(beforeLast[-1])) --beforeLast;
    return numberWord(lastStart, last) && fitsWithout(first, beforeLast);
}

// Builds the items of one term: within one index only the first dictionary
// that accepts the term is used.
StatusCode BuildTermItems(MVSInstance *instance, uint32_t termIndex, const MVSTerm &term) {
    const char *text = term.pszText != nullptr ? term.pszText : "";
    const bool starred = text[0] == '*';
    if (starred) ++text;
    // "*WORD" is searched only in dictionaries of starred terms; "*" alone
    // is empty and searched nowhere.
    const bool starDictionariesOnly = starred && text[0] != '\0';
    bool taken = false;
    uint32_t takenIndex = 0;
    for (const Dictionary *dictionary = instance->dictionaries; dictionary != nullptr; dictionary = dictionary->next) {
        if (taken && dictionary->indexNumber == takenIndex) continue;
        const bool starDictionary = (dictionary->flags & kDictionaryStarTerms) != 0;
        if (starDictionary ? !starred : starDictionariesOnly) continue;
        if (!FilterAccepts(*dictionary, term.pbyFilter)) continue;
        if (text[0] == '\0') continue;
        if (dictionary->templateCount != 0 && !TemplateFit(*dictionary, text) &&
            !TemplateFitBesideNumber(*instance, *dictionary, text)) {
            continue;
        }
        taken = true;
        takenIndex = dictionary->indexNumber;
        const StatusCode status = SearchTermIn(instance, *dictionary, termIndex, term, text);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

// A text's length, and whether it holds '*' (which matches any run).
struct TemplateShape {
    size_t length = 0;
    bool anyRun = false;
};

TemplateShape ShapeOf(const char *text) {
    TemplateShape shape;
    if (text == nullptr) return shape;
    for (; text[shape.length] != '\0'; ++shape.length) shape.anyRun |= text[shape.length] == '*';
    return shape;
}

// Whether two texts are more than one edit apart by their lengths alone.
// Every edit changes a length by at most one and '?' stands for one
// character only, so without '*' the distance is at least the difference
// of the lengths.
bool LengthsRuleOutOneEdit(const TemplateShape &a, const TemplateShape &b) {
    if (a.anyRun || b.anyRun) return false;
    return (a.length > b.length ? a.length - b.length : b.length - a.length) > 1;
}

}  // namespace

bool TemplateFit(const Dictionary &dictionary, const char *text) {
    char pattern[kMaxItemText + 1];
    const char *compared = text;
    if ((dictionary.flags & kDictionaryRawTemplates) == 0) {
        uint32_t length = 0;
        for (const char *p = text; *p != '\0'; ++p) {
            char c = 0;
            if (IsMvsLetter(*p)) c = 'A';
            else if (IsMvsDigit(*p)) c = 'N';
            else if (*p == '?') c = '?';
            if (c == 0) continue;
            // A pattern longer than any text an item can hold fits nothing.
            if (length == kMaxItemText) return false;
            pattern[length++] = c;
        }
        pattern[length] = '\0';
        compared = pattern;
    }
    const TemplateShape comparedShape = ShapeOf(compared);
    for (uint32_t i = 0; i < dictionary.templateCount; ++i) {
        const char *candidate = dictionary.templates[i];
        if (LengthsRuleOutOneEdit(ShapeOf(candidate), comparedShape)) continue;
        if (WithinEdits(candidate, compared, 1)) return true;
    }
    return false;
}

bool NonIndexedWordKept(const MVSInstance &instance, const char *word) {
    for (uint32_t i = 0; i < instance.nonIndexedCount; ++i) {
        if (instance.nonIndexedWords[i] == word) return true;
    }
    return false;
}

// The list has no capacity field: it holds kNonIndexedFirstCapacity
// entries at first and doubles whenever its count reaches a power of two
// at or above that, so the capacity follows from the count.
StatusCode KeepNonIndexedWord(MVSInstance *instance, const char *word) {
    if (NonIndexedWordKept(*instance, word)) return KT_OK;
    const uint32_t count = instance->nonIndexedCount;
    if (count == UINT32_MAX) return _ErrorSignal(KT_ERR_NO_MEMORY, "MVS: unable to store non-indexed word.", 1);
    if (count == 0 || (count >= kNonIndexedFirstCapacity && std::has_single_bit(count))) {
        const uint64_t capacity = count == 0 ? kNonIndexedFirstCapacity : uint64_t{count} * 2;
        void *block = _ReAllocFixed(instance->nonIndexedWords, 0, capacity * sizeof(char *));
        if (block == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "MVS: unable to store non-indexed word.", 1);
        instance->nonIndexedWords = static_cast<char **>(block);
    }
    instance->nonIndexedWords[count] = const_cast<char *>(word);
    instance->nonIndexedCount = count + 1;
    return KT_OK;
}

StatusCode BuildItems(MVSInstance *instance) {
    SearchState &state = *instance->work;
    state.items.Clear();
    state.qualifierMatches.Clear();
    const MVSSearchRequest *request = state.request;
    if (request == nullptr || request->ptTerms == nullptr) return KT_OK;
    for (uint32_t t = 0; t < request->dwTermCount; ++t) {
        const MVSTerm &term = request->ptTerms[t];
        if ((term.qwFlags & KT_MVS_TERM_SEARCH) == 0) continue;
        const StatusCode status = BuildTermItems(instance, t, term);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

}  // namespace kt::mvs
