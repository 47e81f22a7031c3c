// Texts of the kernel's main resource module ("KTKernel_Main") by number.
#include "kernel/resources/kt_resource_text.h"

#include "kernel/resources/kt_res_internal.h"

namespace kt {

bool KernelMainText(uint32_t dwNumber, char *psBuffer, size_t nSize) {
    if (psBuffer == nullptr || nSize < 2) return false;
    const ResModuleHandle module = __atomic_load_n(&gxKrnMain, __ATOMIC_ACQUIRE);
    return res::CopyTextByNumber(module, dwNumber, psBuffer, nSize, res::CutMode::kMarked) == res::TextStatus::kFound;
}

}  // namespace kt
