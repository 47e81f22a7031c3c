// The approximate walk of one trie with many search items at once, and the
// recording of the word ends it reaches (dictionary matches, or qualifier
// matches in qualifier mode).
#ifndef KT_MVS_WALK_H
#define KT_MVS_WALK_H

#include "dictionary/search/mvs_search_state.h"

namespace kt::mvs {

// The instance's search state, made at its first search (-1001 when it
// cannot be had). Its arrays keep their capacity until the instance closes.
StatusCode EnsureSearchState(MVSInstance *instance, SearchState **state);
// Empties the state at the end of a search (dictionary matches' data groups
// freed, counts 0, capacity kept); FreeSearchStateArrays gives everything back.
void ClearSearchState(MVSInstance *instance);
void FreeSearchStateArrays(MVSInstance *instance);
// After a search: frees each working array that grew beyond a few hundred
// kilobytes (the next search grows it again), so that one wide search does
// not hold its memory until the instance closes.
void ReleaseLargeSearchArrays(MVSInstance *instance);

// Queues one search node (growing the queue by its growth increment, at
// least geometrically). -1001 "MVS: unable to create more search nodes."
// The walk's steps queue a node for every child they follow: a queue with
// room takes it here, GrowAndPushSearchNode grows it first.
StatusCode GrowAndPushSearchNode(MVSInstance *instance, uint64_t position, uint64_t state);
inline StatusCode PushSearchNode(MVSInstance *instance, uint64_t position, uint64_t state) {
    FixedArray<SearchNode> &queue = instance->work->queue;
    if (queue.count >= queue.capacity) return GrowAndPushSearchNode(instance, position, state);
    queue.data[queue.count++] = SearchNode{position, state};
    return KT_OK;
}

// Processes the queue filled by the caller until it is exhausted; in
// qualifier mode (state.qualifierMode) item i is the i-th word of
// state.qualifierWords and word ends become qualifier matches. Empties the
// queue when it ends.
StatusCode WalkTrie(MVSInstance *instance, const Trie &trie);

}  // namespace kt::mvs

#endif
