// The life of an MVSInstance's memory: allocation at open, the reading of
// its index headers, and the freeing shared by close and a failed open.
#include "dictionary/index/mvs_instance.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "dictionary/index/mvs_index.h"
#include "dictionary/search/mvs_walk.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::mvs {

StatusCode NewInstance(const MVSOpenRequest &request, MVSInstance **out) {
    *out = nullptr;
    void *block = _AllocFixed(KT_ALLOC_ZERO, sizeof(MVSInstance));
    if (block == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "MVS: cannot allocate instance", 1);
    // The constructor runs over the zeroed block because some members start non-zero, such as
    // strictFirstPass.
    auto *instance = new (block) MVSInstance();
    // The count is widened before 1 is added, so 0xFFFFFFFF cannot wrap to 0, and a request
    // without indexes still allocates one record's space.
    void *indexes = _AllocFixed(KT_ALLOC_ZERO, (uint64_t{request.dwIndexCount} + 1) * sizeof(IndexRecord));
    void *children = _AllocFixed(KT_ALLOC_ZERO, kMaxChildren * sizeof(DecodedChild));
    if (indexes != nullptr) {
        instance->indexes = static_cast<IndexRecord *>(indexes);
        for (uint32_t i = 0; i < request.dwIndexCount; ++i) new (&instance->indexes[i]) IndexRecord();
        // indexCount is set only once its records are constructed, so FreeInstance never walks a
        // missing array.
        instance->indexCount = request.dwIndexCount;
    }
    if (children != nullptr) instance->nodeChildren = new (children) DecodedChild[kMaxChildren];
    // Both allocations are tested together, after whichever succeeded was stored in the instance,
    // so FreeInstance can clean up either half.
    if (indexes == nullptr || children == nullptr) {
        FreeInstance(instance);
        return _ErrorSignal(KT_ERR_NO_MEMORY, "MVS: cannot allocate instance", 1);
    }
    instance->primary = request.pfnPrimary;
    instance->secondary = request.pfnSecondary;
    instance->abort = request.pfnAbort;
    instance->match = request.pfnMatch;
    instance->record = request.pfnRecord;
    instance->context = request.pvContext;
    instance->report.pvContext = request.pvContext;
    // This is the lower bound; ReadIndexHeader only raises it, for indexes read through a handle.
    instance->recordBufferLength = kMinRecordBuffer;
    *out = instance;
    return KT_OK;
}

// Must run before ReadIndexHeader for the same index, whose ReadAreas decides from these flags
// which data areas to cache.
void KeepIndexFlags(MVSInstance *instance, uint32_t i, const MVSIndexDescriptor &descriptor) {
    IndexRecord &index = instance->indexes[i];
    index.flags = descriptor.qwFlags;
    std::copy(std::begin(descriptor.adwAreaCache), std::end(descriptor.adwAreaCache), index.areaCacheFlags);
}

StatusCode AllocateRecordBuffer(MVSInstance *instance) {
    // The stored length is capped too, so it always matches the allocation: a largest record of
    // 4000 gives 1000, one of 6 leaves 10. Call this after the last header is read, since a later
    // header could raise the length beyond the buffer.
    instance->recordBufferLength = std::min(instance->recordBufferLength, kMaxRecordBuffer);
    instance->recordBuffer = static_cast<uint8_t *>(_AllocFixed(KT_ALLOC_ZERO, instance->recordBufferLength));
    if (instance->recordBuffer == nullptr) {
        return _ErrorSignal(KT_ERR_NO_MEMORY, "MVS: cannot allocate data record buffer", 1);
    }
    return KT_OK;
}

void FreeSearchState(MVSInstance *instance) {
    ClearSearchState(instance);
    KTFreeFixed(instance->report.ptInfo);
    // The instance may live on after this, and FreeInstance frees the same pointer again.
    instance->report.ptInfo = nullptr;
}

void FreeNonIndexedWords(MVSInstance *instance) {
    for (uint32_t i = 0; i < instance->nonIndexedCount; ++i) KTFreeFixed(instance->nonIndexedWords[i]);
    KTFreeFixed(instance->nonIndexedWords);
    instance->nonIndexedWords = nullptr;
    instance->nonIndexedCount = 0;
}

void FreeInstance(MVSInstance *instance) {
    if (instance == nullptr) return;
    for (uint32_t i = 0; i < instance->indexCount; ++i) {
        IndexRecord &index = instance->indexes[i];
        // The file goes back first, while the record still holds its file pointer and ownsFile,
        // which choose between freeing it and a registry release.
        ReleaseIndexFile(&index);
        FreeIndexContents(&index);
        index.~IndexRecord();
    }
    KTFreeFixed(instance->indexes);
    FreeDictionaries(instance->dictionaries);
    FreeSearchState(instance);
    FreeSearchStateArrays(instance);
    FreeNonIndexedWords(instance);
    KTFreeFixed(instance->recordBuffer);
    KTFreeFixed(instance->nodeChildren);
    KTFreeFixed(instance->dataGroups);
    // Placement new made the instance, so its destructor is called by hand, after the last read of
    // its members and before the block is freed.
    instance->~MVSInstance();
    KTFreeFixed(instance);
}

}  // namespace kt::mvs
