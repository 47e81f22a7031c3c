// Code 11, KTHsv_SetData: switches InstalledCountries (section "KTDefault")
// to the entries of NewInstalledCountries, or back to those of
// PreviousInstalledCountries, keeping the current entries of the other data
// ids.
// kt-build: own-unit
#include <cstring>
#include <string_view>

#include "housekeeping/house_internal.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::house {

namespace {

constexpr const char *kSection = "KTDefault";
constexpr const char *kInstalled = "InstalledCountries";
constexpr const char *kNew = "NewInstalledCountries";
constexpr const char *kPrevious = "PreviousInstalledCountries";
// The status of a change to the new data that would change nothing.
constexpr StatusCode kNothingNew = -1;

// Owned copies of a list of entries.
struct EntryList {
    uint32_t count = 0;
    char **entries = nullptr;

    EntryList() = default;
    EntryList(const EntryList &) = delete;
    EntryList &operator=(const EntryList &) = delete;
    ~EntryList() {
        for (uint32_t i = count; i > 0; --i) KTFreeFixed(entries[i - 1]);
        KTFreeFixed(entries);
    }

    StatusCode CopyFrom(uint32_t sourceCount, char *const *source) {
        if (sourceCount == 0) return KT_OK;
        entries = static_cast<char **>(_AllocFixed(KT_ALLOC_ZERO, sourceCount * sizeof(char *)));
        if (entries == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Copying installed countries", 1);
        for (; count < sourceCount; ++count) {
            const size_t length = std::strlen(source[count]);
            entries[count] = static_cast<char *>(_AllocFixed(0, length + 1));
            if (entries[count] == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Copying installed countries", 1);
            std::memcpy(entries[count], source[count], length + 1);
        }
        return KT_OK;
    }
};

// An entry's key: its text up to the first ','.
std::string_view EntryKey(const char *entry) {
    const char *comma = std::strchr(entry, ',');
    return comma != nullptr ? std::string_view(entry, static_cast<size_t>(comma - entry)) : std::string_view(entry);
}

// The merged list (pointers into the target list and the current copy):
// every target entry in order, then every current entry whose key no entry
// before it in the result has (keys compared case-sensitively).
StatusCode MergeInstalledLists(uint32_t targetCount, char *const *target, const EntryList &current,
                               const char ***merged, uint32_t *mergedCount) {
    *merged = nullptr;
    *mergedCount = 0;
    const uint64_t room = static_cast<uint64_t>(targetCount) + current.count;
    if (room == 0) return KT_OK;
    auto **result = static_cast<const char **>(_AllocFixed(0, room * sizeof(char *)));
    if (result == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Merging installed countries", 1);
    uint32_t count = 0;
    for (uint32_t i = 0; i < targetCount; ++i) result[count++] = target[i];
    for (uint32_t i = 0; i < current.count; ++i) {
        const std::string_view key = EntryKey(current.entries[i]);
        bool listed = false;
        for (uint32_t j = 0; j < count && !listed; ++j) listed = EntryKey(result[j]) == key;
        if (!listed) result[count++] = current.entries[i];
    }
    *merged = result;
    *mergedCount = count;
    return KT_OK;
}

bool SameList(const char *const *merged, uint32_t mergedCount, const EntryList &current) {
    if (mergedCount != current.count) return false;
    for (uint32_t i = 0; i < mergedCount; ++i) {
        if (std::strcmp(merged[i], current.entries[i]) != 0) return false;
    }
    return true;
}

StatusCode SwitchData(HouseInstance *currentInstance, HouseInstance *targetInstance, bool toNewData) {
    uint32_t targetCount = 0;
    char **target = nullptr;
    StatusCode status = ReadIniList(targetInstance, kSection, toNewData ? kNew : kPrevious, &targetCount, &target);
    if (status != KT_OK) return status;
    uint32_t currentCount = 0;
    char **currentValues = nullptr;
    status = ReadIniList(currentInstance, kSection, kInstalled, &currentCount, &currentValues);
    if (status != KT_OK) return status;
    // The current instance's results are cleared by the writes below: the
    // merge works on a copy of them.
    EntryList current;
    status = current.CopyFrom(currentCount, currentValues);
    if (status != KT_OK) return status;

    const char **merged = nullptr;
    uint32_t mergedCount = 0;
    status = MergeInstalledLists(targetCount, target, current, &merged, &mergedCount);
    if (status != KT_OK) return status;
    if (SameList(merged, mergedCount, current)) {
        status = kNothingNew;
    } else {
        status = WriteIniList(currentInstance, kSection, kInstalled, mergedCount, merged);
    }
    if (!toNewData) {
        // A reset writes the new list as well, also when InstalledCountries
        // was already the result; a failure of the first write is kept.
        if (status == KT_OK || status == kNothingNew) {
            status = WriteIniList(currentInstance, kSection, kNew, mergedCount, merged);
        }
    } else if (status == KT_OK) {
        status = WriteIniList(currentInstance, kSection, kPrevious, current.count, current.entries);
    }
    KTFreeFixed(merged);
    return status;
}

}  // namespace

}  // namespace kt::house

// The instance place holds the direction: not 0 changes to the new data, 0
// resets to the old data.
extern "C" KT_API void KTHsv_SetData(HouseRequest *ptRequest) {
    const bool toNewData = ptRequest->pvInstance != nullptr;
    // The lists are read, merged and written back as one change.
    kt::house::ConfigurationWriteScope writing;
    HouseInstance *current = nullptr;
    HouseInstance *target = nullptr;
    StatusCode status = kt::house::PrepareInstance(&current);
    if (status == KT_OK) status = kt::house::PrepareInstance(&target);
    if (status == KT_OK) status = kt::house::SwitchData(current, target, toNewData);
    kt::house::DestroyInstance(target);
    kt::house::DestroyInstance(current);
    ptRequest->iStatus = status;
}
