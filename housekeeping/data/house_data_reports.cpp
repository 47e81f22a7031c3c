// The report lists of the data management: the current data, the new data
// and the previous data that would change the installation, and the data
// present but not in use; one string value (status line and cache key) per
// reported entry.
// kt-build: own-unit
#include "housekeeping/data/house_data_internal.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_memory.h"

namespace kt::house {

namespace {

constexpr const char *kInstalled = "InstalledCountries";
constexpr const char *kNew = "NewInstalledCountries";
constexpr const char *kPrevious = "PreviousInstalledCountries";
constexpr const char *kAll = "AllInstalledCountries";
constexpr size_t kLineSize = 600;
constexpr uint32_t kInUse = KT_ACCVAL_READONLY;
constexpr uint32_t kNotInUse = KT_ACCVAL_READONLY | KT_ACCVAL_DELETABLE;

enum class Compare { kWhole, kDataId };

// An array of values from the kernel allocator, freed unless handed out.
class ValueArray {
public:
    ValueArray() = default;
    ValueArray(const ValueArray &) = delete;
    ValueArray &operator=(const ValueArray &) = delete;
    ~ValueArray() { Free(); }

    bool Allocate(size_t size) {
        values_ = static_cast<ACCVal *>(_AllocFixed(KT_ALLOC_ZERO, size * sizeof(ACCVal)));
        return values_ != nullptr;
    }
    // Fills the next value with the entry's status line and key.
    StatusCode Add(HouseInstance *instance, const kt::String &entry, uint32_t attributes) {
        char line[kLineSize] = "";
        uint64_t key = 0;
        const StatusCode status = GetDataSetInfo(instance, entry.c_str(), line, sizeof line, &key, 0, nullptr);
        if (status != KT_OK) return status;
        const StatusCode set = ACCVal_SetStringAnsi(&values_[used_], line, key, 0, attributes);
        if (set != KT_OK) return set;
        ++used_;
        return KT_OK;
    }
    // Hands the values out (NULL when there are none).
    void Release(uint64_t *count, ACCVal **values) {
        *count = used_;
        if (used_ == 0) Free();
        *values = values_;
        values_ = nullptr;
        used_ = 0;
    }

private:
    void Free() {
        if (values_ == nullptr) return;
        for (size_t i = used_; i > 0; --i) ACCVal_Clear(&values_[i - 1]);
        KTFreeFixed(values_);
        values_ = nullptr;
        used_ = 0;
    }

    ACCVal *values_ = nullptr;
    size_t used_ = 0;
};

// Whether a reported entry is already in the reference list: compared whole,
// any identical entry; by data id, the first entry of the same data id must
// be identical.
bool AlreadyInstalled(const kt::String &entry, const EntryList &reference, Compare compare) {
    for (const kt::String &current : reference) {
        if (compare == Compare::kWhole) {
            if (current == entry) return true;
        } else if (SameDataId(current, entry)) {
            return current == entry;
        }
    }
    return false;
}

StatusCode CompareListEntries(const char *reportedKey, Compare compare, uint32_t attributes, uint64_t *count,
                              ACCVal **values) {
    *count = 0;
    *values = nullptr;
    return GuardMemory([&]() -> StatusCode {
        ScopedInstance instance;
        StatusCode status = instance.Prepare();
        if (status != KT_OK) return status;
        EntryList reference;
        EntryList reported;
        status = ReadList(instance.get(), kInstalled, &reference);
        if (status == KT_OK) status = ReadList(instance.get(), reportedKey, &reported);
        if (status != KT_OK || reported.empty()) return status;
        ValueArray array;
        if (!array.Allocate(reported.size())) return KT_ERR_NO_MEMORY;
        for (const kt::String &entry : reported) {
            if (AlreadyInstalled(entry, reference, compare)) continue;
            status = array.Add(instance.get(), entry, attributes);
            if (status != KT_OK) break;
        }
        array.Release(count, values);
        return status;
    });
}

}  // namespace

StatusCode ReadCurrentDataDirs(uint64_t *count, ACCVal **values) {
    *count = 0;
    *values = nullptr;
    return GuardMemory([&]() -> StatusCode {
        ScopedInstance instance;
        StatusCode status = instance.Prepare();
        if (status != KT_OK) return status;
        EntryList installed;
        status = ReadList(instance.get(), kInstalled, &installed);
        if (status != KT_OK || installed.empty()) return status;
        ValueArray array;
        if (!array.Allocate(installed.size())) return KT_ERR_NO_MEMORY;
        for (const kt::String &entry : installed) {
            status = array.Add(instance.get(), entry, kInUse);
            if (status != KT_OK) break;
        }
        array.Release(count, values);
        return status;
    });
}

StatusCode CompareNewUpdateKeys(void * /*unused*/, uint64_t *count, ACCVal **values) {
    return CompareListEntries(kNew, Compare::kDataId, kInUse, count, values);
}

StatusCode CompareRollbackUpdateKeys(void * /*unused*/, uint64_t *count, ACCVal **values) {
    return CompareListEntries(kPrevious, Compare::kDataId, kInUse, count, values);
}

StatusCode ReadUnusedDataDetails(void * /*unused*/, uint64_t *count, ACCVal **values) {
    return CompareListEntries(kAll, Compare::kWhole, kNotInUse, count, values);
}

}  // namespace kt::house
