// A single-line entry found by a house number typed with its street: the
// engine's data reaches the premise the number matched but not the address
// below it. Stepped into, such an entry stands for its street, with the
// number as the text that picks the premises out; the premise level is
// then still open to a refine (it is not one of the step's matched
// elements), as after stepping into the street typed alone.
#include <cstring>

#include "capture/client/uf_data.h"
#include "capture/picklist/uf_picklist.h"
#include "kt_engine_protocol.h"
#include "kt_lld.h"

namespace kt::capture {

namespace {

bool NumberEntryHasObject(const LLD *lld, uint32_t objectCode) {
    for (uint32_t o = 0; lld->pptObj != nullptr && o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object != nullptr && object->wObjectCode == objectCode && object->wLevelCount > 0) return true;
    }
    return false;
}

// The premise texts of the data, in its level order, joined by blanks; false
// when there is none or they do not fit.
bool NumberEntryPremiseText(const LLD *lld, char *number, size_t size) {
    size_t used = 0;
    number[0] = '\0';
    for (uint32_t o = 0; lld->pptObj != nullptr && o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->wObjectCode != KT_OBJ_PREMISE || object->pptLevel == nullptr) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            for (uint32_t t = 0; level != nullptr && level->ptTag != nullptr && t < level->wTagCount; ++t) {
                const char *text = level->ptTag[t].sTagData;
                if (text == nullptr || text[0] == '\0') continue;
                const size_t n = std::strlen(text);
                if (used + (used > 0 ? 1 : 0) + n + 1 > size) return false;
                if (used > 0) number[used++] = ' ';
                std::memcpy(number + used, text, n + 1);
                used += n;
            }
        }
    }
    return used > 0;
}

}  // namespace

StatusCode NumberEntryStreet(UFInstance *session, Picklist *list, const LLD *lld, uint64_t itemFlags,
                             NumberEntryStep *step) {
    KTLL2_DestroyData(&step->street);
    step->reference = 0;
    step->number[0] = '\0';
    // Only the search's own entries: a premise entry of a stepped-into list
    // (a building with its flats) is the premise it shows.
    const bool root = list == nullptr || CrudestMatchHead(list) == &session->tBase;
    if (!root || session->dwCurrentEngineID != KT_UF_ENGINE_FUZZY || lld == nullptr ||
        (itemFlags & KT_UF_ITEM_ADDRESS_LEAF) != 0 || !NumberEntryHasObject(lld, KT_OBJ_STREET) ||
        !NumberEntryPremiseText(lld, step->number, sizeof step->number)) {
        step->number[0] = '\0';
        return KT_OK;
    }
    PicklistItem holder{};
    const StatusCode status = CopyWholeObject(lld, &holder, KT_OBJ_PREMISE, kAnyCode, 0, nullptr);
    step->street = holder.ptData;
    if (status != KT_OK || step->street == nullptr) {
        KTLL2_DestroyData(&step->street);
        step->number[0] = '\0';
        return status;
    }
    step->reference = GetMaxOffset(step->street);
    return KT_OK;
}

}  // namespace kt::capture
