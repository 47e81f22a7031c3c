// The USPS component's entry KTVRUAccess: initialise (the library's
// registration, the exit callback, the message handler on a server and the
// component's once-per-process set-up), open, search and close of the USPS
// data layer counted by users, the data information; the description of
// the USPS data for housekeeping and the exit callback that takes it down.
#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>

#include "kernel/kt_started.h"
#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_comms.h"
#include "kt_general.h"
#include "kt_house.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_verify.h"
#include "kt_thread.h"
#include "kt_vru.h"
#include "messaging/comms_calls.h"
#include "verify/engine/usps/engine_usps_layer.h"
#include "verify/engine/usps/engine_vru_component.h"

// The request layout other pieces build against: status before the handle,
// the fields of each code from offset 32, the search fields in their order.
static_assert(offsetof(VRURequest, qwSize) == 0);
static_assert(offsetof(VRURequest, dwVersion) == 8);
static_assert(offsetof(VRURequest, dwFunction) == 12);
static_assert(offsetof(VRURequest, iStatus) == 16);
static_assert(offsetof(VRURequest, pvHandle) == 24);
static_assert(offsetof(VRURequest, u) == 32);
static_assert(offsetof(VRUSearchFields, qwCountryIgnore) == 0);
static_assert(offsetof(VRUOpenFields, ptSettings) == 0);
static_assert(offsetof(VRUDataInfoFields, dwReserved) == 0);
static_assert(offsetof(VRUDataInfoFields, sVersion) == 4);
static_assert(offsetof(VRUDataInfoFields, sDate) == 4 + KT_VRU_INFO_TEXT_SIZE);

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

}  // namespace

namespace kt::engine::vru {
namespace {

constexpr int kVruLibraryExit = 1;
constexpr const char *kVruNodeName = "USPS";
constexpr const char *kVruSection = "KTDefault";

// The component's process-wide state. The once flag, the lock's creation
// and the hook are changed under ghThreadLock; the open count under the
// USPS lock.
RecursiveLock g_vruLock;
std::atomic<bool> g_vruLockReady{false};
bool g_vruSetUp = false;
int32_t g_vruOpenCount = 0;
ExternalDataModule *g_vruNode = nullptr;
HookNode g_vruExitNode;

void VruEnsureLock() {
    if (g_vruLockReady.load(std::memory_order_acquire)) return;
    _LockGrab(&ghThreadLock);
    if (!g_vruLockReady.load(std::memory_order_relaxed)) {
        _LowLockCreate(&g_vruLock);
        g_vruLockReady.store(true, std::memory_order_release);
    }
    _LockRelease(&ghThreadLock);
}

// Library shut-down: housekeeping lets go of the description node before
// it is freed, the layer is unmapped (so closed: no user is left), the
// lock deleted and the set-up may run again in the next start.
int VruLibraryExit(int phase) {
    if (phase != kVruLibraryExit) return KT_OK;
    if (g_vruNode != nullptr) {
        KTHsv_Unregister3rdParty(g_vruNode);
        KTFreeFixed(g_vruNode);
        g_vruNode = nullptr;
    }
    usps::UnmapUSPS();
    g_vruOpenCount = 0;
    if (g_vruLockReady.exchange(false)) _LowLockDelete(&g_vruLock);
    g_vruSetUp = false;
    return KT_OK;
}

StatusCode VruOpen(const VRUCertifiedSettings *options) {
    VruLockGuard guard;
    if (g_vruOpenCount == 0) {
        const StatusCode status = usps::OpenUSPS(options);
        if (status != KT_OK) return status;
    }
    ++g_vruOpenCount;
    return KT_OK;
}

// A close without an open is nothing to give back.
StatusCode VruClose() {
    VruLockGuard guard;
    if (g_vruOpenCount <= 0) return KT_OK;
    StatusCode status = KT_OK;
    if (g_vruOpenCount == 1) status = usps::CloseUSPS();
    --g_vruOpenCount;
    return status;
}

StatusCode VruSearch(const VRUSearchFields &fields) {
    VruLockGuard guard;
    return usps::SearchUSPS(fields);
}

// Gives housekeeping the description node of the USPS data.
StatusCode VruGiveDescription() {
    auto *node = static_cast<ExternalDataModule *>(_AllocFixed(0, sizeof(ExternalDataModule)));
    if (node == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VRU: Unable to allocate USPS INI hook", 1);
    std::memset(node, 0, sizeof *node);
    std::strncpy(node->sName, kVruNodeName, sizeof node->sName - 1);
    node->pfnDescribe = &VruDescribeUsps;
    g_vruNode = node;
    KTHsv_Register3rdParty(node);
    return KT_OK;
}

// The once-per-process part of initialise, under the USPS lock: with USPS
// data present, open it once to cache its information and, when that all
// went well, describe it to housekeeping.
StatusCode VruSetUp() {
    VruLockGuard guard;
    StatusCode status = usps::MapUSPS();
    if (status != KT_OK || usps::GetPresenceUSPS() == 0) return KT_OK;
    status = VruOpen(nullptr);
    if (status != KT_OK) {
        _ErrorSignal(status, "Unable to open USPS data - ignoring", 0);
        return KT_OK;
    }
    status = usps::CacheDataInfoUSPS();
    const StatusCode closed = VruClose();
    if (status != KT_OK || closed != KT_OK) return KT_OK;
    return VruGiveDescription();
}

StatusCode VruInitialise(void *server) {
    KTRegisterLibrary("KTVRULD", "1.00", ":30 :1.35.9.32");
    KTLibraryHookLock(&gptLibInitChain, &g_vruExitNode, reinterpret_cast<KTHookFn>(&VruLibraryExit),
                      &ghThreadLock);
    CommsRequest request = kt::comms::CommsBlock(KT_COMMS_REGISTER);
    request.aSlot[0] = kt::comms::Slot(server);
    request.aSlot[1] = reinterpret_cast<uintptr_t>(&VruMessageHandler);
    request.aSlot[2] = KT_VRU_MSG_FIRST;
    request.aSlot[3] = KT_VRU_MSG_LAST;
    const StatusCode status = KTComms(&request);
    VruEnsureLock();
    // Set up once a registration has succeeded: a failed one leaves the
    // set-up to the next initialise.
    if (status != KT_OK) return status;
    _LockGrab(&ghThreadLock);
    const bool first = !g_vruSetUp;
    g_vruSetUp = true;
    _LockRelease(&ghThreadLock);
    if (!first) return KT_OK;
    return VruSetUp();
}

StatusCode VruDataInfo(VRUDataInfoFields &fields) {
    return usps::GetDataInfoUSPS(fields.sVersion, sizeof fields.sVersion, fields.sDate, sizeof fields.sDate);
}

StatusCode VruServe(VRURequest *request) {
    // Without a started kernel there is nothing to signal through.
    if (!kt::LibraryStarted()) return KT_ERR_VRC_NOT_STARTED;
    switch (request->dwFunction) {
    case KT_VRU_INITIALISE: return VruInitialise(request->pvHandle);
    case KT_VRU_OPEN: return VruOpen(request->u.tOpen.ptSettings);
    case KT_VRU_SEARCH: return VruSearch(request->u.tSearch);
    case KT_VRU_CLOSE: return VruClose();
    case KT_VRU_DATA_INFO: return VruDataInfo(request->u.tDataInfo);
    default: return _ErrorSignal(KT_ERR_VRU_BAD_FUNCTION, "VRU: Unknown server function", 1);
    }
}

}  // namespace

VruLockGuard::VruLockGuard() {
    VruEnsureLock();
    _LockGrab(&g_vruLock);
}

VruLockGuard::~VruLockGuard() { _LockRelease(&g_vruLock); }

StatusCode VruDescribeUsps(HINI ini) {
    char version[KT_VRU_INFO_TEXT_SIZE] = {};
    char date[KT_VRU_INFO_TEXT_SIZE] = {};
    StatusCode status = usps::GetDataInfoUSPS(version, sizeof version, date, sizeof date);
    if (status != KT_OK) return status;
    status = KTIniSetStrEx(ini, kVruSection, "Name", "United States of America USPS data");
    if (status != KT_OK) return status;
    status = KTIniSetStrEx(ini, kVruSection, "Copyright", "United States Postal Service");
    if (status != KT_OK) return status;
    // A callback of the housekeeping engine: it answers the status itself.
    return kt::NoExceptionStatus([&] {
        const kt::String dated = kt::String(version) + " - " + date;
        return KTIniSetStrEx(ini, kVruSection, "Date", dated.c_str());
    });
}

}  // namespace kt::engine::vru

extern "C" KT_API StatusCode KTVRUAccess(VRURequest *ptRequest) {
    if (ptRequest == nullptr) {
        return kt::LibraryStarted() ? KT_ERR_VRU_BAD_FUNCTION : KT_ERR_VRC_NOT_STARTED;
    }
    const StatusCode status = kt::NoExceptionStatus([ptRequest] { return kt::engine::vru::VruServe(ptRequest); });
    ptRequest->iStatus = status;
    return status;
}
