// Pool 1: the tree file record of a data set. With the whole-tree flag the
// file is read once into an image that every instance shares and no instance
// keeps a handle; otherwise every instance gets a record with a handle of
// its own and the shared record stays empty.
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "datastore/store_instance.h"
#include "datastore/images/store_shared_images.h"
#include "kernel/files/kt_file_positional.h"
#include "kt_file.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::store {
namespace {

constexpr const char *kCreateDtsDetail = "In ktll2 CreateDts";

DtsImage *NewDtsImage() {
    void *block = _AllocFixed(0, sizeof(DtsImage));
    return block != nullptr ? new (block) DtsImage() : nullptr;
}

void FreeDtsImage(DtsImage *record) {
    if (record == nullptr) return;
    KTFreeFixed(record->pbyImage);
    KTFreeFixed(record);
}

// The directory part of a full file name (without its last '/').
void SetDirectory(DtsImage *record, const char *fullName) {
    const char *slash = std::strrchr(fullName, '/');
    size_t length = slash == nullptr ? 0 : slash == fullName ? 1 : static_cast<size_t>(slash - fullName);
    if (length > kDtsDirectorySize - 1) length = kDtsDirectorySize - 1;
    std::memcpy(record->sDirectory, fullName, length);
    record->sDirectory[length] = '\0';
}

// Asks the system to back the whole 2 MiB spans of the image with large
// pages, before its first bytes are written. Positionings jump across the
// whole tree, and with small pages nearly every object they decode costs an
// address-translation miss besides its cache miss. A hint only: refused or
// ignored, the image works as before.
void AdviseDtsLargePages(uint8_t *image, uint64_t size) {
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t kLargePage = uintptr_t{2} << 20;
    const auto start = reinterpret_cast<uintptr_t>(image);
    const uintptr_t first = (start + kLargePage - 1) & ~(kLargePage - 1);
    const uintptr_t end = (start + size) & ~(kLargePage - 1);
    if (end > first) madvise(reinterpret_cast<void *>(first), end - first, MADV_HUGEPAGE);
#else
    (void)image;
    (void)size;
#endif
}

// Reads the whole open file into the record's image with positional reads.
StatusCode LoadWholeTree(DtsImage *record, int hFile) {
    const int64_t size = KTFileSize(hFile);
    if (size < 0) return KT_ERR_READ_SEEK;
    auto *image = static_cast<uint8_t *>(_AllocFixed(0, size > 0 ? static_cast<uint64_t>(size) : 1));
    if (image == nullptr) return KT_ERR_NO_MEMORY;
    AdviseDtsLargePages(image, static_cast<uint64_t>(size));
    uint64_t done = 0;
    while (done < static_cast<uint64_t>(size)) {
        const int64_t got = kt::files::ReadAt(hFile, done, image + done, static_cast<uint64_t>(size) - done);
        if (got <= 0) {
            KTFreeFixed(image);
            return KT_ERR_READ_SEEK;
        }
        done += static_cast<uint64_t>(got);
    }
    record->pbyImage = image;
    record->qwImageSize = static_cast<uint64_t>(size);
    return KT_OK;
}

}  // namespace

StatusCode AcquireDts(LL2Request *request, StoreInstance *instance) {
    void *object = nullptr;
    const StatusCode status =
        AcquireSharedObject(KT_SHU_POOL_TREE_IMAGE, instance->sSharingKey, CreateDts, ReleaseDts, request, &object);
    instance->ptDts = static_cast<DtsImage *>(object);
    return status;
}

void CreateDts(void **value, uint64_t users, ShuRequest *shu) {
    const auto *request = static_cast<const LL2Request *>(shu->u.tAcquire.pvUser);
    auto *shared = static_cast<DtsImage *>(*value);
    // A shared record made here goes again when this open fails.
    auto fail = [&](StatusCode status) {
        if (users == 0) {
            FreeDtsImage(shared);
            *value = nullptr;
        }
        shu->iStatus = status;
    };

    if (shared == nullptr) {
        shared = NewDtsImage();
        if (shared == nullptr) return fail(_ErrorSignal(KT_ERR_NO_MEMORY, kCreateDtsDetail, 1));
        *value = shared;
    }
    if (shared->pbyImage != nullptr) {
        shu->u.tAcquire.pvObject = shared;
        shu->iStatus = KT_OK;
        return;
    }

    char name[KT_PATH_SIZE];
    char fullName[KT_PATH_SIZE] = {};
    FirstBaseName(name, OpenRequestBaseName(request));
    int hFile = -1;
    StatusCode status = OpenDataFile(OpenRequestDataDir(request), name, "!dts", OpenRequestOpenFlag(request),
                                     OpenRequestContext(request), fullName, &hFile);
    if (status != KT_OK) return fail(status);

    if (OpenRequestWholeTree(request) == 0) {
        DtsImage *own = NewDtsImage();
        if (own == nullptr) {
            KTFileClose(hFile);
            return fail(_ErrorSignal(KT_ERR_NO_MEMORY, kCreateDtsDetail, 1));
        }
        own->hFile = hFile;
        SetDirectory(own, fullName);
        shu->u.tAcquire.pvObject = own;
        shu->iStatus = KT_OK;
        return;
    }

    status = LoadWholeTree(shared, hFile);
    KTFileClose(hFile);
    if (status != KT_OK) return fail(_ErrorSignal(status, kCreateDtsDetail, 1));
    SetDirectory(shared, fullName);
    shu->u.tAcquire.pvObject = shared;
    shu->iStatus = KT_OK;
}

void ReleaseDts(void **value, void *object, uint64_t users) {
    auto *shared = static_cast<DtsImage *>(*value);
    auto *record = static_cast<DtsImage *>(object);
    if (record != nullptr && record != shared) {
        KTFileClose(record->hFile);
        FreeDtsImage(record);
    }
    if (users == 0) {
        FreeDtsImage(shared);
        *value = nullptr;
    }
}

}  // namespace kt::store
