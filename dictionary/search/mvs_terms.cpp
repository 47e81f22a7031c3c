// Term classification, threshold and the stable ordering of place lists.
#include "dictionary/search/mvs_terms.h"

#include <cstring>

#include "dictionary/search/mvs_char_class.h"
#include "kt_memory.h"
#include "kt_string.h"

namespace kt::mvs {
namespace {

constexpr uint32_t kMostShortLetters = 2;

// One or two letters and nothing else up to the end or the first blank
// (the letter-only words that a USA number recogniser leaves to the
// dictionary).
bool ShortLettersOnly(const char *text) {
    uint32_t letters = 0;
    // Only the first word is judged: "NY 10001" passes on "NY", while "N1" fails at the digit.
    // Empty text or a leading blank leaves the count at zero and gives false.
    for (; *text != '\0' && !IsMvsBlank(*text); ++text) {
        if (!IsMvsLetter(*text) || ++letters > kMostShortLetters) return false;
    }
    return letters != 0;
}

// Decides whether a term enters the count behind the threshold. The order matters: the flag and a
// postcode template fit win outright, text that is not number-like counts next, and number-like
// text is left with two exceptions, short letter words under the USA recogniser and grid
// references.
bool Counts(const MVSInstance &instance, const MVSSearchRequest &request, const MVSTerm &term, const char *text,
            int numberLike) {
    if ((term.qwFlags & KT_MVS_TERM_ALWAYS_COUNTS) != 0) return true;
    if (request.ppszTemplates != nullptr && request.dwTemplateCount != 0 &&
        IsPostcode(request.ppszTemplates, request.dwTemplateCount, text) != 0) {
        return true;
    }
    if (numberLike == 0) return true;
    if (instance.primary == &IsUSANumber && ShortLettersOnly(text)) return true;
    return IsGridRef(text) != 0;
}

// Entries are `words` u64 each, ordered by their first word.
bool Sorted(const uint64_t *entries, uint64_t count, uint32_t words) {
    // Only a strict decrease fails, so entries with equal first words pass as ordered and keep
    // their places.
    for (uint64_t i = 1; i < count; ++i) {
        if (entries[i * words] < entries[(i - 1) * words]) return false;
    }
    return true;
}

// Stable insertion sort in place: the fallback when no scratch is had.
void InsertionSort(uint64_t *entries, uint64_t count, uint32_t words) {
    // Holds the widest entry, two fixed words plus the optional number and extra words that
    // SortList adds.
    uint64_t held[4];
    for (uint64_t i = 1; i < count; ++i) {
        std::memcpy(held, entries + i * words, words * sizeof(uint64_t));
        uint64_t j = i;
        // The strict comparison stops at an equal position, which keeps the sort stable.
        for (; j > 0 && entries[(j - 1) * words] > held[0]; --j) {
            std::memcpy(entries + j * words, entries + (j - 1) * words, words * sizeof(uint64_t));
        }
        std::memcpy(entries + j * words, held, words * sizeof(uint64_t));
    }
}

// Stable bottom-up merge sort through a scratch area of the same size.
void MergeSort(uint64_t *entries, uint64_t count, uint32_t words, uint64_t *scratch) {
    uint64_t *from = entries;
    uint64_t *to = scratch;
    // Runs double in length each pass. Five entries take widths 1, 2 and 4, so three passes.
    for (uint64_t width = 1; width < count; width *= 2) {
        for (uint64_t left = 0; left < count; left += 2 * width) {
            // Both bounds are clamped to count: with five entries, width 2 and left 4, middle and
            // right are both 5 and the lone entry is just copied.
            const uint64_t middle = left + width < count ? left + width : count;
            const uint64_t right = middle + width < count ? middle + width : count;
            uint64_t a = left;
            uint64_t b = middle;
            uint64_t out = left;
            while (a < middle || b < right) {
                // Taking from the left run on equal positions keeps the order.
                const bool fromLeft = b >= right || (a < middle && from[a * words] <= from[b * words]);
                const uint64_t take = fromLeft ? a++ : b++;
                std::memcpy(to + out++ * words, from + take * words, words * sizeof(uint64_t));
            }
        }
        uint64_t *swap = from;
        from = to;
        to = swap;
    }
    // After an odd number of passes the result lies in scratch and must be copied back, because
    // the caller frees scratch.
    if (from != entries) std::memcpy(entries, from, count * words * sizeof(uint64_t));
}

void SortList(MVSPlaceList *list) {
    if (list == nullptr || list->pqwEntries == nullptr || list->qwCount < 2) return;
    const uint32_t words = 2 + (list->dwNumber != 0 ? 1 : 0) + (list->dwExtra != 0 ? 1 : 0);
    if (Sorted(list->pqwEntries, list->qwCount, words)) return;
    const uint64_t bytes = list->qwCount * words * sizeof(uint64_t);
    // The product above may wrap for a huge count, so it is used only once this division shows
    // that it fits.
    auto *scratch = list->qwCount <= UINT64_MAX / (words * sizeof(uint64_t))
                        ? static_cast<uint64_t *>(_AllocFixed(0, bytes))
                        : nullptr;
    if (scratch == nullptr) {
        // Slower on long lists but needs no memory, so a refused allocation still leaves the list
        // ordered.
        InsertionSort(list->pqwEntries, list->qwCount, words);
        return;
    }
    MergeSort(list->pqwEntries, list->qwCount, words, scratch);
    KTFreeFixed(scratch);
}

}  // namespace

// With 5 counting terms of 7 and 2 misses the threshold is 3. With 1 counting term of 4 and 2
// misses the total is used instead, giving 2; the result never drops below 0.
uint32_t MatchThreshold(uint32_t countingTerms, uint32_t termCount, uint32_t allowedMisses) {
    if (countingTerms >= allowedMisses) return countingTerms - allowedMisses;
    return termCount >= allowedMisses ? termCount - allowedMisses : 0;
}

void ClassifyTerms(MVSInstance *instance, MVSSearchRequest *request) {
    const uint32_t count = request->ptTerms != nullptr ? request->dwTermCount : 0;
    // Later steps can only turn this off, never on again.
    instance->strictFirstPass =
        !(count != 0 && (request->ptTerms[0].qwFlags & KT_MVS_TERM_NO_STRICT) != 0 && request->dwAllowedMisses != 0);
    uint32_t counting = 0;
    for (uint32_t i = 0; i < count; ++i) {
        MVSTerm &term = request->ptTerms[i];
        // A pre-expanded term counts without a look at its text, gets no search flag here, and its
        // edit distance leaves the strict first pass alone.
        if ((term.qwFlags & KT_MVS_TERM_PRE_EXPANDED) != 0) {
            term.qwFlags |= KT_MVS_TERM_COUNTS;
            ++counting;
            continue;
        }
        const char *text = term.pszText != nullptr ? term.pszText : "";
        // Without a recogniser the result is 0, so Counts accepts every term.
        const int numberLike = instance->primary != nullptr ? instance->primary(text) : 0;
        term.qwFlags |= KT_MVS_TERM_SEARCH;
        // A term that does not count keeps its search flag, but its edit distance has no say in
        // the strict first pass.
        if (!Counts(*instance, *request, term, text, numberLike)) continue;
        term.qwFlags |= KT_MVS_TERM_COUNTS;
        ++counting;
        if (term.dwEditDistance != 0) instance->strictFirstPass = false;
    }
    instance->threshold = MatchThreshold(counting, count, request->dwAllowedMisses);
}

void SortPlaceLists(const MVSSearchRequest &request) {
    if (request.ptTerms == nullptr) return;
    for (uint32_t i = 0; i < request.dwTermCount; ++i) {
        const MVSTerm &term = request.ptTerms[i];
        if ((term.qwFlags & KT_MVS_TERM_PRE_EXPANDED) == 0 || term.pptLists == nullptr) continue;
        for (uint32_t l = 0; l < term.dwListCount; ++l) SortList(term.pptLists[l]);
    }
}

}  // namespace kt::mvs
