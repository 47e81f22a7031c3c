/*
 * Frees the scan state's buffers and resets the structures to their initial values, so that no
 * stale pointer or count stays behind for later use.
 */
#include "verify/engine/matching/engine_scan_state.h"

#include <cstring>

#include "kt_memory.h"

namespace kt::engine {

void ReleaseVisitedList(VisitedList *list) {
    if (list == nullptr) return;
    KTFreeFixed(list->positions);
    KTFreeFixed(list->ambiguity);
    KTFreeFixed(list->index);
    *list = VisitedList{};
}

void ForgetVisitedIndex(VisitedList *list) {
    if (list == nullptr) return;
    // With indexed at 0 no slot is filled, so clearing the table can be skipped.
    if (list->indexed != 0 && list->index != nullptr)
        std::memset(list->index, 0, list->indexCapacity * sizeof(uint64_t));
    list->indexed = 0;
}

void ReleaseScanState(ScanState *state) {
    if (state == nullptr) return;
    KTFreeFixed(state->premises.entries);
    for (VisitedList &list : state->visited) ReleaseVisitedList(&list);
    // The merged LLD is a structure with its own destroy call, unlike the flat buffers around it.
    if (state->context.candidate != nullptr) KTLL2_DestroyData(&state->context.candidate);
    for (PartialMatchArray &array : state->partial) KTFreeFixed(array.positions);
    KTFreeFixed(state->secondStreets.positions);
    KTFreeFixed(state->standardCopy);
    KTFreeFixed(state->weightedCopy);
    ResetMatch(&state->frxFirstStreet);
    KTFreeFixed(state->scanInput);
    KTFreeFixed(state->elementPool);
    *state = ScanState{};
}

}  // namespace kt::engine
