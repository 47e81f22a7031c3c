#include "verify/engine/matching/engine_scan_state.h"

#include "kt_memory.h"

namespace kt::engine {

void ReleaseVisitedList(VisitedList *list) {
    if (list == nullptr) return;
    KTFreeFixed(list->positions);
    KTFreeFixed(list->ambiguity);
    *list = VisitedList{};
}

void ReleaseScanState(ScanState *state) {
    if (state == nullptr) return;
    KTFreeFixed(state->premises.entries);
    for (VisitedList &list : state->visited) ReleaseVisitedList(&list);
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
