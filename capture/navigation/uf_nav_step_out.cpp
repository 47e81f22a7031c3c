// Stepping out of a list the framework holds: back through refinements,
// then to the parent list or, from the crudest list, to the top.
#include "capture/navigation/uf_nav.h"
#include "capture/records/uf_engine.h"
#include "capture/records/uf_records.h"
#include "kt_list.h"

namespace kt::capture {

namespace {

// The step-in type of the level an engine pushes for a dummy PO box.
constexpr uint64_t kStepOutDummyPOBoxType = 3;
// A list left whose first entry is one of these is emptied (unless it lists
// the people at an address).
constexpr uint64_t kStepOutEmptiedFirst =
    KT_UF_ITEM_ERROR_MESSAGE | KT_UF_ITEM_INFORMATIONAL | KT_UF_ITEM_DUMMY_PO_BOX | KT_UF_ITEM_EXP_RANGE;

void StepOutLeave(Picklist *left) {
    if (left->ptItems == nullptr || left->dwExactMatches == 0) return;
    if ((left->ptItems[0].dwFlags & kStepOutEmptiedFirst) == 0) return;
    if (left->ptStepFrom != nullptr && (left->ptStepFrom->dwFlags & KT_UF_ITEM_PERSON) != 0) return;
    ClearMatchHead(left);
}

}  // namespace

StatusCode UFStepOut(UFInstance *session, UFRequest *request, int *atTop) {
    if (atTop != nullptr) *atTop = 0;
    FinishRequest(request, KT_OK);
    session->sPrompt[0] = '\0';
    session->dwPromptLen = 0;
    if (session->ptCurrent == nullptr) return 0;
    if (session->bHandling == 0 && (session->ptCrude == &session->tBase || session->ptCurrent != session->ptCrude))
        return 0;

    while (session->ptCurrent->ptCrude != nullptr && session->ptCurrent->bFakedStepIn == 0)
        session->ptCurrent = session->ptCurrent->ptCrude;

    StepLevelHead *head = &session->tStepLevelHead;
    StepLevel *level = GetCurrentStepLevel(head);
    if (session->ptCurrent == session->ptCrude) {
        if (level != nullptr && level->dwStepInType == kStepOutDummyPOBoxType) ResetToBase(session);
        if (session->ptCurrent == session->ptCrude) {
            session->bHandling = 0;
            ClearMatchHead(session->ptCrude);
        }
        if (atTop != nullptr) *atTop = 1;
    } else {
        Picklist *left = session->ptCurrent;
        // A list without a parent can only be the crudest one's refinement.
        session->ptCurrent = left->ptParent != nullptr ? left->ptParent : session->ptCrude;
        StepOutLeave(left);
    }

    bool engineLevel = false;
    if (session->bHandling != 0 && level != nullptr) {
        if ((level->dwInformationalsPresent & KT_UF_LEVEL_HAS_DUMMY_PO_BOX) != 0)
            head->hPreferredPOBoxTypes = KTListDelete(head->hPreferredPOBoxTypes);
        if (level->wLibraryControl == KT_UF_ENGINE_FRAMEWORK)
            RemoveStepLevel(head);
        else
            engineLevel = true;
    }
    if (session->ptCurrent != nullptr) session->bShowAll = session->ptCurrent->bShowAll;
    return session->bHandling != 0 && !engineLevel ? 1 : 0;
}

}  // namespace kt::capture
