// An instance over one index held in memory (see mvs_seam.h).
#include "dictionary/index/mvs_seam.h"

#include <cstring>
#include <new>

#include "dictionary/index/mvs_index.h"
#include "dictionary/index/mvs_instance.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::mvs {
namespace {

// The image of the bytes, owned by the index record.
StatusCode MakeImage(std::span<const uint8_t> bytes, IndexRecord *index) {
    void *block = _AllocFixed(KT_ALLOC_ZERO, sizeof(SharedIndexFile));
    if (block == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "MVS: cannot allocate index image", 1);
    auto *file = new (block) SharedIndexFile();
    // The record takes the file before the image is allocated, so if that allocation fails, the
    // FreeInstance call in OpenIndexFromBytes can still reach this block.
    index->file = file;
    index->ownsFile = true;
    // Exactly the bytes' length, so that a read past them is caught.
    file->image = static_cast<uint8_t *>(_AllocFixed(0, bytes.empty() ? 1 : bytes.size()));
    if (file->image == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "MVS: cannot allocate index image", 1);
    if (!bytes.empty()) std::memcpy(file->image, bytes.data(), bytes.size());
    // The true length, not the allocated one: empty input gives a 1-byte block but size 0, so a
    // trie with end 1 fails DictOpen's check against the file size.
    file->imageSize = bytes.size();
    return KT_OK;
}

}  // namespace

StatusCode OpenIndexFromBytes(std::span<const uint8_t> bytes, const MVSIndexDescriptor &descriptor,
                              MVSInstance **instance) {
    *instance = nullptr;
    MVSOpenRequest request;
    // Request fields not set below stay zero.
    std::memset(&request, 0, sizeof request);
    request.qwSize = sizeof request;
    request.dwFunction = KT_MVS_OPEN;
    request.dwIndexCount = 1;
    request.ptDescriptors = &descriptor;
    MVSInstance *made = nullptr;
    StatusCode status = NewInstance(request, &made);
    if (status != KT_OK) return status;
    KeepIndexFlags(made, 0, descriptor);
    // The image must be in place before the header is read: while it is non-null, NodeBytes and
    // BlockBytes point into it and never use the file handle.
    status = MakeImage(bytes, &made->indexes[0]);
    if (status == KT_OK) status = ReadIndexHeader(made, 0, descriptor);
    // Each step runs only after the one before succeeded, so the first failure's status is
    // returned.
    if (status == KT_OK) status = AllocateRecordBuffer(made);
    if (status != KT_OK) {
        FreeInstance(made);
        return status;
    }
    *instance = made;
    return KT_OK;
}

void CloseIndexFromBytes(MVSInstance *instance) { FreeInstance(instance); }

}  // namespace kt::mvs
