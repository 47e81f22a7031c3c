// What the trie walk records and reads of its items: the text of a walk
// item (a search item of the batch, or a word of a qualifier search), and
// the word ends reached, as dictionary matches (gathered during a walk,
// then sorted and merged into the search's matches) or as qualifier
// matches.
#include <algorithm>
#include <cstring>

#include "dictionary/index/mvs_index_bytes.h"
#include "dictionary/search/mvs_walk_internal.h"
#include "kernel/strings/kt_bytes.h"
#include "kt_general.h"
#include "kt_status_kernel.h"

namespace kt::mvs {
namespace {

// Growth of the match arrays, in entries.
constexpr uint64_t kDictionaryMatchStep = 25;
constexpr uint64_t kQualifierMatchStep = 20;

// Non-indexed words in match order: none first, then texts bytewise.
int CompareNonIndexed(const char *a, const char *b) {
    if (a == nullptr || b == nullptr) return (a != nullptr) - (b != nullptr);
    return std::strcmp(a, b);
}

// Order of index number, data position and term (the bisection's key).
int CompareMatchPlace(const DictionaryMatch &m, uint32_t indexNumber, uint64_t position, uint32_t term) {
    if (m.indexNumber != indexNumber) return m.indexNumber < indexNumber ? -1 : 1;
    if (m.dataPosition != position) return m.dataPosition < position ? -1 : 1;
    if (m.term != term) return m.term < term ? -1 : 1;
    return 0;
}

// Match order: index number, data position, term, non-indexed word.
int CompareMatches(const DictionaryMatch &a, const DictionaryMatch &b) {
    const int place = CompareMatchPlace(a, b.indexNumber, b.dataPosition, b.term);
    return place != 0 ? place : CompareNonIndexed(a.nonIndexed, b.nonIndexed);
}

// The entry of matches[0, count) equal to match, or null (bisection).
DictionaryMatch *FindEqualMatch(FixedArray<DictionaryMatch> &matches, uint64_t count, const DictionaryMatch &match) {
    uint64_t low = 0;
    uint64_t high = count;
    while (low < high) {
        const uint64_t middle = low + (high - low) / 2;
        if (CompareMatches(matches[middle], match) < 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low < count && CompareMatches(matches[low], match) == 0 ? &matches[low] : nullptr;
}

// The first u32 of a word-end payload (the data offset, or in a qualifier
// trie the index of the first qualifier record).
bool PayloadValue(const Trie &trie, const uint8_t *payload, uint32_t *value) {
    ByteReader reader(payload, trie.payloadLength);
    *value = reader.GetU32();
    return reader.Ok();
}

StatusCode RecordQualifierMatch(WalkContext &walk, uint32_t value, uint8_t item, uint8_t left) {
    // Only a word reached with no edit or with one edit names a qualifier.
    const uint8_t initial = walk.rootEdits[item];
    if (left != initial && left + 1 != initial) return KT_OK;
    const uint8_t used = static_cast<uint8_t>(initial - left);
    FixedArray<QualifierMatch> &matches = walk.state->qualifierMatches;
    for (QualifierMatch &match : matches) {
        if (match.payload == value && match.word == item) {
            match.edits = std::min(match.edits, used);
            return KT_OK;
        }
    }
    if (!matches.Reserve(matches.count + 1, kQualifierMatchStep) ||
        !matches.Push(QualifierMatch{value, item, used})) {
        return _ErrorSignal(KT_ERR_NO_MEMORY, "MVS: unable to allocate qualifier matches", 1);
    }
    return KT_OK;
}

}  // namespace

const uint8_t *QualifierWordText(const SearchState &state, uint8_t item, uint32_t *length) {
    *length = 0;
    if (item >= state.qualifierWordCount) return nullptr;
    const uint8_t *word = state.qualifierWords;
    const uint8_t *end = state.qualifierWords + sizeof state.qualifierWords;
    for (uint32_t n = 0; n < item; ++n) {
        const void *nul = std::memchr(word, 0, static_cast<size_t>(end - word));
        if (nul == nullptr) return nullptr;
        word = static_cast<const uint8_t *>(nul) + 1;
        if (word >= end) return nullptr;
    }
    uint32_t n = 0;
    while (word + n < end && word[n] != 0 && word[n] != ' ') ++n;
    *length = n;
    return word;
}

bool WalkItemPartial(const SearchState &state, uint8_t item) {
    if (state.qualifierMode) return false;
    const uint64_t index = uint64_t{state.walkFirstItem} + item;
    return index < state.items.count && state.items[index].partial != 0;
}

StatusCode RecordWordEnd(WalkContext &walk, const uint8_t *payload, uint8_t item, uint8_t left) {
    SearchState &state = *walk.state;
    uint32_t value = 0;
    if (!PayloadValue(*walk.trie, payload, &value)) return IndexCorrupt("MVS: word-end payload shorter than 4 bytes");
    if (state.qualifierMode) {
        return left == kPartialLeft ? KT_OK : RecordQualifierMatch(walk, value, item, left);
    }
    const uint64_t index = uint64_t{state.walkFirstItem} + item;
    if (index >= state.items.count) return KT_OK;
    const SearchItem &searchItem = state.items[index];
    if (searchItem.indexNumber >= walk.instance->indexCount) return KT_OK;
    DictionaryMatch match;
    match.indexNumber = searchItem.indexNumber;
    match.term = searchItem.term;
    if (left == kPartialLeft) {
        match.edits = kPartialEdits;
    } else {
        // Edits spent building the item plus those the walk spent; 255 is
        // the partial mark, so a full match stays below it.
        const uint32_t walked = searchItem.allowance > left ? searchItem.allowance - left : 0;
        match.edits = static_cast<uint8_t>(std::min<uint32_t>(searchItem.spent + walked, kPartialEdits - 1));
    }
    match.nonIndexed = searchItem.nonIndexed;
    const MVSSearchRequest *request = state.request;
    if (request != nullptr && request->ptTerms != nullptr && searchItem.term < request->dwTermCount) {
        match.filter = request->ptTerms[searchItem.term].pbyFilter;
    }
    match.dataPosition = uint64_t{walk.instance->indexes[searchItem.indexNumber].dataBase} + value;
    // Kept in the walk's order for now: MergeWalkMatches places them.
    if (!state.walkMatches.Reserve(state.walkMatches.count + 1, kDictionaryMatchStep) || !state.walkMatches.Push(match)) {
        return _ErrorSignal(KT_ERR_NO_MEMORY, "MVS: unable to allocate dictionary matches", 1);
    }
    return KT_OK;
}

StatusCode MergeWalkMatches(SearchState &state) {
    FixedArray<DictionaryMatch> &added = state.walkMatches;
    FixedArray<DictionaryMatch> &matches = state.matches;
    if (added.count == 0) return KT_OK;
    // The walk's matches in match order, equal ones joined (fewer edits).
    std::sort(added.data, added.data + added.count,
              [](const DictionaryMatch &a, const DictionaryMatch &b) { return CompareMatches(a, b) < 0; });
    uint64_t kept = 0;
    for (uint64_t i = 0; i < added.count; ++i) {
        if (kept != 0 && CompareMatches(added[kept - 1], added[i]) == 0) {
            added[kept - 1].edits = std::min(added[kept - 1].edits, added[i].edits);
            continue;
        }
        added[kept++] = added[i];
    }
    // One already held keeps its place (and its data groups) with the
    // fewer edits; the others are new.
    const uint64_t held = matches.count;
    uint64_t fresh = 0;
    for (uint64_t i = 0; i < kept; ++i) {
        DictionaryMatch *equal = FindEqualMatch(matches, held, added[i]);
        if (equal != nullptr) {
            equal->edits = std::min(equal->edits, added[i].edits);
            continue;
        }
        added[fresh++] = added[i];
    }
    added.Clear();
    if (fresh == 0) return KT_OK;
    if (!matches.Reserve(held + fresh, kDictionaryMatchStep)) {
        return _ErrorSignal(KT_ERR_NO_MEMORY, "MVS: unable to allocate dictionary matches", 1);
    }
    // Merge from the back: both runs are sorted and hold no equal entries.
    uint64_t a = held;
    uint64_t b = fresh;
    uint64_t to = held + fresh;
    while (b != 0) {
        if (a != 0 && CompareMatches(matches[a - 1], added[b - 1]) > 0) {
            matches[--to] = matches[--a];
        } else {
            matches[--to] = added[--b];
        }
    }
    matches.count = held + fresh;
    return KT_OK;
}

}  // namespace kt::mvs
