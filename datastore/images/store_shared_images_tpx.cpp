// Pool 2: the dictionary of a data set. One MutTable holds what is loaded
// (header fields, word index, alias area, and the image in the in-memory
// modes); every instance works on a copy with its own file handle and alias
// search state.
#include <cstring>
#include <new>

#include "datastore/words/store_dictionary.h"
#include "datastore/store_instance.h"
#include "datastore/images/store_shared_images.h"
#include "kt_file.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::store {
namespace {

constexpr const char *kCreateTpxDetail = "In ktll2 CreateTpx";

MutTable *NewMutTable() {
    void *block = _AllocFixed(0, sizeof(MutTable));
    return block != nullptr ? new (block) MutTable() : nullptr;
}

// At most size - 1 characters of text, the rest of the field zeroed.
void CopyText(char *field, size_t size, const char *text) {
    std::memset(field, 0, size);
    std::memcpy(field, text, strnlen(text, size - 1));
}

// Frees an instance's copy: its alias search state, its file, the record.
void FreeCopy(MutTable *copy) {
    if (copy == nullptr) return;
    DestroyAlias(&copy->tAlias);
    KTFileClose(copy->hFile);
    KTFreeFixed(copy);
}

void FreeShared(MutTable *shared) {
    while (shared != nullptr) {
        MutTable *superseded = shared->ptSuperseded;
        FreeMutTableBlocks(shared);
        KTFreeFixed(shared);
        shared = superseded;
    }
}

// Opens the dictionary file under the shared table's name; the request's
// file-access context is used when there is a request.
StatusCode OpenDictionary(const MutTable *shared, const LL2Request *request, int *hFile) {
    char fullName[KT_PATH_SIZE];
    return OpenDataFile(shared->sDataDir, shared->sBaseName, "!tpx", shared->dwOpenFlag, OpenRequestContext(request),
                        fullName, hFile);
}

}  // namespace

StatusCode AcquireTpx(LL2Request *request, StoreInstance *instance) {
    TpxAcquire user{request, instance};
    void *object = nullptr;
    const StatusCode status =
        AcquireSharedObject(KT_SHU_POOL_DICTIONARY, instance->sSharingKey, CreateTpx, ReleaseTpx, &user, &object);
    instance->ptDict = static_cast<MutTable *>(object);
    return status;
}

void CreateTpx(void **value, uint64_t users, ShuRequest *shu) {
    const auto *user = static_cast<const TpxAcquire *>(shu->u.tAcquire.pvUser);
    const LL2Request *request = user != nullptr ? user->ptRequest : nullptr;
    auto *shared = static_cast<MutTable *>(*value);
    const bool first = users == 0;
    MutTable *copy = nullptr;
    int hFile = -1;
    // Undoes this call: the copy and its file go, and a shared table that
    // has no other user leaves the entry empty.
    auto fail = [&](StatusCode status) {
        KTFileClose(hFile);
        if (copy != nullptr) KTFreeFixed(copy);
        if (first) {
            FreeShared(shared);
            *value = nullptr;
        }
        shu->iStatus = status;
    };

    if (shared == nullptr) {
        shared = NewMutTable();
        if (shared == nullptr) return fail(_ErrorSignal(KT_ERR_NO_MEMORY, kCreateTpxDetail, 1));
        CopyText(shared->sDataDir, sizeof shared->sDataDir, OpenRequestDataDir(request));
        FirstBaseName(shared->sBaseName, OpenRequestBaseName(request));
        shared->dwOpenFlag = OpenRequestOpenFlag(request);
        *value = shared;
    }
    copy = NewMutTable();
    if (copy == nullptr) return fail(_ErrorSignal(KT_ERR_NO_MEMORY, kCreateTpxDetail, 1));

    // An earlier user read the dictionary from its file (it asked for no
    // image), and this one asks for an image: the image is loaded now into a
    // record that takes the shared place, so that this user and every later
    // one search in memory. The earlier users keep their copies, which point
    // into the record replaced; it is kept with the new one. A failed load
    // leaves the shared record as it was, and this user reads the file.
    const uint64_t mode = OpenRequestDictionaryMode(request);
    if (!first && shared->pbyImage == nullptr && mode != 0) {
        MutTable *loaded = NewMutTable();
        StatusCode status = loaded != nullptr ? KT_OK : _ErrorSignal(KT_ERR_NO_MEMORY, kCreateTpxDetail, 1);
        if (status == KT_OK) status = OpenDictionary(shared, request, &hFile);
        if (status == KT_OK) status = LoadTpxImage(loaded, hFile, mode);
        KTFileClose(hFile);
        hFile = -1;
        if (status == KT_OK) {
            std::memcpy(loaded->sDataDir, shared->sDataDir, sizeof loaded->sDataDir);
            std::memcpy(loaded->sBaseName, shared->sBaseName, sizeof loaded->sBaseName);
            loaded->dwOpenFlag = shared->dwOpenFlag;
            loaded->hFile = -1;
            loaded->ptSuperseded = shared;
            *value = shared = loaded;
        } else {
            FreeShared(loaded);
        }
    }

    // An image that holds the whole file, or the part that an instance with
    // an open request reads, serves without a file of the instance's own.
    if (shared->pbyImage == nullptr || (shared->bWholeFile == 0 && request == nullptr)) {
        StatusCode status = OpenDictionary(shared, request, &hFile);
        if (status != KT_OK) return fail(status);
        // Only the first user loads the shared table: later users of a
        // table read from the file keep their handle and load nothing.
        if (first && shared->pbyImage == nullptr) {
            if (mode != 0) {
                status = LoadTpxImage(shared, hFile, mode);
                KTFileClose(hFile);
                hFile = -1;
            } else {
                status = SetupMutTable(shared, hFile);
            }
            shared->hFile = -1;  // handles belong to the instances' copies
            if (status != KT_OK) return fail(status);
        }
    }

    CopyMutTableForInstance(copy, shared, hFile);
    if (SetupAlias(&copy->tAlias, copy->pbyAlias, copy->qwAliasSize) != KT_OK) {
        return fail(KT_ERR_NO_MEMORY);
    }
    shu->u.tAcquire.pvObject = copy;
    shu->iStatus = KT_OK;
}

void ReleaseTpx(void **value, void *object, uint64_t users) {
    FreeCopy(static_cast<MutTable *>(object));
    if (users == 0) {
        FreeShared(static_cast<MutTable *>(*value));
        *value = nullptr;
    }
}

}  // namespace kt::store
