// The framework server glue's table for the glue skeleton and its start on a
// messaging server: the administration messages that the messaging layer
// sends on the server handle (describe, values, set value, ask and set the
// I/O reset flag) and the glue's own ids 2000 to 2100.
#include <atomic>
#include <cstring>
#include <vector>

#include "capture/glue/usg_glue.h"
#include "kernel/memory/kt_allocator.h"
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
#include "messaging/glue_skeleton.h"

namespace kt::capture::glue {

std::atomic<uint64_t> g_usgSearchCount{0};

namespace {

constexpr uint64_t kUsgServiceGroup = 8;
constexpr const char *kUsgServiceName = "Vodevidiz Izozurara API";
constexpr const char *kUsgValueName = "Number of searches";
constexpr uint64_t kUsgValueSearches = 0;
constexpr const char *kUsgUnknownDetail = "Vodevidiz Izozurara";
constexpr const char *kUsgMemoryText = "Couldn't allocate data buffers";

using kt::comms::GlueBodyRead;
using kt::comms::GlueMessage;

// The body of an administration message: the 8-byte address of the
// layer's record.
template <typename Record>
StatusCode UsgReadRecord(CommsConnection *connection, uint64_t length, Record **record) {
    *record = nullptr;
    kt::Vector<uint8_t> body;
    StatusCode status = kt::comms::GlueReadBody(connection, length, &body, kUsgMemoryText);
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
    if (status != KT_OK) return _ErrorSignal(KT_ERR_NO_MEMORY, kUsgMemoryText, 1);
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

// Each message opened resets the trace counter.
StatusCode UsgOpened(StatusCode status) {
    if (status == KT_OK) UsgResetTraceCounter();
    return status;
}

// Message 3: the record is taken and nothing is set.
StatusCode UsgSetValue(CommsConnection *connection, const GlueMessage &message) {
    CommsSetValueRecord *record = nullptr;
    return UsgReadRecord(connection, message.length, &record) == KT_OK ? KT_OK : KT_ERR_NO_MEMORY;
}

// Message 98: the connection's I/O reset flag is the answer.
StatusCode UsgQueryReset(CommsConnection *connection, const GlueMessage &) {
    const UFGlueInstance *instance = UsgFindInstance(connection);
    return instance != nullptr ? static_cast<StatusCode>(instance->bIOReset) : KT_OK;
}

// Message 99: sets the connection's I/O reset flag.
StatusCode UsgReset(CommsConnection *connection, const GlueMessage &) {
    UFGlueInstance *instance = UsgFindInstance(connection);
    if (instance != nullptr) instance->bIOReset = 1;
    return KT_OK;
}

// Accepted and ignored; its body is taken so that nothing of it is left for
// the next message, whatever the read gives.
StatusCode UsgAccepted(CommsConnection *connection, const GlueMessage &message) {
    kt::Vector<uint8_t> body;
    kt::comms::GlueReadBody(connection, message.length, &body, kUsgMemoryText);
    return KT_OK;
}

// The data requests and the refine need the glue instance that 2000 made.
StatusCode UsgOpenInstance(CommsConnection *connection, void **instance) {
    *instance = UsgFindInstance(connection);
    return *instance != nullptr ? KT_OK : _ErrorSignal(KT_ERR_UF_GLUE_NOT_OPEN, "", 0);
}

StatusCode UsgDataMessage(CommsConnection *, const GlueMessage &message) {
    auto &instance = *static_cast<UFGlueInstance *>(message.instance);
    if (message.id == KT_USG_MSG_REFINE) return UsgRefineMessage(instance, message.body.data(), message.body.size());
    return UsgDataRequest(instance, message.id, message.body.data(), message.body.size());
}

// Any other id, service messages too: its body is taken whole, whatever the
// read gives, and the refusal signalled.
StatusCode UsgUnknown(CommsConnection *connection, const GlueMessage &message) {
    kt::Vector<uint8_t> body;
    kt::comms::GlueReadBody(connection, message.length, &body, kUsgMemoryText);
    return _ErrorSignal(KT_ERR_COMMS_NOT_SERVED, kUsgUnknownDetail, 1);
}

constexpr kt::comms::GlueRoute kUsgRoutes[] = {
    {KT_COMMS_MSG_DESCRIBE, [](CommsConnection *c, const GlueMessage &m) { return UsgDescribe(c, m.length); },
     GlueBodyRead::kByFunction},
    {KT_COMMS_MSG_GET_VALUES, [](CommsConnection *c, const GlueMessage &m) { return UsgGetValues(c, m.length); },
     GlueBodyRead::kByFunction},
    {KT_COMMS_MSG_SET_VALUE, &UsgSetValue, GlueBodyRead::kByFunction},
    {KT_COMMS_MSG_QUERY_RESET, &UsgQueryReset, GlueBodyRead::kByFunction},
    {KT_COMMS_MSG_RESET, &UsgReset, GlueBodyRead::kByFunction},
    {KT_USG_MSG_OPEN_DATA,
     [](CommsConnection *c, const GlueMessage &m) { return UsgOpenData(c, m.body.data(), m.body.size()); }},
    {KT_USG_MSG_ACCEPTED, &UsgAccepted, GlueBodyRead::kByFunction},
    {KT_USG_MSG_GET_DATA, &UsgDataMessage, GlueBodyRead::kWhole, true},
    {KT_USG_MSG_GET_DATA_EX, &UsgDataMessage, GlueBodyRead::kWhole, true},
    {KT_USG_MSG_REFINE, &UsgDataMessage, GlueBodyRead::kWhole, true},
};

// No message version is refused; the describe message is the glue's own.
constexpr kt::comms::GlueTable kUsgTable{
    .firstId = KT_USG_MSG_FIRST,
    .lastId = KT_USG_MSG_LAST,
    .memoryText = kUsgMemoryText,
    .failureText = kUsgMemoryText,
    .routes = kUsgRoutes,
    .opened = &UsgOpened,
    .unknown = &UsgUnknown,
    .findInstance = &UsgOpenInstance,
};

StatusCode UsgHandler(CommsConnection *connection) { return kt::comms::GlueServe(connection, kUsgTable); }

}  // namespace
}  // namespace kt::capture::glue

extern "C" KT_API StatusCode KTUFServerGlue(CommsConnection *ptServer) {
    return kt::comms::GlueRegister(ptServer, kt::capture::glue::kUsgTable, &kt::capture::glue::UsgHandler);
}
