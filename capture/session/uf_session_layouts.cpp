#include "capture/session/uf_session_layouts.h"

#include "kt_format.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::capture {

// The number of entries the array has room for travels with it: the first
// allocation holds kLayoutGrowth entries, and later growth is the layout
// operations' (they know the count in use).
StatusCode EnsureLayoutArray(UFInstance *session) {
    if (session->ptLayouts != nullptr) return KT_OK;
    session->ptLayouts = static_cast<UFLayout *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(UFLayout) * kLayoutGrowth));
    if (session->ptLayouts == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "UFW: Allocating layouts", 1);
    session->dwLayoutCount = 0;
    session->dwCurrentLayout = 0;
    return KT_OK;
}

void DeleteLayoutArray(UFInstance *session) {
    if (session->ptLayouts != nullptr) {
        for (uint32_t i = 0; i < session->dwLayoutCount; ++i)
            if (session->ptLayouts[i].ptSpec != nullptr) KTFormat_DeleteSpec(session->ptLayouts[i].ptSpec);
        KTFreeFixed(session->ptLayouts);
    }
    session->ptLayouts = nullptr;
    session->dwLayoutCount = 0;
    session->dwCurrentLayout = 0;
}

}  // namespace kt::capture
