// The USPS component of this build: it holds no USPS data. It registers a
// handler that refuses every message, keeps the certified settings an
// engine instance opens it with, counts its users, and answers a search
// with every output filled empty so that the engine never reads an
// unwritten output.
#include <cstddef>
#include <cstring>
#include <mutex>
#include <vector>

#include "kernel/kt_started.h"
#include "kt_comms.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "kt_status_verify.h"
#include "kt_vru.h"
#include "messaging/comms_calls.h"
#include "messaging/glue_calls.h"

// The request layout other pieces build against: status before the handle,
// the fields of each code from offset 32, the search fields in their order.
static_assert(offsetof(VRURequest, qwSize) == 0);
static_assert(offsetof(VRURequest, dwVersion) == 8);
static_assert(offsetof(VRURequest, dwFunction) == 12);
static_assert(offsetof(VRURequest, iStatus) == 16);
static_assert(offsetof(VRURequest, pvHandle) == 24);
static_assert(offsetof(VRURequest, u) == 32);
static_assert(offsetof(VRUSearchFields, qwCountryIgnore) == 0);

namespace {

// The search fields in the order the component reads them.
constexpr size_t kVruSearchOrder[] = {
    offsetof(VRUSearchFields, qwCountryIgnore),  offsetof(VRUSearchFields, qwExtraIgnore),
    offsetof(VRUSearchFields, psStandardizedOutput), offsetof(VRUSearchFields, ppsLines),
    offsetof(VRUSearchFields, psText1),          offsetof(VRUSearchFields, qwText1Size),
    offsetof(VRUSearchFields, psText2),          offsetof(VRUSearchFields, qwText2Size),
    offsetof(VRUSearchFields, psText3),          offsetof(VRUSearchFields, qwText3Size),
    offsetof(VRUSearchFields, psText4),          offsetof(VRUSearchFields, qwText4Size),
    offsetof(VRUSearchFields, psText5),          offsetof(VRUSearchFields, qwText5Size),
    offsetof(VRUSearchFields, pptLLD),           offsetof(VRUSearchFields, pdwWeightedScore),
    offsetof(VRUSearchFields, pdwResultCode1),   offsetof(VRUSearchFields, pdwResultCode2),
    offsetof(VRUSearchFields, pdwConfidence),    offsetof(VRUSearchFields, pqwGeneric),
    offsetof(VRUSearchFields, pqwCountry),       offsetof(VRUSearchFields, pqwExtraCountry),
    offsetof(VRUSearchFields, pchCode1),         offsetof(VRUSearchFields, pchCode2),
    offsetof(VRUSearchFields, pchCode3),         offsetof(VRUSearchFields, pchCode4),
    offsetof(VRUSearchFields, pdwValueA),        offsetof(VRUSearchFields, pdwValueB),
    offsetof(VRUSearchFields, ptLog),
};

// Each field 8 bytes after the one before it: in order, nothing between.
constexpr bool VruSearchFieldsInOrder() {
    for (size_t i = 1; i < sizeof kVruSearchOrder / sizeof kVruSearchOrder[0]; ++i) {
        if (kVruSearchOrder[i] != kVruSearchOrder[i - 1] + 8) return false;
    }
    return true;
}
static_assert(VruSearchFieldsInOrder());
static_assert(offsetof(VRUOpenFields, ptSettings) == 0);

}  // namespace

namespace kt::engine {
namespace {

// The component's state across its users.
struct VruComponent {
    std::mutex lock;
    uint32_t users = 0;
    VRUCertifiedSettings settings{};  // the last opened settings, kept as they came
};

VruComponent &VruState() {
    static VruComponent component;
    return component;
}

// Every message of the component's range: its body is read whole so that
// nothing is left for the next message, then refused.
StatusCode VruHandler(CommsConnection *connection) {
    try {
        uint64_t length = 0;
        const StatusCode status = kt::comms::ReceiveBody(connection, nullptr, 0, &length);
        if (status != KT_OK) return status;
        std::vector<uint8_t> body;
        kt::comms::GlueReadBody(connection, length, &body, "allocating receive buffer");
        return KT_ERR_COMMS_NOT_SERVED;
    } catch (...) {
        return KT_ERR_COMMS_NOT_SERVED;
    }
}

StatusCode VruInitialise(void *server) {
    CommsRequest request = kt::comms::CommsBlock(KT_COMMS_REGISTER);
    request.aSlot[0] = kt::comms::Slot(server);
    request.aSlot[1] = reinterpret_cast<uintptr_t>(&VruHandler);
    request.aSlot[2] = KT_VRU_MSG_FIRST;
    request.aSlot[3] = KT_VRU_MSG_LAST;
    return KTComms(&request);
}

StatusCode VruOpen(const VRUOpenFields &fields) {
    VruComponent &component = VruState();
    std::lock_guard<std::mutex> guard(component.lock);
    if (fields.ptSettings != nullptr) component.settings = *fields.ptSettings;
    ++component.users;
    return KT_OK;
}

StatusCode VruClose() {
    VruComponent &component = VruState();
    std::lock_guard<std::mutex> guard(component.lock);
    if (component.users != 0) --component.users;
    if (component.users == 0) component.settings = VRUCertifiedSettings{};
    return KT_OK;
}

void VruEmptyText(char *text, uint64_t size) {
    if (text != nullptr && size > 0) text[0] = 0;
}

template <typename T>
void VruZero(T *out) {
    if (out != nullptr) *out = 0;
}

// Fills every output of a search with its empty value; value A is an
// input as well and stays as it came.
StatusCode VruSearch(const VRUSearchFields &fields) {
    VruEmptyText(fields.psText1, fields.qwText1Size);
    VruEmptyText(fields.psText2, fields.qwText2Size);
    VruEmptyText(fields.psText3, fields.qwText3Size);
    VruEmptyText(fields.psText4, fields.qwText4Size);
    VruEmptyText(fields.psText5, fields.qwText5Size);
    if (fields.pptLLD != nullptr) *fields.pptLLD = nullptr;
    VruZero(fields.pdwWeightedScore);
    VruZero(fields.pdwResultCode1);
    VruZero(fields.pdwResultCode2);
    VruZero(fields.pdwConfidence);
    VruZero(fields.pqwGeneric);
    VruZero(fields.pqwCountry);
    VruZero(fields.pqwExtraCountry);
    VruZero(fields.pchCode1);
    VruZero(fields.pchCode2);
    VruZero(fields.pchCode3);
    VruZero(fields.pchCode4);
    VruZero(fields.pdwValueB);
    return KT_OK;
}

StatusCode VruServe(VRURequest *request) {
    if (!kt::LibraryStarted()) return KT_ERR_VRC_NOT_STARTED;
    switch (request->dwFunction) {
    case KT_VRU_INITIALISE: return VruInitialise(request->pvHandle);
    case KT_VRU_OPEN: return VruOpen(request->u.tOpen);
    case KT_VRU_SEARCH: return VruSearch(request->u.tSearch);
    case KT_VRU_CLOSE: return VruClose();
    default: return KT_ERR_VRU_BAD_FUNCTION;
    }
}

}  // namespace
}  // namespace kt::engine

extern "C" KT_API StatusCode KTVRUAccess(VRURequest *ptRequest) {
    if (ptRequest == nullptr) return kt::LibraryStarted() ? KT_ERR_VRU_BAD_FUNCTION : KT_ERR_VRC_NOT_STARTED;
    StatusCode status;
    try {
        status = kt::engine::VruServe(ptRequest);
    } catch (...) {
        status = KT_ERR_NO_MEMORY;
    }
    ptRequest->iStatus = status;
    return status;
}
