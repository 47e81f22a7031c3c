// String arrays of the verification settings: an array of pointers to
// zeroed fixed-size texts, taken and given back through the allocator.
#include <cstdint>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "verify/client/settings/vrc_settings.h"

namespace kt::vrc {

StatusCode AllocStringArray(char ***pppsArray, uint64_t qwCount, size_t nSize, const char *psMessage) {
    *pppsArray = nullptr;
    if (qwCount == 0) return KT_OK;
    if (qwCount > UINT64_MAX / sizeof(char *)) return _ErrorSignal(KT_ERR_NO_MEMORY, psMessage, 1);
    auto **array = static_cast<char **>(_AllocFixed(KT_ALLOC_ZERO, qwCount * sizeof(char *)));
    if (array == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, psMessage, 1);
    *pppsArray = array;
    for (uint64_t i = 0; i < qwCount; ++i) {
        array[i] = static_cast<char *>(_AllocFixed(KT_ALLOC_ZERO, nSize));
        if (array[i] == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, psMessage, 1);
    }
    return KT_OK;
}

void FreeStringArray(char **ppsArray, uint64_t qwCount) {
    if (ppsArray == nullptr) return;
    for (uint64_t i = 0; i < qwCount; ++i) KTFreeFixed(ppsArray[i]);
    KTFreeFixed(ppsArray);
}

}  // namespace kt::vrc
