// Attaching an index file through the shared-object registry (pool 3).
//
// The pool entry of a key (data directory followed by the base name) holds
// one SharedIndexFile. With index flag 0x20 it holds the whole-file image,
// read by the first instance and handed to every later one. Without it the
// entry's object stays empty and every attaching instance gets an object of
// its own holding an open handle, so no two instances share a file offset.
#include <cstring>
#include <new>

#include "dictionary/index/mvs_index.h"
#include "dictionary/index/mvs_index_bytes.h"
#include "kernel/files/kt_file_positional.h"
#include "kernel/kt_shu_request.h"
#include "kt_file.h"
#include "kt_general.h"
#include "kt_shared_objects.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::mvs {
namespace {

constexpr const char *kCreateDetail = "In ktmvs CreateMVS";

// What the create callback needs of the attaching open.
struct AttachUser {
    const MVSOpenRequest *request;
    const MVSIndexDescriptor *descriptor;
    const char *key;
};

SharedIndexFile *NewSharedFile() {
    void *block = _AllocFixed(KT_ALLOC_ZERO, sizeof(SharedIndexFile));
    return block != nullptr ? new (block) SharedIndexFile() : nullptr;
}

void FreeSharedFile(SharedIndexFile *file) {
    if (file == nullptr) return;
    KTFileClose(file->handle);
    KTFreeFixed(file->image);
    file->~SharedIndexFile();
    KTFreeFixed(file);
}

void CopyKey(char (&field)[KT_SHU_KEY_SIZE], const char *key) { KTStrCpyMax(field, key, sizeof field); }

// The key: data directory immediately followed by the base name, at most
// 255 characters.
void MakeKey(char (&key)[KT_SHU_KEY_SIZE], const char *directory, const char *baseName) {
    size_t n = 0;
    for (const char *part : {directory, baseName}) {
        for (; part != nullptr && *part != '\0' && n < KT_SHU_KEY_SIZE - 1; ++part) key[n++] = *part;
    }
    key[n] = '\0';
}

// Reads the whole open file into the entry's image.
StatusCode ReadWholeFile(int handle, SharedIndexFile *entry) {
    const int64_t size = KTFileSize(handle);
    if (size < 0) return _ErrorSignal(KT_ERR_READ_SEEK, kCreateDetail, 1);
    auto *image = static_cast<uint8_t *>(_AllocFixed(0, size != 0 ? static_cast<uint64_t>(size) : 1));
    if (image == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, kCreateDetail, 1);
    if (kt::files::ReadAt(handle, 0, image, static_cast<uint64_t>(size)) != size) {
        KTFreeFixed(image);
        return _ErrorSignal(KT_ERR_READ_SEEK, kCreateDetail, 1);
    }
    entry->image = image;
    entry->imageSize = static_cast<uint64_t>(size);
    return KT_OK;
}

// Opens the file and hands out either the entry (now holding the image) or
// an object of the attaching instance's own.
StatusCode OpenForInstance(const AttachUser &user, SharedIndexFile *entry, SharedIndexFile **handedOut) {
    int handle = -1;
    StatusCode status = KTFileOpenEx(nullptr, user.request->pszDataDirectory, user.descriptor->pszBaseName, nullptr,
                                     kIndexOpenFlags, &handle, static_cast<DataSetRecord *>(user.request->pvDataSetContext));
    if (status != KT_OK) return status;
    if ((user.descriptor->qwFlags & KT_MVS_INDEX_IN_MEMORY) != 0) {
        status = ReadWholeFile(handle, entry);
        KTFileClose(handle);
        if (status == KT_OK) *handedOut = entry;
        return status;
    }
    SharedIndexFile *own = NewSharedFile();
    if (own == nullptr) {
        KTFileClose(handle);
        return _ErrorSignal(KT_ERR_NO_MEMORY, kCreateDetail, 1);
    }
    own->handle = handle;
    *handedOut = own;
    return KT_OK;
}

// Create callback, under the pool's lock.
void CreateIndexFile(void **value, uint64_t, ShuRequest *request) {
    const auto &user = *static_cast<const AttachUser *>(request->u.tAcquire.pvUser);
    bool made = false;
    if (*value == nullptr) {
        SharedIndexFile *entry = NewSharedFile();
        if (entry == nullptr) {
            request->iStatus = _ErrorSignal(KT_ERR_NO_MEMORY, kCreateDetail, 1);
            return;
        }
        *value = entry;
        made = true;
    }
    auto *entry = static_cast<SharedIndexFile *>(*value);
    SharedIndexFile *handedOut = entry;
    StatusCode status = KT_OK;
    if (entry->image == nullptr) status = OpenForInstance(user, entry, &handedOut);
    if (status != KT_OK) {
        if (made) {
            FreeSharedFile(entry);
            *value = nullptr;
        }
        request->iStatus = status;
        return;
    }
    // The key goes into an object when it is made, under the pool's lock:
    // the entry's object is read by every instance that holds it. The entry's
    // object made here keeps it even when an object of the instance's own is
    // handed out, for a later open with the whole file in memory.
    if (made) CopyKey(entry->key, user.key);
    if (handedOut != entry) CopyKey(handedOut->key, user.key);
    request->u.tAcquire.pvObject = handedOut;
    request->iStatus = KT_OK;
}

// Release callback, under the pool's lock: an instance's own object goes
// at once; the entry's object with its image when no user remains.
void ReleaseIndexFileObject(void **value, void *released, uint64_t users) {
    auto *entry = static_cast<SharedIndexFile *>(*value);
    auto *object = static_cast<SharedIndexFile *>(released);
    if (object != nullptr && object != entry) FreeSharedFile(object);
    if (users == 0 && entry != nullptr) {
        FreeSharedFile(entry);
        *value = nullptr;
    }
}

}  // namespace

StatusCode AttachIndexFile(const MVSOpenRequest &request, const MVSIndexDescriptor &descriptor, IndexRecord *index) {
    index->file = nullptr;
    ShuRequest shu = kt::shu::MakeRequest(KT_SHU_ACQUIRE, KT_SHU_POOL_FUZZY_INDEX);
    MakeKey(shu.u.tAcquire.sKey, request.pszDataDirectory, descriptor.pszBaseName);
    const AttachUser user{&request, &descriptor, shu.u.tAcquire.sKey};
    shu.u.tAcquire.pfnCreate = &CreateIndexFile;
    shu.u.tAcquire.pfnRelease = &ReleaseIndexFileObject;
    shu.u.tAcquire.pvUser = const_cast<AttachUser *>(&user);
    const StatusCode status = KTSHUApi(&shu);
    if (status == KT_OK) index->file = static_cast<SharedIndexFile *>(shu.u.tAcquire.pvObject);
    return status;
}

void ReleaseIndexFile(IndexRecord *index) {
    SharedIndexFile *file = index->file;
    if (file == nullptr) return;
    index->file = nullptr;
    if (index->ownsFile) {
        FreeSharedFile(file);
        index->ownsFile = false;
        return;
    }
    ShuRequest shu = kt::shu::MakeRequest(KT_SHU_RELEASE, KT_SHU_POOL_FUZZY_INDEX);
    CopyKey(shu.u.tRelease.sKey, file->key);
    shu.u.tRelease.pvReleaseValue = file;
    KTSHUApi(&shu);
}

}  // namespace kt::mvs
