// The result arrays in which a requesting connection keeps the values that
// code 9 handed out, until its next request of the same kind.
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "messaging/admin/comms_admin_shared.h"

namespace kt::comms::admin {

StatusCode ResizeResults(CommsResultArray *array, uint64_t count) {
    if (count > array->qwCount) {
        auto *values =
            static_cast<ACCVal *>(_ReAllocFixed(array->ptValues, 0, count * sizeof(ACCVal)));
        if (values == nullptr) return KT_ERR_NO_MEMORY;
        for (uint64_t i = array->qwCount; i < count; ++i) ACCVal_Init(&values[i]);
        array->ptValues = values;
        array->qwCount = count;
        return KT_OK;
    }
    for (uint64_t i = count; i < array->qwCount; ++i) ACCVal_Clear(&array->ptValues[i]);
    if (count == 0) {
        KTFreeFixed(array->ptValues);
        array->ptValues = nullptr;
    }
    array->qwCount = count;
    return KT_OK;
}

}  // namespace kt::comms::admin
