// The sharing key, the open request's fields that the shared objects read,
// the opening of a data set's files, and the calls into the shared-object
// registry.
#include <cstring>
#include <initializer_list>

#include "datastore/images/store_shared_images.h"
#include "kernel/kt_shu_request.h"
#include "kt_file.h"
#include "kt_file_name.h"
#include "kt_general.h"

namespace kt::store {
namespace {

// The slot holds an address as an integer, and T is not checked against what the caller stored
// there. A zero slot comes out as a null pointer, which the accessors below test for.
template <typename T>
T *SlotPointer(const LL2Request *request, int slot) {
    return reinterpret_cast<T *>(static_cast<uintptr_t>(KT_LL2_SLOT(request, slot)));
}

void CopyKey(char *field, const char *key) {
    // strncpy pads a short key with zeros but leaves a full field unterminated, hence the explicit
    // terminator.
    std::strncpy(field, key != nullptr ? key : "", KT_SHU_KEY_SIZE - 1);
    field[KT_SHU_KEY_SIZE - 1] = '\0';
}

}  // namespace

DataSetRecord *OpenRequestContext(const LL2Request *request) {
    return request != nullptr ? SlotPointer<DataSetRecord>(request, 5) : nullptr;
}

const char *OpenRequestBaseName(const LL2Request *request) {
    const char *name = request != nullptr ? SlotPointer<const char>(request, 6) : nullptr;
    return name != nullptr ? name : "";
}

const char *OpenRequestDataDir(const LL2Request *request) {
    const char *dir = request != nullptr ? SlotPointer<const char>(request, 7) : nullptr;
    // An empty directory counts as none, so the sharing key and the file opening both fall back to
    // the same place.
    return dir != nullptr && dir[0] != '\0' ? dir : gsDataDir;
}

uint32_t OpenRequestOpenFlag(const LL2Request *request) {
    return request != nullptr ? static_cast<uint32_t>(KT_LL2_SLOT(request, 10)) : 0;
}

uint64_t OpenRequestDictionaryMode(const LL2Request *request) {
    return request != nullptr && request->dwVersion != 0 ? KT_LL2_SLOT(request, 11) : 0;
}

// Slot 12 carries two values: the cast keeps the low 32 bits as this flag, and
// OpenRequestCacheDepth takes the high 32 bits. A slot of 0x0000000300000001 gives flag 1 and
// depth 3; at version 4 the flag is still read but the depth is 0.
uint32_t OpenRequestWholeTree(const LL2Request *request) {
    return request != nullptr && request->dwVersion >= 4 ? static_cast<uint32_t>(KT_LL2_SLOT(request, 12)) : 0;
}

uint32_t OpenRequestCacheDepth(const LL2Request *request) {
    return request != nullptr && request->dwVersion >= 5 ? static_cast<uint32_t>(KT_LL2_SLOT(request, 12) >> 32)
                                                         : 0;
}

void FirstBaseName(char *name, const char *baseName) {
    size_t n = 0;
    // "abc,def" gives "abc", and a name that starts with a comma gives an empty one. baseName must
    // not be null, which OpenRequestBaseName ensures.
    while (n < KT_PATH_SIZE - 1 && baseName[n] != '\0' && baseName[n] != ',') {
        name[n] = baseName[n];
        ++n;
    }
    name[n] = '\0';
}

void MakeSharingKey(char *key, const LL2Request *request) {
    char name[KT_PATH_SIZE];
    FirstBaseName(name, OpenRequestBaseName(request));
    const char *dir = OpenRequestDataDir(request);
    size_t n = 0;
    // Both parts share the one counter n, so a long directory leaves less room for the name.
    // "/data/" and "abc,def" give "/data/abc".
    for (const char *part : {dir, static_cast<const char *>(name)}) {
        for (; *part != '\0' && n < KT_SHU_KEY_SIZE - 1; ++part) key[n++] = *part;
    }
    key[n] = '\0';
}

// The handle is set to -1 before the open is tried. Any nonzero openFlag selects the plain open;
// its value is not passed on.
StatusCode OpenDataFile(const char *dir, const char *name, const char *ext, uint32_t openFlag,
                        DataSetRecord *context, char *psFullName, int *hFile) {
    *hFile = -1;
    if (context != nullptr) {
        return KTFileOpenEx(psFullName, dir, name, ext, openFlag != 0 ? kDataFileOpenFlag : kDataFileCheckFlags,
                            hFile, context);
    }
    return KTFileOpen(psFullName, dir, name, ext, openFlag != 0 ? kDataFileOpenFlag : 0, hFile);
}

StatusCode UseSharedRegistry(uint32_t code) {
    ShuRequest shu = kt::shu::MakeRequest(code);
    return KTSHUApi(&shu);
}

StatusCode AcquireSharedObject(uint64_t pool, const char *key, KTShuCreateFn create, KTShuReleaseFn release,
                               void *user, void **object) {
    ShuRequest shu = kt::shu::MakeRequest(KT_SHU_ACQUIRE, pool);
    CopyKey(shu.u.tAcquire.sKey, key);
    shu.u.tAcquire.pfnCreate = create;
    shu.u.tAcquire.pfnRelease = release;
    shu.u.tAcquire.pvUser = user;
    // The object is read only when the status is KT_OK, so a caller never receives something a
    // failed create callback left behind.
    const StatusCode status = KTSHUApi(&shu);
    *object = status == KT_OK ? shu.u.tAcquire.pvObject : nullptr;
    return status;
}

// Pool and key must be those of the acquire, and object the one it handed out, because the release
// callbacks of pools 1 and 2 free an instance's own record through it.
StatusCode ReleaseSharedObject(uint64_t pool, const char *key, void *object) {
    ShuRequest shu = kt::shu::MakeRequest(KT_SHU_RELEASE, pool);
    CopyKey(shu.u.tRelease.sKey, key);
    shu.u.tRelease.pvReleaseValue = object;
    return KTSHUApi(&shu);
}

}  // namespace kt::store
