// What the data management's files share: server instances held for one
// operation, the configuration lists as owned copies, the parts of an
// installed entry, the check of a data set and its status line.
#pragma once

#include <cstddef>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "housekeeping/data/house_data_management.h"
#include "housekeeping/house_internal.h"
#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_status_kernel.h"

namespace kt::house {

using EntryList = kt::Vector<kt::String>;

// The data-set cache is shared by every connection of a server, whose
// requests may run in several worker threads at once: its list and entries
// are used only under this lock (recursive: the reports check entries
// through GetDataSetInfo while they hold it).
std::unique_lock<std::recursive_mutex> LockDataSetCache();

// A server instance for the length of one operation.
class ScopedInstance {
public:
    ScopedInstance() = default;
    ScopedInstance(const ScopedInstance &) = delete;
    ScopedInstance &operator=(const ScopedInstance &) = delete;
    ~ScopedInstance() { DestroyInstance(instance_); }
    StatusCode Prepare() { return PrepareInstance(&instance_); }
    HouseInstance *get() const { return instance_; }

private:
    HouseInstance *instance_ = nullptr;
};

// Reads a list of the application section (value and continuation lines)
// into owned copies; a missing key gives an empty list.
StatusCode ReadList(HouseInstance *instance, const char *key, EntryList *entries);
// Writes the list as the key of the application section (an empty list
// deletes the key).
StatusCode WriteList(HouseInstance *instance, const char *key, const EntryList &entries);

// The data id (first three characters) and the directory (after the second
// ',') of an entry "id,label,directory"; false for an entry of another form
// (its fourth character is not ',' or no second ',' follows).
bool SplitEntry(std::string_view entry, std::string_view *dataId, std::string_view *directory);
// True when the first three characters of both entries are equal
// (case-sensitive).
bool SameDataId(std::string_view a, std::string_view b);

// Checks the data set of an entry: describes it into info, opens its tree,
// dictionary and index files and its additional data set files against one
// data set object. *adsMissing is set when an additional data set file with
// extension ads is missing; failedFile (65 bytes) receives the base name of
// the failing file (empty when none). The first failure, else 0.
StatusCode CheckDataSet(HouseInstance *instance, const char *entryText, DataSetInfo *info, bool *adsMissing,
                        char *failedFile);

// Writes the entry's status line into line (size bytes): the long form
// with kCheckNow in flags. failedFile names the file that failed in this
// call (empty when none).
void FormatStatusLine(const DataSetCacheEntry *entry, const char *failedFile, uint64_t flags, char *line, size_t size);

// Runs a data management operation, turning memory that the containers
// cannot get into -1001.
template <typename Operation>
StatusCode GuardMemory(Operation &&operation) {
    return kt::NoMemoryStatus([&] { return operation(); });
}

}  // namespace kt::house
