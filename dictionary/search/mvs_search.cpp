// The dictionary search: pass after pass, the terms due become search items,
// every dictionary's trie is walked once per batch of its items, and the
// collation reports what was found and decides whether another pass with
// wider edit allowances follows.
#include "dictionary/search/mvs_search.h"

#include <algorithm>

#include "dictionary/search/mvs_collate.h"
#include "dictionary/search/mvs_items.h"
#include "dictionary/search/mvs_search_pass.h"
#include "dictionary/search/mvs_walk.h"

namespace kt::mvs {
namespace {

// Queue room an item is expected to need: its fan-out grows with its
// edit allowance.
uint64_t QueueShare(const SearchItem &item) {
    if (item.allowance == 0) return 100;
    return item.allowance == 1 ? 1000 : 10000;
}

bool ItemOfDictionary(const SearchItem &item, const Dictionary &dictionary) {
    return item.indexNumber == dictionary.indexNumber && item.dictionaryNumber == dictionary.dictionaryNumber &&
           item.length <= kMaxItemText;
}

// The root of a trie: record 0 of a decoded trie, else its first byte.
uint64_t TrieRoot(const Trie &trie) { return trie.decoded != nullptr ? 0 : trie.start; }

// Walks the dictionary's trie with its items among items first..first+255
// (the walk tells items apart by one byte). *queued: whether any was.
StatusCode WalkItemBatch(MVSInstance *instance, const Dictionary &dictionary, uint64_t first, bool *queued) {
    SearchState &state = *instance->work;
    const uint64_t end = std::min<uint64_t>(state.items.count, first + kMaxItemsPerWalk);
    state.walkFirstItem = static_cast<uint32_t>(first);
    state.queue.Clear();
    state.queueRead = 0;
    state.queueGrowth = 0;
    for (uint64_t i = first; i < end; ++i) {
        if (ItemOfDictionary(state.items[i], dictionary)) state.queueGrowth += QueueShare(state.items[i]);
    }
    const uint64_t root = TrieRoot(dictionary.wordTrie);
    *queued = false;
    for (uint64_t i = first; i < end; ++i) {
        const SearchItem &item = state.items[i];
        if (!ItemOfDictionary(item, dictionary)) continue;
        const bool finalStar = item.length > 0 && item.text[item.length - 1] == '*';
        const StatusCode status =
            PushSearchNode(instance, root,
                           PackNodeState(static_cast<uint8_t>(i - first), static_cast<uint8_t>(item.length),
                                         item.allowance, finalStar ? kNodeFinalStar : 0));
        if (status != KT_OK) return status;
        *queued = true;
    }
    if (!*queued) return KT_OK;
    return WalkTrie(instance, dictionary.wordTrie);
}

}  // namespace

StatusCode WalkPassDictionaries(MVSInstance *instance) {
    SearchState &state = *instance->work;
    for (const Dictionary *dictionary = instance->dictionaries; dictionary != nullptr; dictionary = dictionary->next) {
        const Trie &trie = dictionary->wordTrie;
        // A trie without nodes holds no words.
        if (trie.decoded == nullptr && trie.end <= trie.start) continue;
        uint64_t next = 0;
        while (next < state.items.count) {
            // The batch starts at the dictionary's next item.
            while (next < state.items.count && !ItemOfDictionary(state.items[next], *dictionary)) ++next;
            if (next == state.items.count) break;
            bool queued = false;
            const StatusCode status = WalkItemBatch(instance, *dictionary, next, &queued);
            state.queue.Clear();
            state.queueRead = 0;
            if (status != KT_OK) return status;
            next += kMaxItemsPerWalk;
        }
    }
    state.walkFirstItem = 0;
    return KT_OK;
}

StatusCode MVSDictSearch(MVSInstance *instance, MVSSearchRequest *request) {
    SearchState *state = nullptr;
    StatusCode status = EnsureSearchState(instance, &state);
    if (status != KT_OK) return status;
    state->request = request;
    status = BuildItems(instance);
    while (status == KT_OK && state->items.count > 0) {
        status = WalkPassDictionaries(instance);
        if (status != KT_OK) break;
        status = MatchCompare(instance);
        if (status != 1) break;
        // 1: another pass with the terms' wider allowances.
        status = BuildItems(instance);
    }
    state->items.Clear();
    return status;
}

}  // namespace kt::mvs
