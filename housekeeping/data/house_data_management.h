// Data management of the housekeeping server glue: the checked and cached
// description of each installed copy of data (its status line and cache
// key), the reports of current, new, previous and unused data, installing
// and purging data, the forced reset of every connection's data, and the
// server ini cache key and data store cache key handed to clients.
//
// An installed entry is "id,label,directory", the directory taken relative
// to the data directory; an entry is identified by its whole text. All
// reads and writes of the server configuration lists use the application
// section. The data-set cache has no lock: its users run one at a time in a
// server. The server ini cache key has a lock of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_accval.h"
#include "kt_base.h"
#include "kt_comms.h"
#include "kt_file.h"
#include "kt_house.h"

namespace kt::house {

// GetDataSetInfo flag: check the entry now and give the long status line.
constexpr uint64_t kCheckNow = 0x8000000;
// Entry flag: an additional data set file of the data set is missing.
constexpr uint64_t kEntryAdsMissing = 0x1;
// The recheck interval of a cached entry, in ms (12 hours).
constexpr uint64_t kRecheckInterval = 43200000;

// One checked entry of the data-set cache (newest first).
struct DataSetCacheEntry {
    DataSetCacheEntry *next;
    uint64_t key;
    FileChangeRecord *change;  // of the entry's tree file; NULL when none could be made
    uint64_t checkedAt;        // tick count of the last check
    StatusCode status;         // of the last check
    DataSetInfo info;          // of the last check
    uint64_t flags;            // kEntryAdsMissing
    char *text;                // the entry text (owned)
};

// ---- Data-set cache and status lines -------------------------------------

// Gives the entry's status line (short form "name\tversion\tstatus\tpath",
// long form "id,name,version,status:,copyright" with kCheckNow), cache key
// and entry flags; lineBuffer, key and entryFlags may be NULL. The entry is
// checked when it is new, with kCheckNow, after 12 hours or when its tree
// file changed. An entry of another form than "id,label,directory" gets the
// text "Not an installed data entry" (module "strtbl_HSG", string 8) and no
// key or flags. 0, or -1001 when the cache cannot grow.
StatusCode GetDataSetInfo(HouseInstance *instance, const char *entryText, char *lineBuffer, size_t lineSize,
                          uint64_t *key, uint64_t flags, uint64_t *entryFlags);
// The cache entry with that key, or NULL; the caller holds the cache lock
// (LockDataSetCache) while it uses the entry.
DataSetCacheEntry *FindCacheEntry(uint64_t key);
// Frees every cache entry, ending its file-change record.
void DataSetCacheCleanup();
// The tick source of the recheck rule (NULL: KTTickCount); for tests.
using TickSource = uint64_t (*)();
void SetDataSetCacheTickSource(TickSource source);

// The data id hash: for three capital letters letter3 * 2048 + letter2 * 64
// + letter1 * 2 with A = 0 (GBR gives 0x884C).
uint32_t DataIdHash(const char *dataId);

// ---- Reports ---------------------------------------------------------------
// Each value is a string (the entry's short status line) with the entry's
// cache key as its id, flags 0 and attributes read-only (report of unused
// data: read-only and deletable). The array comes from the kernel allocator;
// the caller clears each value (ACCVal_Clear) and frees the array
// (KTFreeFixed).
// Count 0 comes with a NULL array.

// One value per InstalledCountries entry.
StatusCode ReadCurrentDataDirs(uint64_t *count, ACCVal **values);
// The entries of NewInstalledCountries (CompareRollbackUpdateKeys:
// PreviousInstalledCountries) whose data id's first InstalledCountries
// entry is missing or different.
StatusCode CompareNewUpdateKeys(void *unused, uint64_t *count, ACCVal **values);
StatusCode CompareRollbackUpdateKeys(void *unused, uint64_t *count, ACCVal **values);
// The entries of AllInstalledCountries that InstalledCountries lacks.
StatusCode ReadUnusedDataDetails(void *unused, uint64_t *count, ACCVal **values);

// ---- Install, switch, purge ------------------------------------------------

// Installs the data of the cached entry with that key: InstalledCountries
// with the entries of its data id replaced (or the entry added) becomes
// NewInstalledCountries, then CommonUpdate(connection, 0). An entry whose
// data id is not three characters long or whose name equals its data id
// (a data set that failed its check) is refused with a message in the
// buffer (size bytes) and status 0. *installed (may be NULL) is set to 0.
StatusCode DoInstallData(CommsConnection *connection, uint64_t key, char *message, size_t messageSize,
                         uint32_t *installed);
// Deletes the files of the cached entry with that key (the files in its
// directory whose name before the first '.' is the tree file's) and removes
// the entry from AllInstalledCountries, NewInstalledCountries and
// PreviousInstalledCountries (an entry of the latter two is replaced by the
// installed entry of its data id, when there is one). An entry in use (in
// InstalledCountries, or whose tree file is an installed entry's tree file)
// is refused with KT_ERR_HOUSE_REFUSED and nothing is deleted. 0 when there
// is no such entry or it has no directory.
StatusCode DoPurgeData(uint64_t key);
// Switches to the new data (value 0) or back to the old data (otherwise)
// through KTHouseAccess code 11 and, on success, resets every connection's
// data (ForceIOReset). -1 from the switch (nothing changed) is returned
// without the reset.
StatusCode CommonUpdate(CommsConnection *connection, uint64_t value);
// KTComms code 11 on the connection (the server handle, from inside a
// handler) for every handler: message 99 to each on every connection.
StatusCode ForceIOReset(CommsConnection *connection);

// ---- Cache keys --------------------------------------------------------------

// Start (once) and stop the server ini cache key.
void ClientServerCacheInit();
void ClientServerCacheCleanup();
// The current server ini cache key; a new one when value differs from the
// last source value.
uint64_t GenerateServerIniCacheKey(uint64_t value);
// Always a new key; a value other than 0 becomes the last source value.
uint64_t ForceUpdateServerIniCacheKey(uint64_t value);
// The data store cache key of a data set: from the date text "x/y/z"
// ((x * 100 + y) * 10000 + z) * 100, plus a hash of the name below 100
// (GBR with 1/2/3 gives 102000330).
uint64_t GenerateDataStoreCacheKey(const char *name, const char *dateText);

// ---- Arrays of allocated blocks ------------------------------------------------

// The size that copies NUL-terminated strings, each with its terminator.
constexpr uint32_t kStringBlocks = 0xffff;
// Copies count blocks of size bytes (kStringBlocks: strings) into new
// allocations of the kernel allocator; *out the new array (NULL for count
// 0). -1001 with *out NULL and nothing kept when memory runs out.
StatusCode CopyAllocedPointerArray(void ***out, void *const *blocks, uint64_t count, uint32_t size);
// Frees the blocks (last first) and the array and clears the pointer; a NULL
// array does nothing.
void FreeAllocedPointerArray(void ***array, uint64_t count);

}  // namespace kt::house
