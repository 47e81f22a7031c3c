// KTSHUApi, the exported entry of the shared-object registry, and the
// component's marker function.
#include "kernel/kt_shu_internal.h"
#include "kt_general.h"

// Passes the request to the handler its dwFunction selects and reports the outcome twice, as
// return value and in iStatus; a null request has only the return value.
extern "C" KT_API StatusCode KTSHUApi(ShuRequest *ptRequest) {
    if (ptRequest == nullptr) return _ErrorSignal(KT_ERR_SHU_BAD_REQUEST, "SHR: No request", 1);
    StatusCode status;
    switch (ptRequest->dwFunction) {
        case KT_SHU_START:
            status = kt::shu::Start();
            break;
        case KT_SHU_ACQUIRE:
            status = kt::shu::Acquire(ptRequest);
            break;
        case KT_SHU_RELEASE:
            status = kt::shu::Release(ptRequest);
            break;
        case KT_SHU_SHUTDOWN:
            status = kt::shu::Shutdown();
            break;
        default:
            // Unlike a null request, an unknown code is reported without _ErrorSignal.
            status = KT_ERR_SHU_BAD_FUNCTION;
            break;
    }
    // Stored last because Acquire lends iStatus to the create callback for its own result.
    ptRequest->iStatus = status;
    return status;
}

extern "C" KT_API void KTSHULD_ResourceDummy(void) {}
