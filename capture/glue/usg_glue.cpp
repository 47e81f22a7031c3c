// The framework server glue's start on a messaging server and its handler:
// opens each message, routes the administration messages that the
// messaging layer sends on the server handle (describe, values, set value,
// ask and set the I/O reset flag) and the glue's own ids 2000 to 2100.
#include <atomic>
#include <cstring>
#include <vector>

#include "capture/glue/usg_glue.h"
#include "kt_accval.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_capture.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "kt_uf_glue.h"
#include "messaging/comms_calls.h"
#include "messaging/glue_calls.h"

namespace kt::capture::glue {

std::atomic<uint64_t> g_usgSearchCount{0};

namespace {

constexpr uint64_t kUsgServiceGroup = 8;
constexpr const char *kUsgServiceName = "Vodevidiz Izozurara API";
constexpr const char *kUsgValueName = "Number of searches";
constexpr uint64_t kUsgValueSearches = 0;
constexpr const char *kUsgUnknownDetail = "Vodevidiz Izozurara";

// The body of an administration message: the 8-byte address of the
// layer's record.
template <typename Record>
StatusCode UsgReadRecord(CommsConnection *connection, uint64_t length, Record **record) {
    *record = nullptr;
    std::vector<uint8_t> body;
    StatusCode status = kt::comms::GlueReadBody(connection, length, &body, "Couldn't allocate data buffers");
    if (status != KT_OK) return status;
    if (body.size() != sizeof(uint64_t)) return KT_ERR_NO_MEMORY;
    uint64_t address = 0;
    std::memcpy(&address, body.data(), sizeof address);
    *record = reinterpret_cast<Record *>(static_cast<uintptr_t>(address));
    return *record != nullptr ? KT_OK : KT_ERR_NO_MEMORY;
}

// Message 1: the service group, its name and the one value it reports.
StatusCode UsgDescribe(CommsConnection *connection, uint64_t length) {
    CommsServiceDescriptor *descriptor = nullptr;
    const StatusCode status = UsgReadRecord(connection, length, &descriptor);
    if (status != KT_OK) return _ErrorSignal(KT_ERR_NO_MEMORY, "Couldn't allocate data buffers", 1);
    descriptor->qwKey = kUsgServiceGroup;
    descriptor->psName = kUsgServiceName;
    descriptor->qwValueCount = 0;
    descriptor->pptValues = nullptr;
    auto **values = static_cast<CommsValueDescriptor **>(_AllocFixed(KT_ALLOC_ZERO, sizeof(void *)));
    if (values == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Couldn't allocate value descriptors", 1);
    values[0] = static_cast<CommsValueDescriptor *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(CommsValueDescriptor)));
    if (values[0] == nullptr) {
        KTFreeFixed(values);
        return _ErrorSignal(KT_ERR_NO_MEMORY, "Couldn't allocate value descriptors", 1);
    }
    CommsValueDescriptor &value = *values[0];
    value.qwIndex = kUsgValueSearches;
    KTStrCpyMax(value.sName, kUsgValueName, sizeof value.sName);
    value.dwAttributes = KT_ACCVAL_READONLY;
    value.dwType = KT_ACCVAL_NUMBER;
    value.qwMaximum = UINT64_MAX;
    value.qwMinimum = 0;
    value.qwDefault = 0;
    descriptor->qwValueCount = 1;
    descriptor->pptValues = values;
    return KT_OK;
}

// Message 2: the statistic; the answer is always 0.
StatusCode UsgGetValues(CommsConnection *connection, uint64_t length) {
    CommsGetValuesRecord *record = nullptr;
    if (UsgReadRecord(connection, length, &record) != KT_OK) return KT_OK;
    record->qwCount = 0;
    record->dwAllocated = 0;
    record->ptValues = nullptr;
    if (record->qwSelector != kUsgValueSearches) return KT_OK;
    auto *value = static_cast<ACCVal *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(ACCVal)));
    if (value == nullptr) return KT_OK;
    ACCVal_SetNumber(value, g_usgSearchCount.load(), kUsgValueSearches, 0, KT_ACCVAL_READONLY);
    record->qwCount = 1;
    record->dwAllocated = 1;
    record->ptValues = value;
    return KT_OK;
}

StatusCode UsgServe(CommsConnection *connection) {
    uint64_t length = 0;
    uint32_t id = 0;
    StatusCode status = kt::comms::ReceiveBody(connection, nullptr, 0, &length, &id);
    if (status != KT_OK) return status;
    UsgResetTraceCounter();
    switch (id) {
    case KT_COMMS_MSG_DESCRIBE: return UsgDescribe(connection, length);
    case KT_COMMS_MSG_GET_VALUES: return UsgGetValues(connection, length);
    case KT_COMMS_MSG_SET_VALUE: {
        CommsSetValueRecord *record = nullptr;
        return UsgReadRecord(connection, length, &record) == KT_OK ? KT_OK : KT_ERR_NO_MEMORY;
    }
    case KT_COMMS_MSG_QUERY_RESET: {
        const UFGlueInstance *instance = UsgFindInstance(connection);
        return instance != nullptr ? static_cast<StatusCode>(instance->bIOReset) : KT_OK;
    }
    case KT_COMMS_MSG_RESET: {
        UFGlueInstance *instance = UsgFindInstance(connection);
        if (instance != nullptr) instance->bIOReset = 1;
        return KT_OK;
    }
    default: break;
    }

    std::vector<uint8_t> body;
    switch (id) {
    case KT_USG_MSG_OPEN_DATA:
        status = kt::comms::GlueReadBody(connection, length, &body, "Couldn't allocate data buffers");
        if (status != KT_OK) return status;
        return UsgOpenData(connection, body.data(), body.size());
    case KT_USG_MSG_ACCEPTED:
        // Accepted and ignored; its body is taken so that nothing of it is
        // left for the next message.
        kt::comms::GlueReadBody(connection, length, &body, "Couldn't allocate data buffers");
        return KT_OK;
    case KT_USG_MSG_GET_DATA:
    case KT_USG_MSG_GET_DATA_EX:
    case KT_USG_MSG_REFINE: {
        // The body is taken whole in every case, so that nothing of it is
        // left for the next message.
        status = kt::comms::GlueReadBody(connection, length, &body, "Couldn't allocate data buffers");
        if (status != KT_OK) return status;
        UFGlueInstance *instance = UsgFindInstance(connection);
        if (instance == nullptr) return _ErrorSignal(KT_ERR_UF_GLUE_NOT_OPEN, "", 0);
        if (id == KT_USG_MSG_REFINE) return UsgRefineMessage(*instance, body.data(), body.size());
        return UsgDataRequest(*instance, id, body.data(), body.size());
    }
    default:
        kt::comms::GlueReadBody(connection, length, &body, "Couldn't allocate data buffers");
        return _ErrorSignal(KT_ERR_COMMS_NOT_SERVED, kUsgUnknownDetail, 1);
    }
}

StatusCode UsgHandler(CommsConnection *connection) {
    // No exception leaves a messaging handler.
    try {
        return UsgServe(connection);
    } catch (...) {
        return _ErrorSignal(KT_ERR_NO_MEMORY, "Couldn't allocate data buffers", 1);
    }
}

}  // namespace
}  // namespace kt::capture::glue

extern "C" KT_API StatusCode KTUFServerGlue(CommsConnection *ptServer) {
    CommsRequest request = kt::comms::CommsBlock(KT_COMMS_REGISTER);
    request.aSlot[0] = kt::comms::Slot(ptServer);
    request.aSlot[1] = reinterpret_cast<uintptr_t>(&kt::capture::glue::UsgHandler);
    request.aSlot[2] = KT_USG_MSG_FIRST;
    request.aSlot[3] = KT_USG_MSG_LAST;
    return KTComms(&request);
}
