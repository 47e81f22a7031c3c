// The single-line search glue's per-connection instance: found through the
// connection's attached value, made by the first 2200, destroyed with the
// connection; the 2200 settings; opening the data set's store instance and
// its dictionary indexes.
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "dictionary/sl_messages.h"
#include "dictionary/glue/slg_messages_glue.h"
#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_house.h"
#include "kt_house_glue.h"
#include "kt_mvs.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "kt_store.h"
#include "kt_string.h"
#include "messaging/comms_calls.h"
#include "messaging/glue_calls.h"

namespace kt::slg {
namespace {

// Keeps one search instance per client connection and ties it to an open store and a set of
// dictionary indexes. An init message finds or makes the instance, decodes its settings into it,
// then opens the store first and the indexes second, since the store supplies the list of further
// data sets to index. The new pair replaces the old one only once both are open. The instance
// travels as the connection's attached value, and the same destroy routine serves a failed attach
// and the attachment itself.
constexpr uint32_t kSlgInstDataSetGetVersion = 11;
constexpr uint32_t kSlgInstHouseVersion = 5;
constexpr uint32_t kSlgInstStoreVersion = 5;

// Code 6 under the glue's key: reads the attached value (value none) or
// attaches one.
StatusCode SlgInstAttached(CommsConnection *connection, MorvaneGlueInstance *value, MorvaneGlueInstance **current) {
    // Stays null when the call fills nothing in, so a caller that passes current gets null rather
    // than a stale pointer.
    void *found = nullptr;
    const StatusCode status =
        kt::comms::GlueAttachedValue(connection, &DestroyInstance, value, current != nullptr ? &found : nullptr);
    if (current != nullptr) *current = static_cast<MorvaneGlueInstance *>(found);
    return status;
}

// Reads a fixed-size character field that may fill its array with no terminator: strnlen stops at
// N, so a full field of 8 characters gives 8 and the read never runs past it.
template <size_t N>
kt::String SlgInstField(const char (&field)[N]) {
    return kt::String(field, strnlen(field, N));
}

// Code 1 takes the address of the instance variable.
void SlgInstCloseStore(void *store) {
    // The parameter is a copy, so the request gets the address of that copy and the caller's own
    // pointer keeps its old value. A caller that lives on must overwrite or clear it.
    if (store == nullptr) return;
    LL2Request close{};
    close.qwSize = sizeof close;
    close.dwVersion = kSlgInstStoreVersion;
    close.dwFunction = KT_LL2_CLOSE;
    close.pvInstance = &store;
    KTLL2Access(&close);
}

void SlgInstCloseIndexes(MVSInstance *indexes) {
    if (indexes == nullptr) return;
    MVSCloseRequest close{};
    close.qwSize = sizeof close;
    close.dwFunction = KT_MVS_CLOSE;
    close.ptInstance = indexes;
    KTMVSAccess(&close);
}

bool SlgInstNameIs(const kt::String &name, const char *code) { return KTStrICmpAnsi(name.c_str(), code) == 0; }

// How the indexes are held, from the data set's "SingleLineCache": '1' all
// trie levels cached, '2' none; else (and when missing) each index file read
// whole into one image shared by every session of the process, so that a
// search (a short prefix walks much of the trie) reads no file.
uint64_t SlgInstCacheMode(HouseInstance *house, const kt::String &fileName) {
    HouseRequest read{};
    read.qwSize = sizeof read;
    read.dwVersion = kSlgInstHouseVersion;
    read.dwFunction = KT_HOUSE_READ_INI;
    read.pvInstance = house;
    read.aSlot[0] = kt::comms::Slot(fileName.c_str());
    read.aSlot[1] = kt::comms::Slot("KTDefault");
    read.aSlot[3] = kt::comms::Slot("SingleLineCache");
    read.aSlot[4] = KT_HOUSE_OPT_DATA_FILE;
    // A missing setting is an ordinary case that falls back to the in-memory mode, so error
    // reporting is off just around this read. The two calls must stay paired, with no return
    // between them.
    _ErrorDisable();
    KTHouseAccess(&read);
    _ErrorEnable();
    const auto count = static_cast<uint32_t>(read.aSlot[5]);
    const auto *values = reinterpret_cast<char *const *>(static_cast<uintptr_t>(read.aSlot[6]));
    // The value counts only if the read succeeded and gave at least one non-null entry. Only its
    // first character decides, so "1" and "10" both choose the fully cached mode.
    const char first = read.iStatus == KT_OK && count > 0 && values != nullptr && values[0] != nullptr ? values[0][0] : 0;
    if (first == '1') return KT_MVS_INDEX_CACHE_ALL;
    if (first == '2') return KT_MVS_INDEX_CACHE_NONE;
    return KT_MVS_INDEX_IN_MEMORY;
}

// Chooses the number recogniser by the data set's file name; a set not listed here gets IsFormat1.
MVSRecogniser SlgInstPrimaryRecogniser(const kt::String &fileName) {
    if (SlgInstNameIs(fileName, "CAN")) return &IsCANNumber;
    if (SlgInstNameIs(fileName, "NLD")) return &IsNLDNumber;
    if (SlgInstNameIs(fileName, "DEU")) return &IsDEUNumber;
    if (SlgInstNameIs(fileName, "NOR")) return &IsNORNumber;
    if (SlgInstNameIs(fileName, "SGP")) return &IsSGPNumber;
    if (SlgInstNameIs(fileName, "USA")) return &IsUSANumber;
    return &IsFormat1;
}

// The index's base name: the name with the extension "mvx".
kt::String SlgInstIndexName(const kt::String &name) {
    char full[KT_PATH_SIZE] = {};
    KTCreateFileName(full, "", name.c_str(), "!mvx");
    const char *base = KTBaseFileName(full);
    return base != nullptr ? kt::String(base) : kt::String();
}

// What one attempt opened; closed unless handed over.
struct SlgInstOpening {
    void *store = nullptr;
    MVSInstance *indexes = nullptr;
    ~SlgInstOpening() {
        // The indexes go before the store, the reverse of the order in which OpenIndexes opens
        // them. Either pointer may still be null after an early return, and the close helpers skip
        // null.
        SlgInstCloseIndexes(indexes);
        SlgInstCloseStore(store);
    }
};

}  // namespace

// Also copes with an instance whose indexes were never opened. The cache reset comes first because
// cached results own address data and premise texts that deleting the instance would not free.
void DestroyInstance(void *value) {
    auto *instance = static_cast<MorvaneGlueInstance *>(value);
    if (instance == nullptr) return;
    CacheReset(*instance, 0, 0);
    SlgInstCloseIndexes(instance->indexSet);
    SlgInstCloseStore(instance->store);
    delete instance;
}

// Gives null both when nothing is attached yet and when the lookup fails; the status is dropped,
// so a caller that must tell these apart needs GetOrCreateInstance.
MorvaneGlueInstance *FindInstance(CommsConnection *connection) {
    MorvaneGlueInstance *instance = nullptr;
    SlgInstAttached(connection, nullptr, &instance);
    return instance;
}

// On failure *out stays null. On success the connection owns the instance, so the caller must not
// delete it.
StatusCode GetOrCreateInstance(CommsConnection *connection, MorvaneGlueInstance **out) {
    *out = nullptr;
    MorvaneGlueInstance *instance = nullptr;
    StatusCode status = SlgInstAttached(connection, nullptr, &instance);
    if (status != KT_OK) return status;
    if (instance != nullptr) {
        *out = instance;
        return KT_OK;
    }
    instance = new (std::nothrow) MorvaneGlueInstance;
    if (instance != nullptr) {
        // A failed reserve is folded into the failed-allocation case, so both end in the one error
        // below.
        if (kt::NoMemoryStatus([instance] { instance->unmatched.reserve(256); }) != KT_OK) {
            delete instance;
            instance = nullptr;
        }
    }
    if (instance == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "MVG: unable to allocate instance", 1);
    KTRegisterLibrary("KTMVGLD", "4.02", ":402 :4.02");
    instance->connection = connection;
    status = SlgInstAttached(connection, instance, nullptr);
    if (status != KT_OK) {
        // Not attached: nothing else would free it.
        DestroyInstance(instance);
        return status;
    }
    *out = instance;
    return KT_OK;
}

// Works on locals until everything has opened, so a failure at any step leaves the instance with
// the store and indexes it had before.
StatusCode OpenIndexes(MorvaneGlueInstance &instance) {
    HouseInstance *house = nullptr;
    StatusCode status = KTHsg_GetServerInstance(instance.connection, &house);
    if (status != KT_OK) return status;

    DataFileDetails details{};
    HouseRequest get{};
    get.qwSize = sizeof get;
    get.dwVersion = kSlgInstDataSetGetVersion;
    get.dwFunction = KT_HOUSE_DATA_SET_GET;
    get.pvInstance = house;
    get.aSlot[2] = 0;
    get.aSlot[3] = kt::comms::Slot(&details);
    status = KTHouseAccess(&get);
    if (status != KT_OK) return status;
    void *dataSet = reinterpret_cast<void *>(static_cast<uintptr_t>(get.aSlot[0]));
    const kt::String fileName = SlgInstField(details.sFileName);
    const kt::String directory = SlgInstField(details.sDirectory);
    const kt::String otherSets = SlgInstField(details.sOtherAds);

    // From here on each early return closes whatever this attempt has opened so far.
    SlgInstOpening opening;
    LL2Request open{};
    open.qwSize = sizeof open;
    open.dwVersion = kSlgInstStoreVersion;
    open.dwFunction = KT_LL2_OPEN;
    open.pvInstance = &opening.store;
    KT_LL2_SLOT(&open, 5) = kt::comms::Slot(dataSet);
    KT_LL2_SLOT(&open, 6) = kt::comms::Slot(fileName.c_str());
    KT_LL2_SLOT(&open, 7) = kt::comms::Slot(directory.c_str());
    KT_LL2_SLOT(&open, 13) = kt::comms::Slot(otherSets.c_str());
    KTLL2Access(&open);
    if (open.iStatus != KT_OK) return static_cast<StatusCode>(open.iStatus);

    uint64_t flags = SlgInstCacheMode(house, fileName);
    if (SlgInstNameIs(fileName, "AUS")) flags += KT_MVS_INDEX_POSTCODE_PLACE;
    if (SlgInstNameIs(fileName, "USA")) flags += KT_MVS_INDEX_POSTCODE_PLACE | KT_MVS_INDEX_US;

    LL2Request list{};
    list.qwSize = sizeof list;
    list.dwVersion = kSlgInstStoreVersion;
    list.dwFunction = KT_LL2_ADS_INFO;
    list.pvInstance = opening.store;
    KTLL2Access(&list);
    if (list.iStatus != KT_OK) return static_cast<StatusCode>(list.iStatus);
    const uint64_t setCount = KT_LL2_SLOT(&list, 5);
    const auto *sets = reinterpret_cast<const AdsInfoEntry *>(static_cast<uintptr_t>(KT_LL2_SLOT(&list, 6)));
    // A count without an array would make the name loop read through null, so it is refused here.
    if (setCount != 0 && sets == nullptr) return KT_ERR_COMMS_BAD_VALUE;

    kt::Vector<kt::String> names;
    kt::Vector<MVSIndexDescriptor> descriptors;
    const StatusCode allocated = kt::NoMemoryStatus([&] {
        // One name for the data set itself plus one per listed set: with setCount 2 there are
        // three, the main one at index 0.
        names.reserve(setCount + 1);
        names.push_back(SlgInstIndexName(fileName));
        for (uint64_t k = 0; k < setCount; ++k) names.push_back(SlgInstIndexName(sets[k].psName != nullptr ? sets[k].psName : ""));
        descriptors.resize(names.size());
    }, "MVG: unable to create index info");
    if (allocated != KT_OK) return allocated;
    for (size_t i = 0; i < names.size(); ++i) {
        std::memset(&descriptors[i], 0, sizeof descriptors[i]);
        // The descriptor borrows the string's buffer, so names must not change or go out of scope
        // before the open call below. Filling starts only after the last push_back for that
        // reason.
        descriptors[i].pszBaseName = names[i].c_str();
        // Only entry 0 carries the plain flags; the rest add the sub-datastore mark to the same
        // cache mode and country flags.
        descriptors[i].qwFlags = i == 0 ? flags : flags + KT_MVS_INDEX_SUB_DATASTORE;
    }

    MVSOpenRequest request{};
    request.qwSize = sizeof request;
    request.dwFunction = KT_MVS_OPEN;
    request.dwIndexCount = static_cast<uint32_t>(descriptors.size());
    request.ptDescriptors = descriptors.data();
    request.pszDataDirectory = directory.c_str();
    request.pvDataSetContext = dataSet;
    request.pfnPrimary = SlgInstPrimaryRecogniser(fileName);
    request.pfnSecondary = SlgInstNameIs(fileName, "NLD") ? &IsNLDNumber : &IsFormat1;
    request.pfnAbort = &CheckAbortCallback;
    request.pfnMatch = &ProcessMatchReport;
    request.pfnRecord = nullptr;
    // The callbacks get this address back, so the instance must not move or be freed while these
    // indexes are open.
    request.pvContext = &instance;
    status = KTMVSAccess(&request);
    if (status != KT_OK) return status;
    opening.indexes = request.ptInstance;

    // Reached only when the new pair is complete. A first init finds both pointers null and closes
    // nothing.
    SlgInstCloseIndexes(instance.indexSet);
    SlgInstCloseStore(instance.store);
    instance.indexSet = opening.indexes;
    instance.store = opening.store;
    // Clearing the guard hands ownership to the instance; otherwise its destructor would close the
    // pair just stored.
    opening.indexes = nullptr;
    opening.store = nullptr;
    instance.server = house;
    std::memset(instance.dataId, 0, sizeof instance.dataId);
    // Copies at most three bytes into the zeroed four-byte field, so it always ends in a zero:
    // "ABCD" would be kept as "ABC".
    std::memcpy(instance.dataId, details.sDataId, strnlen(details.sDataId, sizeof instance.dataId - 1));
    return KT_OK;
}

// A body that fails to decode leaves the earlier settings and indexes as they were, though the
// instance made for it stays attached. Later failures do not roll back settings already stored.
StatusCode InitialiseMessage(CommsConnection *connection, std::span<const uint8_t> body) {
    MorvaneGlueInstance *instance = nullptr;
    StatusCode status = GetOrCreateInstance(connection, &instance);
    if (status != KT_OK) return status;
    kt::sl::InitBody settings;
    status = kt::sl::DecodeInit(body.data(), body.size(), &settings);
    if (status == KT_ERR_NO_MEMORY) return _ErrorSignal(status, "MVG: unable to receive init data", 1);
    if (status != KT_OK) return _ErrorSignal(status, "MVG: malformed init data", 1);

    instance->initFlags = settings.flags;
    instance->outOfOrder = settings.outOfOrder;
    // A repeated init replaces these lists instead of adding to them.
    instance->templates.clear();
    instance->templatePointers.clear();
    instance->itemOrder.clear();
    status = kt::NoMemoryStatus([&] {
        instance->templates.assign(settings.templates.begin(), settings.templates.end());
        instance->templatePointers.reserve(instance->templates.size());
        // The pointers are taken from the instance's own strings, not from the local settings,
        // which end with this call. They hold only while templates is unchanged, so the two lists
        // must be rebuilt together.
        for (const kt::String &text : instance->templates) instance->templatePointers.push_back(text.c_str());
    }, [instance] {
        // Both lists are emptied, so no pointer is left without its string.
        instance->templates.clear();
        instance->templatePointers.clear();
        return _ErrorSignal(KT_ERR_NO_MEMORY, "MVG: allocating postcode template array", 1);
    });
    if (status != KT_OK) return status;
    status = kt::NoMemoryStatus([&] {
        instance->itemOrder.reserve(settings.itemOrder.size());
        for (const auto &[level, tag] : settings.itemOrder) instance->itemOrder.push_back(OLT{KT_OBJ_PREMISE, level, tag});
    }, [instance] {
        instance->itemOrder.clear();
        return _ErrorSignal(KT_ERR_NO_MEMORY, "MVG: allocating sort order", 1);
    });
    if (status != KT_OK) return status;
    // Runs for every init message, even one with unchanged settings, so each one opens a fresh
    // store and index set.
    return OpenIndexes(*instance);
}

}  // namespace kt::slg
