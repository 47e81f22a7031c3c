// The data set's PO box names as the session keeps them for the engines:
// read from the country data, normalised as input terms are, and owned by
// the session until the next read or DestroyPOBoxText.
#include <cstring>

#include "capture/picklist/uf_picklist.h"
#include "kt_countrydata.h"
#include "kt_general.h"
#include "kt_match.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::capture {
namespace {

constexpr size_t kPOBoxNameSize = 32;
// Plain normalisation: no wildcards kept.
constexpr uint32_t kPOBoxNormaliseKind = 0;

}  // namespace

// Statuses: 0, -1001 ("allocating PO box array", "allocating PO box
// string") or the country data's status for a name it cannot give; the
// names read before a failure stay with the session.
StatusCode GetPOBoxText(UFInstance *session) {
    DestroyPOBoxText(session);
    if (session->hCDF == nullptr) return KT_OK;
    const uint32_t count = KTCDF_GetPOBoxCount(session->hCDF);
    if (count == 0) return KT_OK;
    session->ppsPOBoxes = static_cast<char **>(_AllocFixed(KT_ALLOC_ZERO, sizeof(char *) * count));
    if (session->ppsPOBoxes == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "allocating PO box array", 1);
    session->dwPOBoxCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        auto *name = static_cast<char *>(_AllocFixed(KT_ALLOC_ZERO, kPOBoxNameSize));
        if (name == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "allocating PO box string", 1);
        session->ppsPOBoxes[i] = name;
        const StatusCode status = KTCDF_GetPOBoxInfo(session->hCDF, i, name, kPOBoxNameSize, nullptr);
        if (status != KT_OK) return status;
        KTLL2_PreprocessInputTerms(name, kPOBoxNormaliseKind);
    }
    return KT_OK;
}

void DestroyPOBoxText(UFInstance *session) {
    for (uint32_t i = 0; session->ppsPOBoxes != nullptr && i < session->dwPOBoxCount; ++i)
        KTFreeFixed(session->ppsPOBoxes[i]);
    KTFreeFixed(session->ppsPOBoxes);
    session->ppsPOBoxes = nullptr;
    session->dwPOBoxCount = 0;
}

uint64_t TotalStringLength(char *const *texts, uint32_t count) {
    uint64_t total = 0;
    for (uint32_t i = 0; texts != nullptr && i < count; ++i) {
        total += (texts[i] != nullptr ? std::strlen(texts[i]) : 0) + 1;
    }
    return total;
}

}  // namespace kt::capture
