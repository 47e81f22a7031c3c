// The data-set cache: one checked entry per installed entry text ever asked
// for, newest first, with its status, description, flags and cache key. An
// entry is checked again when asked to, after 12 hours, or when its tree
// file changed; every check gives it a new key.
#include <cstring>
#include <new>
#include <string>

#include "housekeeping/data/house_data_internal.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_file.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_resource.h"
#include "kt_string.h"
#include "kt_thread.h"

namespace kt::house {

namespace {

constexpr uint32_t kWrongFormText = 8;
constexpr uint64_t kGenerationStep = 0x10000;
constexpr uint64_t kHashMask = 0xffff;
constexpr uint64_t kKeyMask = 0xffffffff;
constexpr size_t kNameSize = 65;

DataSetCacheEntry *g_cache = nullptr;
std::recursive_mutex g_cacheMutex;
TickSource g_tickSource = nullptr;

uint64_t Now() { return g_tickSource != nullptr ? g_tickSource() : KTTickCount(); }

DataSetCacheEntry *FindByText(const char *text) {
    for (DataSetCacheEntry *entry = g_cache; entry != nullptr; entry = entry->next) {
        if (std::strcmp(entry->text, text) == 0) return entry;
    }
    return nullptr;
}

// An entry and its text are on the global heap: the cache is the process's,
// and it outlives a start-up of the library (only the housekeeping glue's
// exit hook empties it; an engine used without the glue leaves it to the
// next start-up).
DataSetCacheEntry *NewEntry(const char *text, std::string_view dataId) {
    auto *entry = new (std::nothrow) DataSetCacheEntry{};
    if (entry == nullptr) return nullptr;
    const size_t length = std::strlen(text);
    entry->text = new (std::nothrow) char[length + 1];
    if (entry->text == nullptr) {
        delete entry;
        return nullptr;
    }
    std::memcpy(entry->text, text, length + 1);
    std::memcpy(entry->info.sDataId, dataId.data(), dataId.size());
    return entry;
}

// Starts a file-change record on the entry's tree file (data directory,
// entry directory, extension dts); false when the file cannot be recorded.
bool BeginChangeRecord(DataSetCacheEntry *entry, const kt::String &directory) {
    KTFileChangeEnd(&entry->change);
    return KTFileChangeBegin(nullptr, gsDataDir, directory.c_str(), "!dts", &entry->change) == KT_OK;
}

// Whether a cached entry is checked again. A tree file that can no longer be
// examined counts as changed.
bool NeedsCheck(DataSetCacheEntry *entry, const kt::String &directory, uint64_t flags) {
    bool begun = false;
    if (entry->change == nullptr) begun = BeginChangeRecord(entry, directory);
    if (begun || (flags & kCheckNow) != 0) return true;
    if (Now() - entry->checkedAt > kRecheckInterval) return true;
    if (entry->change == nullptr) return false;
    uint64_t changes = 0;
    if (KTFileChangeDetect(entry->change, KT_FILE_CHANGE_TIME, &changes) != KT_OK) return true;
    return (changes & KT_FILE_CHANGE_TIME) != 0;
}

// The key of an entry checked now: the next generation after the newest
// entry's key, and the data id hash.
uint64_t NextKey(const char *dataId) {
    const uint64_t generation =
        g_cache != nullptr ? ((g_cache->key + kGenerationStep) & ~kHashMask) & kKeyMask : kGenerationStep;
    return generation + DataIdHash(dataId);
}

void CheckEntry(HouseInstance *instance, DataSetCacheEntry *entry, std::string_view dataId,
                const kt::String &directory, char *failedFile) {
    entry->checkedAt = Now();
    entry->flags = 0;
    bool adsMissing = false;
    entry->status = CheckDataSet(instance, entry->text, &entry->info, &adsMissing, failedFile);
    if (adsMissing) entry->flags |= kEntryAdsMissing;
    // A data set that failed has no name of its own: it shows its data id
    // (and so cannot be installed).
    if (entry->status != KT_OK && entry->info.sName[0] == '\0') {
        KTStrCpyMax(entry->info.sName, entry->info.sDataId, sizeof entry->info.sName);
    }
    BeginChangeRecord(entry, directory);
    const kt::String id(dataId);
    entry->key = NextKey(id.c_str());
}

}  // namespace

std::unique_lock<std::recursive_mutex> LockDataSetCache() { return std::unique_lock<std::recursive_mutex>(g_cacheMutex); }

DataSetCacheEntry *FindCacheEntry(uint64_t key) {
    for (DataSetCacheEntry *entry = g_cache; entry != nullptr; entry = entry->next) {
        if (entry->key == key) return entry;
    }
    return nullptr;
}

void DataSetCacheCleanup() {
    const auto lock = LockDataSetCache();
    while (g_cache != nullptr) {
        DataSetCacheEntry *entry = g_cache;
        g_cache = entry->next;
        KTFileChangeEnd(&entry->change);
        delete[] entry->text;
        delete entry;
    }
}

void SetDataSetCacheTickSource(TickSource source) { g_tickSource = source; }

StatusCode GetDataSetInfo(HouseInstance *instance, const char *entryText, char *lineBuffer, size_t lineSize,
                          uint64_t *key, uint64_t flags, uint64_t *entryFlags) {
    const auto lock = LockDataSetCache();
    return GuardMemory([&]() -> StatusCode {
        const char *text = entryText != nullptr ? entryText : "";
        std::string_view dataId;
        std::string_view directoryPart;
        if (!SplitEntry(text, &dataId, &directoryPart)) {
            if (lineBuffer != nullptr && lineSize > 0) {
                char wrongForm[KT_PATH_SIZE];
                _ResStringX(_ResModule("strtbl_HSG", KT_RES_KIND_NUMBER), kWrongFormText, wrongForm, sizeof wrongForm);
                KTStrCpyMax(lineBuffer, wrongForm, lineSize);
            }
            return KT_OK;
        }
        const kt::String directory(directoryPart);
        char failedFile[kNameSize] = "";
        DataSetCacheEntry *entry = FindByText(text);
        if (entry == nullptr) {
            entry = NewEntry(text, dataId);
            if (entry == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Couldn't cache data set info", 1);
            CheckEntry(instance, entry, dataId, directory, failedFile);
            entry->next = g_cache;
            g_cache = entry;
        } else if (NeedsCheck(entry, directory, flags)) {
            CheckEntry(instance, entry, dataId, directory, failedFile);
        }
        if (lineBuffer != nullptr && lineSize > 0) FormatStatusLine(entry, failedFile, flags, lineBuffer, lineSize);
        if (key != nullptr) *key = entry->key;
        if (entryFlags != nullptr) *entryFlags = entry->flags;
        return KT_OK;
    });
}

}  // namespace kt::house
