// Purging data: deleting the files of a checked entry of the data-set cache
// that is not in use, and removing the entry from the lists of installed
// data.
// kt-build: own-unit
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "housekeeping/data/house_data_internal.h"
#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_file.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_status_house.h"
#include "kt_string.h"

namespace kt::house {

namespace {

constexpr const char *kInstalled = "InstalledCountries";
constexpr const char *kNew = "NewInstalledCountries";
constexpr const char *kPrevious = "PreviousInstalledCountries";
constexpr const char *kAll = "AllInstalledCountries";

// The tree files of the installed entries, open for the length of the purge.
class OpenTreeFiles {
public:
    explicit OpenTreeFiles(const EntryList &installed) {
        // Room first: a handle once open is always kept (and closed).
        files_.reserve(installed.size());
        for (const kt::String &entry : installed) {
            std::string_view dataId;
            std::string_view directory;
            if (!SplitEntry(entry, &dataId, &directory)) continue;
            int file = -1;
            if (KTFileOpen(nullptr, gsDataDir, kt::String(directory).c_str(), "!dts", KT_FILE_QUIET, &file) == KT_OK) {
                files_.push_back(file);
            }
        }
    }
    OpenTreeFiles(const OpenTreeFiles &) = delete;
    OpenTreeFiles &operator=(const OpenTreeFiles &) = delete;
    ~OpenTreeFiles() {
        for (int file : files_) KTFileClose(file);
    }
    // Whether the named file is one of them.
    bool Holds(const char *path) const {
        struct stat target {};
        if (stat(path, &target) != 0) return false;
        for (int file : files_) {
            struct stat open {};
            if (fstat(file, &open) == 0 && open.st_dev == target.st_dev && open.st_ino == target.st_ino) return true;
        }
        return false;
    }

private:
    kt::Vector<int> files_;
};

bool Contains(const EntryList &list, const kt::String &entry) {
    for (const kt::String &item : list) {
        if (item == entry) return true;
    }
    return false;
}

// The part of a file name before its first '.'.
std::string_view BaseName(std::string_view name) { return name.substr(0, name.find('.')); }

// The same directory, ignoring a trailing '/'.
bool SameDirectory(std::string_view a, std::string_view b) {
    while (a.size() > 1 && a.back() == '/') a.remove_suffix(1);
    while (b.size() > 1 && b.back() == '/') b.remove_suffix(1);
    return !a.empty() && a == b;
}

// Deletes the other files of the data set whose tree file was treeName: the
// files of its directory with the same name before the first '.' (and not
// merely the same beginning, which another data set's files may share),
// then the directory when it is empty and is neither the data directory nor
// the program directory. The first failure.
StatusCode DeleteDataSetFiles(const char *treeName) {
    char directory[KT_PATH_SIZE];
    char name[KT_NAME_SIZE];
    KTParseFileName(treeName, directory, name, nullptr);
    const kt::String base(BaseName(name));
    const kt::String specification = kt::String(directory) + "/" + base + "*";

    EntryList files;
    StatusCode status = KTStartDirList(specification.c_str(), KT_DIRLIST_FILES);
    if (status == KT_OK) {
        char listed[KT_PATH_SIZE];
        status = kt::NoMemoryStatus([&] {
            while (KTNextDirList(listed) != 0) {
                if (BaseName(listed) == base) files.emplace_back(listed);
            }
        }, "Failed to allocate temp string");
    }
    KTEndDirList();
    for (const kt::String &file : files) {
        const kt::String path = kt::String(directory) + "/" + file;
        const StatusCode deleted = KTFileDelete(path.c_str());
        if (status == KT_OK) status = deleted;
    }
    if (!SameDirectory(directory, gsDataDir) && !SameDirectory(directory, gsProgDir)) {
        // A directory that still holds files stays.
        _ErrorDisable();
        KTRemoveDirectory(directory);
        _ErrorEnable();
    }
    return status;
}

// The list without the purged entry, each of its places taken by the
// replacement (when there is one).
EntryList Replaced(const EntryList &list, const kt::String &purged, const kt::String &replacement) {
    EntryList result;
    result.reserve(list.size());
    for (const kt::String &entry : list) {
        if (entry != purged) {
            result.push_back(entry);
        } else if (!replacement.empty()) {
            result.push_back(replacement);
        }
    }
    return result;
}

StatusCode UpdateLists(HouseInstance *instance, const EntryList &installed, const kt::String &purged) {
    EntryList list;
    StatusCode status = ReadList(instance, kAll, &list);
    if (status == KT_OK) status = WriteList(instance, kAll, Replaced(list, purged, ""));
    if (status != KT_OK) return status;

    kt::String replacement;
    for (const kt::String &entry : installed) {
        if (SameDataId(entry, purged)) {
            replacement = entry;
            break;
        }
    }
    for (const char *key : {kNew, kPrevious}) {
        status = ReadList(instance, key, &list);
        if (status == KT_OK) status = WriteList(instance, key, Replaced(list, purged, replacement));
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

}  // namespace

StatusCode DoPurgeData(uint64_t key) {
    return GuardMemory([&]() -> StatusCode {
        kt::String purged;
        {
            const auto lock = LockDataSetCache();
            const DataSetCacheEntry *entry = FindCacheEntry(key);
            if (entry == nullptr) return KT_OK;
            purged = entry->text;
        }
        ScopedInstance instance;
        StatusCode status = instance.Prepare();
        if (status != KT_OK) return status;
        EntryList installed;
        status = ReadList(instance.get(), kInstalled, &installed);
        if (status != KT_OK) return status;

        std::string_view dataId;
        std::string_view directoryPart;
        if (!SplitEntry(purged, &dataId, &directoryPart) || directoryPart.empty()) return KT_OK;
        // Data in use is not purged.
        if (Contains(installed, purged)) return _ErrorSignal(KT_ERR_HOUSE_REFUSED, purged.c_str(), 1);
        const OpenTreeFiles inUse(installed);
        char treeName[KT_PATH_SIZE];
        KTCreateFileName(treeName, gsDataDir, kt::String(directoryPart).c_str(), "!dts");
        if (inUse.Holds(treeName)) return _ErrorSignal(KT_ERR_HOUSE_REFUSED, purged.c_str(), 1);

        status = KTFileDelete(treeName);
        if (status != KT_OK) return status;
        status = DeleteDataSetFiles(treeName);
        const StatusCode listsStatus = UpdateLists(instance.get(), installed, purged);
        return status != KT_OK ? status : listsStatus;
    });
}

}  // namespace kt::house
