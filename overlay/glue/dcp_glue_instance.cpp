// The glue instance of a connection (made by 1601 or 1608, attached under
// OverlayGlueDestroy, destroyed with the connection) and its glue handles:
// each a reader over the data set that the connection's housekeeping
// instance has current.
#include <cstring>

#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_dump.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_house_glue.h"
#include "kt_status_kernel.h"
#include "kt_status_overlay.h"
#include "messaging/comms_calls.h"
#include "messaging/glue_calls.h"
#include "overlay/glue/dcp_glue.h"

namespace kt::overlay::glue {

namespace {

constexpr const char *kComponent = "KTDS2LD";
constexpr const char *kVersion = "2.00";
constexpr const char *kRevision = ":200 :2.00";
constexpr uint32_t kDataSetGetVersion = 11;
constexpr uint32_t kReaderOpenVersion = 2;
constexpr const char *kSpecExtension = "!dts";

// Code 6 on the connection under the glue's key: reads the attached value
// (value nullptr) or attaches one.
StatusCode AttachedInstance(CommsConnection *connection, OverlayGlueInstance *value, OverlayGlueInstance **current) {
    void *found = nullptr;
    const StatusCode status =
        kt::comms::GlueAttachedValue(connection, &OverlayGlueDestroy, value, current != nullptr ? &found : nullptr);
    if (current != nullptr) *current = static_cast<OverlayGlueInstance *>(found);
    return status;
}

// A fixed text field of the details as a text, never beyond the field.
template <size_t N>
kt::String FieldText(const char (&field)[N]) {
    return kt::String(field, strnlen(field, N));
}

}  // namespace

OverlayGlueHandle::~OverlayGlueHandle() {
    // The reader owns the open sets: emptying the table frees nothing.
    openSets.clear();
    if (reader != nullptr) ReaderCall(KT_WD2_CLOSE, reader, {});
}

void OverlayGlueDestroy(void *value) {
    auto *instance = static_cast<OverlayGlueInstance *>(value);
    if (instance == nullptr) return;
    kt::KernelDelete<OverlayGlueInstance>()(instance);
    KTEndLibrary(KT_OK);
}

OverlayGlueInstance *FindInstance(CommsConnection *connection) {
    OverlayGlueInstance *instance = nullptr;
    AttachedInstance(connection, nullptr, &instance);
    return instance;
}

StatusCode GetOrCreateInstance(CommsConnection *connection, OverlayGlueInstance **out) {
    *out = nullptr;
    OverlayGlueInstance *instance = nullptr;
    StatusCode status = AttachedInstance(connection, nullptr, &instance);
    if (status != KT_OK) return status;
    if (instance != nullptr) {
        *out = instance;
        return KT_OK;
    }
    status = KTBeginLibrary(kComponent, kVersion, kRevision, 0, nullptr, nullptr);
    if (status == KT_OK) status = KTGeneral_RegisterResources();
    if (status != KT_OK) {
        KTEndLibrary(status);
        return status;
    }
    // Made within the glue's own start-up and freed before its end
    // (OverlayGlueDestroy).
    status = kt::NoMemoryStatus([&] { instance = kt::MakeUnique<OverlayGlueInstance>().release(); });
    if (status != KT_OK) {
        KTEndLibrary(KT_ERR_NO_MEMORY);
        return _ErrorSignal(KT_ERR_NO_MEMORY, "DS2: Unable to allocate Overlay glue instance", 1);
    }
    instance->connection = connection;
    status = AttachedInstance(connection, instance, nullptr);
    if (status != KT_OK) {
        // Not attached: nothing else would free it or end the library.
        OverlayGlueDestroy(instance);
        return status;
    }
    *out = instance;
    return KT_OK;
}

StatusCode CreateGlueHandle(CommsConnection *connection, const kt::String &dataId, const kt::String &language,
                            GlueHandlePtr *out) {
    out->reset();
    GlueHandlePtr handle = kt::MakeUnique<OverlayGlueHandle>();

    HouseInstance *house = nullptr;
    _ErrorDisable();
    StatusCode status = KTHsg_GetServerInstance(connection, &house);
    _ErrorEnable();
    if (status != KT_OK || house == nullptr) return _ErrorSignal(KT_ERR_DCP_NOT_STARTED, "", 1);

    DataFileDetails details{};
    HouseRequest get{};
    get.qwSize = sizeof get;
    get.dwVersion = kDataSetGetVersion;
    get.dwFunction = KT_HOUSE_DATA_SET_GET;
    get.pvInstance = house;
    get.aSlot[2] = 0;  // the instance's current data set
    get.aSlot[3] = kt::comms::Slot(&details);
    status = KTHouseAccess(&get);
    if (status != KT_OK) return status;
    handle->dataSet = reinterpret_cast<DataSetRecord *>(get.aSlot[0]);

    // The reader's data id is the peer's: the reader lets only letters and
    // digits pass, as it becomes a listing pattern.
    const kt::String directory = FieldText(details.sDirectory);
    status = ReaderCall(KT_WD2_OPEN, &handle->reader,
                        {kt::comms::Slot(handle->dataSet), kt::comms::Slot(directory.c_str()),
                         kt::comms::Slot(dataId.c_str()), 0},
                        kReaderOpenVersion);
    if (status != KT_OK) return status;

    handle->overlayFiles = FieldText(details.sOverlayFiles);
    handle->dataId = FieldText(details.sDataId).substr(0, kDataIdSize - 1);
    handle->otherStores = FieldText(details.sOtherAds);
    handle->language = language.substr(0, kDataIdSize - 1);
    char spec[KT_PATH_SIZE];
    const kt::String fileName = FieldText(details.sFileName);
    // The name is written whatever the status; one that cannot be used shows
    // when the specification is opened.
    KTCreateFileName(spec, directory.c_str(), fileName.c_str(), kSpecExtension);
    handle->specFile = spec;
    *out = std::move(handle);
    return KT_OK;
}

OverlayGlueHandle *FindHandle(OverlayGlueInstance *instance, uint32_t index) {
    if (instance == nullptr || index >= instance->handles.size()) return nullptr;
    return instance->handles[index].get();
}

StatusCode ReaderCall(uint32_t code, void *handle, std::initializer_list<uint64_t> slots, uint32_t version) {
    OverlayReaderRequest request{};
    request.qwSize = sizeof request;
    request.dwVersion = version;
    request.dwFunction = code;
    request.pvHandle = handle;
    size_t i = 0;
    for (uint64_t slot : slots) {
        if (i == KT_WD2_SLOTS) break;
        request.aSlot[i++] = slot;
    }
    KTWD2Api(&request);
    return static_cast<StatusCode>(request.iStatus);
}

}  // namespace kt::overlay::glue
