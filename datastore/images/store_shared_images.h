// The objects that every store instance of a data set shares through the
// shared-object registry: the tree file record with its optional whole-file
// image (pool 1), the dictionary MutTable (pool 2) and the object cache of
// the tree's top levels (pool 4). All three are shared under one key: the
// data directory followed by the data set's base name.
//
// The create and release callbacks run under the registry's pool lock; a
// shared object is written only there and read afterwards.
#pragma once

#include <cstdint>

#include "kt_base.h"
#include "kt_shared_objects.h"
#include "kt_store.h"

struct DataSetRecord;

namespace kt::store {

struct DataCache;
struct MutTable;
struct StoreInstance;

constexpr uint32_t kDtsDirectorySize = 261;  // up to 260 characters

// The tree file record. The shared record holds the image when the tree is
// loaded whole; otherwise it stays empty and every instance gets a record of
// its own with its own file handle.
struct DtsImage {
    uint8_t *pbyImage = nullptr;  // the whole tree file, or none
    uint64_t qwImageSize = 0;     // the file's size when loaded whole, else 0
    int32_t hFile = -1;
    char sDirectory[kDtsDirectorySize] = {};  // where additional data set files are looked for
};

// Open flags of the data files: a request's open flag asks for a plain open;
// otherwise a file opened with a file-access context checks its tail ini
// block into the context's data-set record.
constexpr uint64_t kDataFileOpenFlag = 0x400000u;
constexpr uint64_t kDataFileCheckFlags = 0x64000000u;

// ---- Fields of an open request (code 0) --------------------------------------

DataSetRecord *OpenRequestContext(const LL2Request *request);
const char *OpenRequestBaseName(const LL2Request *request);  // never none
// The request's data directory, or gsDataDir when it names none.
const char *OpenRequestDataDir(const LL2Request *request);
uint32_t OpenRequestOpenFlag(const LL2Request *request);
// Dictionary in-memory mode (0 for a request of version 0).
uint64_t OpenRequestDictionaryMode(const LL2Request *request);
// Whole-tree flag (version 4 or more, else 0).
uint32_t OpenRequestWholeTree(const LL2Request *request);
// Object-cache depth (version 5 or more, else 0).
uint32_t OpenRequestCacheDepth(const LL2Request *request);

// Copies the base name up to its first comma into name (KT_PATH_SIZE bytes,
// at most 255 characters).
void FirstBaseName(char *name, const char *baseName);

// The sharing key: the data directory followed directly by the base name up
// to its first comma, at most 255 characters (key: KT_SHU_KEY_SIZE bytes).
void MakeSharingKey(char *key, const LL2Request *request);

// Opens a data file of the request's data set with the given extension
// argument ("!dts", "!tpx") through the file layer: with the request's
// file-access context when it has one. psFullName (KT_PATH_SIZE) receives
// the name opened. 0 and the handle, or the file layer's status.
StatusCode OpenDataFile(const char *dir, const char *name, const char *ext, uint32_t openFlag,
                        DataSetRecord *context, char *psFullName, int *hFile);

// ---- Registry use -------------------------------------------------------------

// KT_SHU_START at every open, KT_SHU_SHUTDOWN at every close.
StatusCode UseSharedRegistry(uint32_t code);
// Acquires the object of key in pool (KTSHUApi code 1) with the pool's
// callbacks and the user pointer for the create callback; *object receives
// the object handed out, none on failure. The status.
StatusCode AcquireSharedObject(uint64_t pool, const char *key, KTShuCreateFn create, KTShuReleaseFn release,
                               void *user, void **object);
// Gives one use of the object of key in pool back (KTSHUApi code 2).
StatusCode ReleaseSharedObject(uint64_t pool, const char *key, void *object);

// ---- Pool 1: tree file record -------------------------------------------------

// Acquires the tree record under the instance's sharing key; the instance
// keeps the record handed out (none on failure). The status.
StatusCode AcquireDts(LL2Request *request, StoreInstance *instance);
void CreateDts(void **value, uint64_t users, ShuRequest *request);
void ReleaseDts(void **value, void *object, uint64_t users);

// ---- Pool 2: dictionary -------------------------------------------------------

// What the dictionary's create callback gets; the request may be none.
struct TpxAcquire {
    LL2Request *ptRequest;
    StoreInstance *ptInstance;
};

// Acquires the shared dictionary; the instance keeps its own copy of the
// table (none on failure). The status.
StatusCode AcquireTpx(LL2Request *request, StoreInstance *instance);
void CreateTpx(void **value, uint64_t users, ShuRequest *request);
void ReleaseTpx(void **value, void *object, uint64_t users);

// ---- Pool 4: object cache -----------------------------------------------------

struct ObjectCacheAcquire {
    DataCache *ptCache;
    MutTable *ptDict;
    uint32_t dwDepth;
};

// The depth of the object cache an open request asks for: its depth when
// the request's version is 5 or more and the tree is not held whole, else 0.
uint32_t ObjectCacheDepthFor(const LL2Request *request, const StoreInstance *instance);

// Acquires the data set's object cache; the instance's DataCache points to
// it. The first instance builds it with its data cache and dictionary.
StatusCode InitialiseObjectCache(LL2Request *request, StoreInstance *instance);
void CreateObjectCache(void **value, uint64_t users, ShuRequest *request);
void ReleaseObjectCache(void **value, void *object, uint64_t users);

}  // namespace kt::store
