// Installing data: a checked entry of the data-set cache becomes the entry
// of its data id in NewInstalledCountries, the data is switched and every
// connection's data reset.
// kt-build: own-unit
#include <cstring>
#include <string>

#include "housekeeping/data/house_data_internal.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_comms.h"
#include "kt_resource.h"
#include "kt_string.h"

namespace kt::house {

namespace {

constexpr const char *kInstalled = "InstalledCountries";
constexpr const char *kNew = "NewInstalledCountries";
constexpr uint32_t kRefusalText = 6;
constexpr size_t kDataIdLength = 3;
constexpr size_t kTextSize = 256;
constexpr uint32_t kRequestVersion = 5;
constexpr uint64_t kEveryHandler = 0xffffffffu;

// The refusal message: the language file's text with the entry in place of
// its "%s" ("%%" stands for '%'). The text is not used as a printf format,
// so that no other conversion can read arguments that are not there.
void FormatRefusal(const char *entryText, char *message, size_t size) {
    char format[kTextSize];
    _ResStringX(_ResModule("strtbl_HSG", KT_RES_KIND_NUMBER), kRefusalText, format, sizeof format);
    kt::String text;
    bool substituted = false;
    for (const char *p = format; *p != '\0'; ++p) {
        if (p[0] == '%' && p[1] == '%') {
            text += '%';
            ++p;
        } else if (p[0] == '%' && p[1] == 's' && !substituted) {
            text += entryText;
            substituted = true;
            ++p;
        } else {
            text += *p;
        }
    }
    KTStrCpyMax(message, text.c_str(), size);
}

// InstalledCountries with the entries of the installed entry's data id
// replaced by it, or with it added at the end when it has none.
EntryList WithInstalledEntry(const EntryList &current, const kt::String &installed) {
    EntryList result;
    result.reserve(current.size() + 1);
    bool replaced = false;
    for (const kt::String &entry : current) {
        if (SameDataId(entry, installed)) {
            result.push_back(installed);
            replaced = true;
        } else {
            result.push_back(entry);
        }
    }
    if (!replaced) result.push_back(installed);
    return result;
}

}  // namespace

StatusCode DoInstallData(CommsConnection *connection, uint64_t key, char *message, size_t messageSize,
                         uint32_t *installed) {
    if (message != nullptr && messageSize > 0) message[0] = '\0';
    if (installed != nullptr) *installed = 0;
    return GuardMemory([&]() -> StatusCode {
        kt::String entryText;
        {
            const auto lock = LockDataSetCache();
            const DataSetCacheEntry *entry = FindCacheEntry(key);
            if (entry == nullptr) return KT_OK;
            const DataSetInfo &info = entry->info;
            if (std::strlen(info.sDataId) != kDataIdLength || std::strcmp(info.sName, info.sDataId) == 0) {
                if (message != nullptr && messageSize > 0) FormatRefusal(entry->text, message, messageSize);
                return KT_OK;
            }
            entryText = entry->text;
        }
        ScopedInstance instance;
        StatusCode status = instance.Prepare();
        if (status != KT_OK) return status;
        EntryList current;
        status = ReadList(instance.get(), kInstalled, &current);
        if (status != KT_OK) return status;
        status = WriteList(instance.get(), kNew, WithInstalledEntry(current, entryText));
        if (status != KT_OK) return status;
        return CommonUpdate(connection, 0);
    });
}

StatusCode CommonUpdate(CommsConnection *connection, uint64_t value) {
    HouseRequest request{};
    request.qwSize = sizeof request;
    request.dwVersion = kRequestVersion;
    request.dwFunction = KT_HOUSE_SET_DATA;
    // The direction: not 0 changes to the new data, 0 resets to the old.
    request.pvInstance = reinterpret_cast<void *>(static_cast<uintptr_t>(value == 0 ? 1 : 0));
    const StatusCode status = KTHouseAccess(&request);
    if (status != KT_OK) return status;
    return ForceIOReset(connection);
}

StatusCode ForceIOReset(CommsConnection *connection) {
    CommsRequest request{};
    request.qwSize = sizeof request;
    request.dwFunction = KT_COMMS_RESET;
    request.aSlot[0] = reinterpret_cast<uint64_t>(connection);
    request.aSlot[1] = kEveryHandler;
    return KTComms(&request);
}

}  // namespace kt::house
