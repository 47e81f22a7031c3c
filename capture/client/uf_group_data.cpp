// Grouping of the current list: the choice of scheme by the data set's
// pick-list configuration, and the small questions the schemes ask of an
// address.
#include "capture/client/uf_group.h"
#include "capture/picklist/uf_picklist.h"

namespace kt::capture {

namespace {

constexpr uint32_t kGroupConfigByObject = 0;
constexpr uint32_t kGroupConfigHierarchical = 1;
constexpr uint64_t kGroupAusKey = uint64_t{'A'} << 16 | uint64_t{'U'} << 8 | 'S';

}  // namespace

int ContainsObject(const LLD *lld, uint32_t objectCode) { return FindObjectType(lld, objectCode) != nullptr ? 1 : 0; }

int HasLevelAt(const LLD *lld, uint64_t position) {
    if (lld == nullptr || lld->pptObj == nullptr) return 0;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->pptLevel == nullptr) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            if (object->pptLevel[l] != nullptr && object->pptLevel[l]->dwPos == position) return 1;
        }
    }
    return 0;
}

StatusCode GroupData(UFInstance *session) {
    if (session == nullptr || session->ptCurrent == nullptr) return KT_OK;
    Picklist *list = session->ptCurrent;
    PicklistItem *stepFrom = list->ptStepFrom;
    if (session->wPicklistConfig == kGroupConfigHierarchical) {
        // Entries under a premise are already the members of one building.
        if (stepFrom != nullptr && (stepFrom->ptData == nullptr || ContainsObject(stepFrom->ptData, KT_OBJ_PREMISE)))
            return KT_OK;
        return GroupHierarchical(session);
    }
    if (session->wPicklistConfig != kGroupConfigByObject) return KT_OK;

    const int aus = session->dwCountryKey == kGroupAusKey ? 1 : 0;
    StatusCode status = KT_OK;
    if (aus && (status = AustralianGrouping(session)) != KT_OK) return status;
    const int premiseStep = stepFrom != nullptr && ContainsObject(stepFrom->ptData, KT_OBJ_PREMISE) ? 1 : 0;
    if (aus && premiseStep && (status = TakePhantomAncillary(session, list, stepFrom)) != KT_OK) return status;
    return GroupByDataObject(session, list, premiseStep, aus);
}

}  // namespace kt::capture
