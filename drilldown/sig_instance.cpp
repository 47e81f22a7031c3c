// The drill-down glue's per-connection instance: found through the
// connection's attached value, made by the first 1200, destroyed with the
// connection; the settings of 1200 and the switch to the connection's
// current data set (a store instance with a drill-down reader on it).
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "drilldown/sig_flows.h"
#include "drilldown/sig_instance.h"
#include "drilldown/sig_messages.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_house.h"
#include "kt_house_glue.h"
#include "kt_sieve.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "kt_store.h"
#include "messaging/comms_calls.h"
#include "messaging/glue_calls.h"

namespace kt::sig {
namespace {

constexpr uint32_t kSigInstDataSetGetVersion = 11;
// The same version goes into the open and the close request of a store, so the two change
// together.
constexpr uint32_t kSigInstStoreVersion = 5;
// One byte is held back so that the copied name still ends in a NUL. The instance inside sizeof is
// not evaluated, so nothing is constructed here.
constexpr size_t kSigInstDatabaseChars = sizeof(SieveGlueInstance{}.database) - 1;

// Code 6 under the glue's key: reads the attached value (value none) or
// attaches one.
StatusCode SigInstAttached(CommsConnection *connection, SieveGlueInstance *value, SieveGlueInstance **current) {
    void *found = nullptr;
    // Callers use two forms: value null with current set reads, value set with current null
    // attaches. DestroyInstance is passed both times, since it is also the key under which the
    // value is found.
    const StatusCode status =
        kt::comms::GlueAttachedValue(connection, &DestroyInstance, value, current != nullptr ? &found : nullptr);
    if (current != nullptr) *current = static_cast<SieveGlueInstance *>(found);
    return status;
}

template <size_t N>
kt::String SigInstField(const char (&field)[N]) {
    // The bounded length takes a field that fills all N characters without a NUL whole, instead of
    // reading past it.
    return kt::String(field, strnlen(field, N));
}

// Code 1 takes the address of the instance variable.
void SigInstCloseStore(void *store) {
    if (store == nullptr) return;
    LL2Request close{};
    close.qwSize = sizeof close;
    close.dwVersion = kSigInstStoreVersion;
    close.dwFunction = KT_LL2_CLOSE;
    // This is the address of the parameter, a local copy, so the caller's own pointer is left as
    // it was and must be overwritten or dropped after the call.
    close.pvInstance = &store;
    KTLL2Access(&close);
}

void SigInstCloseReader(SieveReader *reader) {
    if (reader == nullptr) return;
    SviCloseRequest close{};
    close.qwSize = sizeof close;
    close.dwFunction = KT_SVI_CLOSE;
    close.ptReader = reader;
    KTSVIAccess(&close);
}

// What one switch opened; closed unless handed over.
struct SigInstOpening {
    void *store = nullptr;
    SieveReader *reader = nullptr;
    uint64_t capabilities = 0;
    kt::String directory, baseName, additional;
    ~SigInstOpening() {
        // The reader was opened on the store, so it goes first. Pointers that were handed over are
        // null by now, and both helpers return at once on null.
        SigInstCloseReader(reader);
        SigInstCloseStore(store);
    }
};

// The connection's current data set as its housekeeping instance gives it:
// the data-file details and the data set object.
StatusCode SigInstGetDatabaseName(CommsConnection *connection, SigInstOpening &opening, void **dataSet) {
    HouseInstance *house = nullptr;
    StatusCode status = KTHsg_GetServerInstance(connection, &house);
    if (status != KT_OK) return status;
    DataFileDetails details{};
    HouseRequest get{};
    get.qwSize = sizeof get;
    get.dwVersion = kSigInstDataSetGetVersion;
    get.dwFunction = KT_HOUSE_DATA_SET_GET;
    get.pvInstance = house;
    // Slot 3 carries the address of the details to be filled; slot 0 is read back after the call
    // as the data set object.
    get.aSlot[3] = kt::comms::Slot(&details);
    status = KTHouseAccess(&get);
    if (status != KT_OK) return status;
    *dataSet = reinterpret_cast<void *>(static_cast<uintptr_t>(get.aSlot[0]));
    // The texts are kept in the opening because SigInstOpen passes their c_str pointers to both
    // the store and the reader request.
    opening.directory = SigInstField(details.sDirectory);
    opening.baseName = SigInstField(details.sFileName);
    opening.additional = SigInstField(details.sOtherAds);
    return KT_OK;
}

// Opens a store instance and a reader on the connection's current data set.
StatusCode SigInstOpen(CommsConnection *connection, uint16_t value, SigInstOpening &opening) {
    void *dataSet = nullptr;
    StatusCode status = SigInstGetDatabaseName(connection, opening, &dataSet);
    if (status != KT_OK) return status;

    LL2Request open{};
    open.qwSize = sizeof open;
    open.dwVersion = kSigInstStoreVersion;
    open.dwFunction = KT_LL2_OPEN;
    open.pvInstance = &opening.store;
    KT_LL2_SLOT(&open, 5) = kt::comms::Slot(dataSet);
    KT_LL2_SLOT(&open, 6) = kt::comms::Slot(opening.baseName.c_str());
    KT_LL2_SLOT(&open, 7) = kt::comms::Slot(opening.directory.c_str());
    KT_LL2_SLOT(&open, 13) = kt::comms::Slot(opening.additional.c_str());
    KTLL2Access(&open);
    if (open.iStatus != KT_OK) {
        // Nulled so that the destructor of the opening does not close a store whose open failed.
        opening.store = nullptr;
        return static_cast<StatusCode>(open.iStatus);
    }

    SviOpenRequest reader{};
    reader.qwSize = sizeof reader;
    reader.dwFunction = KT_SVI_OPEN;
    reader.ppReader = &opening.reader;
    reader.pszDataDirectory = opening.directory.c_str();
    reader.pszBaseName = opening.baseName.c_str();
    reader.pvUnused = dataSet;
    reader.dwKept = value;
    // The reader works on the store opened above, which fixes the order of the two opens.
    reader.pvStore = opening.store;
    KTSVIAccess(&reader);
    // Only a negative status fails here, unlike the store open, where anything but KT_OK does. The
    // store stays in the opening, whose destructor closes it.
    if (reader.iStatus < 0) {
        opening.reader = nullptr;
        return static_cast<StatusCode>(reader.iStatus);
    }
    opening.capabilities = reader.qwCapabilities;
    return KT_OK;
}

StatusCode SigInstGetOrCreate(CommsConnection *connection, SieveGlueInstance **out) {
    *out = nullptr;
    SieveGlueInstance *instance = nullptr;
    StatusCode status = SigInstAttached(connection, nullptr, &instance);
    if (status != KT_OK) return status;
    // KT_OK with a null instance means that nothing is attached yet.
    if (instance != nullptr) {
        // Emptied before the new body is decoded, so a 1200 refused as malformed leaves both lists
        // empty while the old database stays open.
        instance->noShowLevels.clear();
        instance->poBoxStrings.clear();
        *out = instance;
        return KT_OK;
    }
    instance = new (std::nothrow) SieveGlueInstance;
    if (instance == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Failed to allocate sieve glue instance", 1);
    KTRegisterLibrary("KTSIGLD", "4.00", ":122 :1.123");
    // CheckAbort sends progress and looks for a stop through this pointer.
    instance->connection = connection;
    status = SigInstAttached(connection, instance, nullptr);
    if (status != KT_OK) {
        // Not attached: nothing else would free it.
        DestroyInstance(instance);
        return status;
    }
    *out = instance;
    return KT_OK;
}

}  // namespace

void DestroyInstance(void *value) {
    auto *instance = static_cast<SieveGlueInstance *>(value);
    if (instance == nullptr) return;
    // Reader before store, as in SigInstOpening. Either may be null when no 1200 has opened a
    // database yet, or when attaching failed.
    SigInstCloseReader(instance->reader);
    SigInstCloseStore(instance->store);
    ClearMatchedElements(*instance);
    delete instance;
}

SieveGlueInstance *FindInstance(CommsConnection *connection) {
    SieveGlueInstance *instance = nullptr;
    // The status is dropped, so a failed lookup and a connection without an instance both give
    // null; SearchMessage answers either with KT_ERR_SIEVE_NO_GLUE_INSTANCE.
    SigInstAttached(connection, nullptr, &instance);
    return instance;
}

StatusCode OpenMessage(CommsConnection *connection, uint32_t version, const uint8_t *body, size_t size) {
    SieveGlueInstance *instance = nullptr;
    StatusCode status = SigInstGetOrCreate(connection, &instance);
    if (status != KT_OK) return status;

    OpenBody settings;
    status = DecodeOpen(body, size, version, &settings);
    if (status == KT_ERR_NO_MEMORY) return _ErrorSignal(status, "allocating receive buffer", 1);
    if (status != KT_OK) return _ErrorSignal(status, "malformed open message", 1);
    // DecodeOpen bounds the counts only by the bytes of the body, so the glue's own limits are
    // applied here: 64 entries pass, 65 are refused.
    if (settings.noShowLevels.size() > kSigMaxNoShowLevels || settings.poBoxStrings.size() > kSigMaxPoBoxStrings) {
        return _ErrorSignal(KT_ERR_COMMS_BAD_VALUE, "SIG : more than 64 no-show levels or PO box strings", 1);
    }
    // These settings take effect before the switch and stay even if it fails. A version 0 body
    // carries none of them, so it resets the lists to empty and the PO box value to 0.
    instance->noShowLevels.assign(settings.noShowLevels.begin(), settings.noShowLevels.end());
    instance->poBoxValue = settings.poBoxValue;
    instance->poBoxStrings.assign(settings.poBoxStrings.begin(), settings.poBoxStrings.end());

    SigInstOpening opening;
    status = SigInstOpen(connection, settings.value, opening);
    // The instance's reader and store are still untouched; leaving here closes whatever the
    // opening holds.
    if (status < 0) return status;

    // The new database replaces the old one; its name and value with it, so
    // that a failed switch leaves the name of the database still in force.
    SigInstCloseReader(instance->reader);
    SigInstCloseStore(instance->store);
    // The exchange leaves null behind, so the opening's destructor does not close what the
    // instance now owns.
    instance->reader = std::exchange(opening.reader, nullptr);
    instance->store = std::exchange(opening.store, nullptr);
    instance->capabilities = opening.capabilities;
    instance->dataDirectory = std::move(opening.directory);
    instance->baseName = std::move(opening.baseName);
    instance->additional = std::move(opening.additional);
    // Clearing the whole array first removes the tail of a longer earlier name: "X" after "ABC"
    // must not leave "XBC".
    std::memset(instance->database, 0, sizeof instance->database);
    std::memcpy(instance->database, settings.database.data(),
                std::min(settings.database.size(), kSigInstDatabaseChars));
    instance->value = settings.value;
    // Success returns the capability word rather than KT_OK, so callers must test for a negative
    // result, not for inequality with KT_OK.
    return static_cast<StatusCode>(instance->capabilities);
}

}  // namespace kt::sig
