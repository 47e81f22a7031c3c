// KTWD2Api: the entry of the Overlay data file reader. Routes each
// function code to its operation and leaves the status in the request.
#include "kernel/kt_started.h"
#include "kernel/log/kt_no_memory.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_status_overlay.h"
#include "overlay/ovd_reader.h"

namespace kt::overlay {
namespace {

StatusCode OnSet(OverlayReaderRequest *request) {
    auto *set = static_cast<OverlayDataSet *>(request->pvHandle);
    if (set == nullptr) return KT_ERR_WD2_BAD_FUNCTION;
    switch (request->dwFunction) {
    case KT_WD2_DEFINITION:
    case KT_WD2_DEFINITION2: {
        auto **out = reinterpret_cast<OverlaySetDefinition **>(request->aSlot[0]);
        if (out != nullptr) *out = set->ptDefinition;
        return KT_OK;
    }
    case KT_WD2_CLOSE_SET: CloseSetForReading(set); return KT_OK;
    default: return KT_ERR_WD2_BAD_FUNCTION;
    }
}

StatusCode OnReader(OverlayReaderRequest *request) {
    auto *reader = static_cast<OverlayReader *>(request->pvHandle);
    if (reader == nullptr) return KT_ERR_WD2_BAD_FUNCTION;
    switch (request->dwFunction) {
    case KT_WD2_CLOSE: CloseReader(reader); return KT_OK;
    case KT_WD2_LIST: return ListSets(reader, request);
    case KT_WD2_OPEN_SET: return OpenSet(reader, request);
    case KT_WD2_EVALUATE: return Evaluate(reader, request);
    case KT_WD2_DIRECTORY: {
        auto **out = reinterpret_cast<const char **>(request->aSlot[0]);
        if (out != nullptr) *out = reader->psDirectory;
        return KT_OK;
    }
    case KT_WD2_CHANGE_DIR: return ChangeDirectory(reader, reinterpret_cast<const char *>(request->aSlot[0]));
    default: return KT_ERR_WD2_BAD_FUNCTION;
    }
}

StatusCode Dispatch(OverlayReaderRequest *request) {
    switch (request->dwFunction) {
    case KT_WD2_OPEN: return OpenReader(request);
    case KT_WD2_DEFINITION:
    case KT_WD2_DEFINITION2:
    case KT_WD2_CLOSE_SET: return OnSet(request);
    case KT_WD2_CLOSE:
    case KT_WD2_LIST:
    case KT_WD2_OPEN_SET:
    case KT_WD2_EVALUATE:
    case KT_WD2_DIRECTORY:
    case KT_WD2_CHANGE_DIR: return OnReader(request);
    default: return KT_ERR_WD2_BAD_FUNCTION;
    }
}

}  // namespace
}  // namespace kt::overlay

extern "C" KT_API void KTWD2Api(OverlayReaderRequest *ptRequest) {
    if (ptRequest == nullptr) return;
    if (!kt::LibraryStarted()) {
        ptRequest->iStatus = KT_ERR_WD2_NOT_STARTED;
        return;
    }
    ptRequest->iStatus = kt::NoExceptionStatus([ptRequest] { return kt::overlay::Dispatch(ptRequest); });
}
