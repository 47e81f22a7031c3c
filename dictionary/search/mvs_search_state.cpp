// The search state of an instance: made at its first search, emptied at
// the end of each search (its arrays keep their capacity), freed with the
// instance; and the queue of search nodes, which grows geometrically.
#include <new>

#include "dictionary/search/mvs_collate.h"
#include "dictionary/search/mvs_walk.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::mvs {

StatusCode EnsureSearchState(MVSInstance *instance, SearchState **state) {
    if (instance->work == nullptr) {
        void *block = _AllocFixed(KT_ALLOC_ZERO, sizeof(SearchState));
        if (block == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "MVS: unable to allocate search state", 1);
        instance->work = new (block) SearchState();
    }
    *state = instance->work;
    return KT_OK;
}

void ClearSearchState(MVSInstance *instance) {
    SearchState *state = instance->work;
    if (state == nullptr) return;
    FreeMatchData(state);
    state->request = nullptr;
    state->items.Clear();
    state->queue.Clear();
    state->queueRead = 0;
    state->queueGrowth = 0;
    state->walkFirstItem = 0;
    state->matches.Clear();
    state->walkMatches.Clear();
    state->qualifierMatches.Clear();
    state->qualifierMode = false;
    state->qualifierWordCount = 0;
    state->groupTotal = 0;
}

namespace {

// Bytes of one working array that an instance keeps from one search to the
// next; a search that grew an array beyond them gives it back at its end.
constexpr uint64_t kKeptSearchArrayBytes = 256 * 1024;

template <typename T>
void FreeWhenLarge(FixedArray<T> *array) {
    if (array->capacity * sizeof(T) > kKeptSearchArrayBytes) array->Free();
}

}  // namespace

void ReleaseLargeSearchArrays(MVSInstance *instance) {
    SearchState *state = instance->work;
    if (state == nullptr) return;
    FreeWhenLarge(&state->items);
    FreeWhenLarge(&state->queue);
    FreeWhenLarge(&state->matches);
    FreeWhenLarge(&state->walkMatches);
    FreeWhenLarge(&state->qualifierMatches);
}

void FreeSearchStateArrays(MVSInstance *instance) {
    SearchState *state = instance->work;
    if (state == nullptr) return;
    ClearSearchState(instance);
    state->items.Free();
    state->queue.Free();
    state->matches.Free();
    state->walkMatches.Free();
    state->qualifierMatches.Free();
    FreeNodeMemo(&state->nodeMemo);
    state->~SearchState();
    KTFreeFixed(state);
    instance->work = nullptr;
}

StatusCode GrowAndPushSearchNode(MVSInstance *instance, uint64_t position, uint64_t state) {
    FixedArray<SearchNode> &queue = instance->work->queue;
    // At least the growth increment the caller set, and half the queue again.
    const uint64_t step = instance->work->queueGrowth > 16 ? instance->work->queueGrowth : 16;
    if (!queue.Reserve(queue.count + 1, step)) {
        // The walk cannot go on without its queue: give the memory back.
        queue.Free();
        instance->work->queueRead = 0;
        return _ErrorSignal(KT_ERR_NO_MEMORY, "MVS: unable to create more search nodes.", 1);
    }
    queue.data[queue.count++] = SearchNode{position, state};
    return KT_OK;
}

}  // namespace kt::mvs
