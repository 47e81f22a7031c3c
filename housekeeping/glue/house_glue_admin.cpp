// The housekeeping glue's administration fields: the four values it
// describes (report the data in use, change to the new data, reset to the
// old data, report the data not in use and install or purge it), their
// listings, and setting them; and the undescribed value 255 that resets
// every connection's data.
#include <cstring>

#include "housekeeping/data/house_data_management.h"
#include "housekeeping/glue/house_glue.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kt_accval.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_resource.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::house::glue {

namespace {

constexpr const char *kServiceName = "Housekeeping API";
constexpr const char *kTextModule = "strtbl_HSG";
constexpr uint32_t kHeadingsText = 0;
constexpr size_t kHeadingsSize = 100;
constexpr size_t kInstallMessageSize = 512;
constexpr uint32_t kAnswerWithText = 0x1001;

struct ValueRow {
    uint64_t qwIndex;
    const char *psName;
    uint32_t dwAttributes;
};

// In the order the values are shown.
constexpr ValueRow kValueRows[] = {
    {kSelReportCurrent, "Report current data", KT_ACCVAL_SETTABLE},
    {kSelChangeToNew, "Change to new data", KT_ACCVAL_SETTABLE},
    {kSelResetToOld, "Reset to old data", KT_ACCVAL_SETTABLE},
    {kSelReportUnused, "Report unused data", KT_ACCVAL_READONLY | KT_ACCVAL_SETTABLE | KT_ACCVAL_DELETABLE},
};
constexpr size_t kValueCount = sizeof kValueRows / sizeof kValueRows[0];

// The body of a service message: the address of the layer's record.
template <typename Record>
StatusCode ReadRecord(CommsConnection *connection, uint64_t length, Record **record) {
    *record = nullptr;
    if (length != sizeof(uint64_t)) return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "record body of the wrong size");
    uint64_t address = 0;
    CommsRequest request{};
    request.qwSize = sizeof request;
    request.dwVersion = 4;
    request.dwFunction = KT_COMMS_RECEIVE;
    request.aSlot[1] = reinterpret_cast<uintptr_t>(connection);
    request.aSlot[3] = sizeof address;
    request.aSlot[4] = reinterpret_cast<uintptr_t>(&address);
    const StatusCode status = KTComms(&request);
    if (status != KT_OK) return status;
    *record = reinterpret_cast<Record *>(static_cast<uintptr_t>(address));
    return *record != nullptr ? KT_OK : kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "record body without an address");
}

// The record of a value message (get or set), then the connection's glue
// instance, made when there is none.
template <typename Record>
StatusCode OpenValueMessage(CommsConnection *connection, uint64_t length, Record **record) {
    const StatusCode status = ReadRecord(connection, length, record);
    if (status != KT_OK) return status;
    HousekeepingGlueInstance *glue = nullptr;
    return GetOrCreateGlueInstance(connection, &glue);
}

void FreeValues(ACCVal *values, uint64_t count) {
    if (values == nullptr) return;
    for (uint64_t i = 0; i < count; ++i) ACCVal_Clear(&values[i]);
    KTFreeFixed(values);
}

void FreeDescriptors(CommsValueDescriptor **descriptors) {
    if (descriptors == nullptr) return;
    for (size_t i = 0; i < kValueCount; ++i) KTFreeFixed(descriptors[i]);
    KTFreeFixed(descriptors);
}

// The values that change the server's data.
bool ChangesData(uint64_t selector) {
    return selector == kSelChangeToNew || selector == kSelResetToOld || selector == kSelReportCurrent ||
           selector == kSelReportUnused || selector == kSelForceReset;
}

// Installs the data of a reported entry; a refusal comes back as the
// answer text, unless the caller wants none.
StatusCode InstallData(CommsConnection *connection, CommsSetValueRecord *record) {
    char message[kInstallMessageSize] = "";
    uint32_t installed = 0;
    const StatusCode status = DoInstallData(connection, record->qwEntryId, message, sizeof message, &installed);
    if (status != KT_OK || record->dwWord4 != 0 || message[0] == '\0') return status;
    void *text = KTStoreFixed(message, std::strlen(message) + 1);
    if (text == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Failed to allocate temp string", 1);
    record->qwWord5 = reinterpret_cast<uintptr_t>(text);
    record->dwWord1 = kAnswerWithText;
    return KT_OK;
}

}  // namespace

StatusCode GlueReportFields(CommsConnection *connection, uint64_t length) {
    CommsServiceDescriptor *descriptor = nullptr;
    const StatusCode status = ReadRecord(connection, length, &descriptor);
    if (status != KT_OK) return status;
    descriptor->qwKey = kGlueServiceKey;
    descriptor->psName = kServiceName;

    auto **values = static_cast<CommsValueDescriptor **>(_AllocFixed(KT_ALLOC_ZERO, kValueCount * sizeof(void *)));
    bool allocated = values != nullptr;
    for (size_t i = 0; allocated && i < kValueCount; ++i) {
        values[i] = static_cast<CommsValueDescriptor *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(CommsValueDescriptor)));
        allocated = values[i] != nullptr;
    }
    if (!allocated) {
        FreeDescriptors(values);
        descriptor->qwValueCount = 0;
        descriptor->pptValues = nullptr;
        return KT_ERR_NO_MEMORY;
    }

    // The column headings of the listed values.
    char headings[kHeadingsSize] = "";
    const char *text = _ResString(_ResModule(kTextModule, KT_RES_KIND_NUMBER), kHeadingsText);
    KTStrCpyMax(headings, text != nullptr ? text : "", sizeof headings);
    for (size_t i = 0; i < kValueCount; ++i) {
        CommsValueDescriptor *value = values[i];
        value->qwIndex = kValueRows[i].qwIndex;
        KTStrCpyMax(value->sName, kValueRows[i].psName, sizeof value->sName);
        value->dwAttributes = kValueRows[i].dwAttributes;
        value->dwType = KT_ACCVAL_STRING;
        KTStrCpyMax(value->sUnits, headings, sizeof value->sUnits);
    }
    descriptor->qwValueCount = kValueCount;
    descriptor->pptValues = values;
    return KT_OK;
}

StatusCode GlueGetValue(CommsConnection *connection, uint64_t length) {
    CommsGetValuesRecord *record = nullptr;
    const StatusCode status = OpenValueMessage(connection, length, &record);
    if (status != KT_OK) return status;

    uint64_t count = 0;
    ACCVal *values = nullptr;
    StatusCode listed = KT_OK;
    switch (record->qwSelector) {
    case kSelChangeToNew: listed = CompareNewUpdateKeys(nullptr, &count, &values); break;
    case kSelResetToOld: listed = CompareRollbackUpdateKeys(nullptr, &count, &values); break;
    case kSelReportCurrent: listed = ReadCurrentDataDirs(&count, &values); break;
    case kSelReportUnused: listed = ReadUnusedDataDetails(nullptr, &count, &values); break;
    default: break;
    }
    // A listing that failed shows no values; its status is not passed on.
    if (listed != KT_OK || values == nullptr) {
        FreeValues(values, count);
        count = 0;
        values = nullptr;
    }
    record->qwCount = count;
    record->ptValues = values;
    if (values != nullptr) record->dwAllocated = 1;
    return KT_OK;
}

StatusCode GlueSetValue(CommsConnection *connection, uint64_t length) {
    CommsSetValueRecord *record = nullptr;
    StatusCode status = OpenValueMessage(connection, length, &record);
    if (status != KT_OK) return status;

    const uint64_t selector = record->qwSelector;
    // The messaging layer delivers this on the server handle: the
    // administration client is the requesting connection.
    if (ChangesData(selector)) {
        status = CheckAdministrator(record->ptRequester);
        if (status != KT_OK) return status;
    }
    const bool blank = ACCVal_IsBlank(&record->tValue) != 0;
    switch (selector) {
    case kSelChangeToNew:
    case kSelResetToOld: return blank ? KT_OK : CommonUpdate(connection, selector);
    // The report of the data in use only reports: setting it changes
    // nothing.
    case kSelReportCurrent: return KT_OK;
    case kSelReportUnused: return blank ? DoPurgeData(record->qwEntryId) : InstallData(connection, record);
    case kSelForceReset:
        // A reset that cannot be broadcast (another one runs) is not
        // reported.
        if (!blank) ForceIOReset(connection);
        return KT_OK;
    default: return KT_OK;
    }
}

}  // namespace kt::house::glue
