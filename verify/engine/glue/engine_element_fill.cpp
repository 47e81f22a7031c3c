// Taking decoded element lists into element arrays.
#include "verify/engine/glue/engine_element_fill.h"

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::engine {

// The reset drops any previous items pointer without freeing it, so an array that already owns
// elements must go through FreeElementArray first.
StatusCode FillElementArray(ElementArray *array, const kt::vrc::InitElementList &list, bool withMask,
                            const char *failText) {
    *array = ElementArray{};
    if (list.empty()) return KT_OK;
    auto *items = static_cast<OLT *>(_AllocFixed(0, sizeof(OLT) * list.size()));
    if (items == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, failText, 1);
    uint64_t mask = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        items[i] = ElementFromInit(list[i]);
        // Codes 64 apart share a bit (3 and 67 both set bit 3), so a set bit only suggests a code,
        // while a clear one rules it out.
        mask |= ElementMaskBit(items[i].wObjectCode);
    }
    array->count = static_cast<uint32_t>(list.size());
    array->items = items;
    // Without withMask a zero mask says nothing about the contents; count does.
    array->mask = withMask ? mask : 0;
    return KT_OK;
}

void FreeElementArray(ElementArray *array) {
    KTFreeFixed(array->items);
    *array = ElementArray{};
}

}  // namespace kt::engine
