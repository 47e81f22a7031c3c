// Combining two LLD records object by object: the first record's objects in
// order, each followed by the levels of the second record's object of the
// same code, then the second record's other objects; the result is merged.
// The new blocks come from the caller's recycler when it gives one.
#include <bit>
#include <cstring>

#include "datastore/lld/lld_combine.h"
#include "datastore/store_block_recycler.h"
#include "kt_general.h"
#include "kt_lld_combine.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"
#include "kt_string.h"

namespace kt::store {
namespace {

// Object codes are collected as bits of a u64.
constexpr uint32_t kCodeLimit = 64;

// Adds the object codes of lld to *codes; false for a code the set cannot
// hold.
bool CollectCodes(const LLD &lld, uint64_t *codes) {
    for (uint32_t i = 0; i < lld.wObjCount; ++i) {
        const LLDObject *object = lld.pptObj[i];
        if (object == nullptr) continue;
        if (object->wObjectCode >= kCodeLimit) return false;
        *codes |= uint64_t{1} << object->wObjectCode;
    }
    return true;
}

const LLDObject *FindObject(const LLD &lld, uint32_t code) {
    for (uint32_t i = 0; i < lld.wObjCount; ++i) {
        if (lld.pptObj[i] != nullptr && lld.pptObj[i]->wObjectCode == code) return lld.pptObj[i];
    }
    return nullptr;
}

uint32_t LevelCount(const LLDObject *object) { return object != nullptr ? object->wLevelCount : 0; }

// Appends copies of the levels of from to object, whose level array has room
// for them.
StatusCode CopyLevels(const LLDObject *from, LLDObject *object, BlockRecycler *kept) {
    for (uint32_t i = 0; from != nullptr && i < from->wLevelCount; ++i) {
        if (from->pptLevel[i] == nullptr) continue;
        LLDLevel **slot = &object->pptLevel[object->wLevelCount];
        const StatusCode status = CopyLevel(from->pptLevel[i], slot, kept);
        if (*slot != nullptr) ++object->wLevelCount;
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

// Appends to result a new object of code holding copies of the levels of
// leading and then of trailing (either none).
StatusCode AppendObject(LLD *result, uint32_t code, const LLDObject *leading, const LLDObject *trailing,
                        BlockRecycler *kept) {
    if (result->wObjCount == result->wObjRoom) return KT_ERR_LL2_TOO_MANY_POS;
    const uint64_t levels = uint64_t{LevelCount(leading)} + LevelCount(trailing);
    if (levels > UINT32_MAX) return KT_ERR_LL2_TOO_MANY_POS;
    auto *object = static_cast<LLDObject *>(RecycledAlloc(kept, sizeof(LLDObject), true));
    if (object == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "MVG: unable to create object", 1);
    object->wObjectCode = code;
    result->pptObj[result->wObjCount++] = object;
    if (levels == 0) return KT_OK;
    object->pptLevel = static_cast<LLDLevel **>(RecycledAlloc(kept, levels * sizeof(LLDLevel *), true));
    if (object->pptLevel == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "MVG: unable to create object levels", 1);
    object->wLevelRoom = static_cast<uint32_t>(levels);
    const StatusCode status = CopyLevels(leading, object, kept);
    return status != KT_OK ? status : CopyLevels(trailing, object, kept);
}

// A new empty record with room for slots objects, or none.
LLD *NewRecord(uint32_t slots, BlockRecycler *kept) {
    auto *lld = static_cast<LLD *>(RecycledAlloc(kept, sizeof(LLD), true));
    if (lld == nullptr || slots == 0) return lld;
    lld->pptObj = static_cast<LLDObject **>(RecycledAlloc(kept, uint64_t{slots} * sizeof(LLDObject *), true));
    if (lld->pptObj == nullptr) {
        RecycleBlock(kept, lld);
        return nullptr;
    }
    lld->wObjRoom = slots;
    return lld;
}

StatusCode CopyObjects(const LLD &first, const LLD &second, LLD *result, BlockRecycler *kept) {
    uint64_t used = 0;
    for (uint32_t i = 0; i < first.wObjCount; ++i) {
        const LLDObject *object = first.pptObj[i];
        if (object == nullptr) continue;
        const LLDObject *partner = FindObject(second, object->wObjectCode);
        if (partner != nullptr) used |= uint64_t{1} << object->wObjectCode;
        const StatusCode status = AppendObject(result, object->wObjectCode, object, partner, kept);
        if (status != KT_OK) return status;
    }
    for (uint32_t i = 0; i < second.wObjCount; ++i) {
        const LLDObject *object = second.pptObj[i];
        if (object == nullptr || (used & (uint64_t{1} << object->wObjectCode)) != 0) continue;
        const StatusCode status = AppendObject(result, object->wObjectCode, object, nullptr, kept);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

}  // namespace

StatusCode CombineLLD(const LLD *first, const LLD *second, LLD **result) {
    return CombineLLD(first, second, result, nullptr);
}

StatusCode CombineLLD(const LLD *first, const LLD *second, LLD **result, BlockRecycler *kept) {
    static const LLD kEmpty{};
    const LLD &one = first != nullptr ? *first : kEmpty;
    const LLD &two = second != nullptr ? *second : kEmpty;
    uint64_t codes = 0;
    if (!CollectCodes(one, &codes) || !CollectCodes(two, &codes)) {
        *result = nullptr;
        return KT_ERR_LL2_INCONSISTENT;
    }
    LLD *lld = NewRecord(static_cast<uint32_t>(std::popcount(codes)), kept);
    *result = lld;
    if (lld == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "MVG: unable to allocate data objects", 1);
    const StatusCode status = CopyObjects(one, two, lld, kept);
    if (status != KT_OK) return status;
    if (one.sDataId[0] != '\0') {
        KTStrCpyMax(lld->sDataId, one.sDataId, KT_LLD_DATA_ID_SIZE);
    } else if (two.sDataId[0] != '\0') {
        KTStrCpyMax(lld->sDataId, two.sDataId, KT_LLD_DATA_ID_SIZE);
    }
    return KTLL2_MergeFromPTData(lld, 0);
}

}  // namespace kt::store
