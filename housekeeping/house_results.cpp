// The results that a server instance hands out (codes 0, 2, 3 and 4): owned
// strings and the instance limits of the last country list, valid until the
// instance's next such request.
#include <cstring>

#include "housekeeping/house_internal.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::house {

void ClearResults(HouseInstance *instance) {
    if (instance == nullptr) return;
    for (uint32_t i = instance->dwResultCount; i > 0; --i) KTFreeFixed(instance->ppsResults[i - 1]);
    KTFreeFixed(instance->ppsResults);
    instance->ppsResults = nullptr;
    instance->dwResultCount = 0;
    for (int32_t *&limits : instance->apiLimits) {
        KTFreeFixed(limits);
        limits = nullptr;
    }
}

StatusCode AddResult(HouseInstance *instance, std::string_view text, const char *failureDetail) {
    char *copy = static_cast<char *>(_AllocFixed(0, text.size() + 1));
    if (copy == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, failureDetail, 1);
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    const uint64_t count = instance->dwResultCount;
    auto **grown = static_cast<char **>(_ReAllocFixed(instance->ppsResults, 0, (count + 1) * sizeof(char *)));
    if (grown == nullptr) {
        KTFreeFixed(copy);
        return _ErrorSignal(KT_ERR_NO_MEMORY, failureDetail, 1);
    }
    grown[count] = copy;
    instance->ppsResults = grown;
    instance->dwResultCount = static_cast<uint32_t>(count + 1);
    return KT_OK;
}

}  // namespace kt::house
