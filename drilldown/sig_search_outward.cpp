// The address of an outward-code key in a search reply. The key names part
// of its postcode records' postcodes and no tag of them, so no record of the
// data is its address: it gets the places its postcodes share (the record at
// the result's data position, when there is one) with a postcode holding the
// outward code itself, at the level of its postcodes. The user picks the
// entry by the code typed, and the host's Address and ItemText show it.
#include <cstring>

#include "datastore/lld/lld_build.h"
#include "datastore/lld/lld_parts.h"
#include "drilldown/sig_search_post.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::sig {
namespace {

constexpr const char *kOutwardNoMemory = "Drill-down: outward code address";

// The key's own text: the level texts that TidyReturn appended follow ", ".
void OutwardCode(const char key[KT_SVI_KEY_SIZE], char code[KT_SVI_KEY_SIZE]) {
    const size_t length = strnlen(key, KT_SVI_KEY_SIZE - 1);
    const char *comma = static_cast<const char *>(std::memchr(key, ',', length));
    const size_t kept = comma != nullptr ? static_cast<size_t>(comma - key) : length;
    std::memcpy(code, key, kept);
    code[kept] = '\0';
}

// Appends the postcode of the outward code to lld; the appended object is
// the record's last.
StatusCode OutwardAppendPostcode(LLD *lld, uint32_t levelNum, const char *code) {
    LLDObject *object = nullptr;
    StatusCode status = store::AppendObject(lld, KT_OBJ_POSTCODE, &object, kOutwardNoMemory, kOutwardNoMemory);
    LLDLevel *level = nullptr;
    if (status == KT_OK) status = store::AppendLevel(object, levelNum, &level, kOutwardNoMemory, kOutwardNoMemory);
    if (status != KT_OK) return status;
    const size_t size = std::strlen(code) + 1;
    auto *text = static_cast<char *>(_AllocFixed(0, size));
    if (text == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, kOutwardNoMemory, 1);
    std::memcpy(text, code, size);
    status = store::AppendTag(level, 0, text, kOutwardNoMemory);
    if (status != KT_OK) KTFreeFixed(text);
    return status;
}

}  // namespace

StatusCode SigOutwardKeyLevel(SieveGlueInstance &instance, const SieveResult &result, bool *outward,
                              uint32_t *levelNum) {
    *outward = false;
    *levelNum = 0;
    const uint32_t refCount = result.ptRefs != nullptr ? result.dwRefCount : 0;
    if (refCount == 0) return KT_OK;
    for (uint32_t r = 0; r < refCount; ++r)
        if (result.ptRefs[r].qwValue != 0) return KT_OK;
    StatusCode status = PositionLLD(instance.store, result.ptRefs[0].qwDataPosition, nullptr);
    LLD *lld = nullptr;
    if (status == KT_OK) status = ReadLLD(instance.store, &lld);
    if (status != KT_OK) return status;
    if (!SigFirstIsPostcode(lld)) return KT_OK;
    const LLDObject *postcode = lld->pptObj[0];
    if (postcode->wLevelCount == 0 || postcode->pptLevel == nullptr || postcode->pptLevel[0] == nullptr)
        return KT_OK;
    *levelNum = postcode->pptLevel[0]->wLevelNum;
    *outward = true;
    return KT_OK;
}

StatusCode SigWriteOutwardAddress(SieveGlueInstance &instance, SigReply &reply, const SieveResult &result,
                                  uint32_t levelNum) {
    char code[KT_SVI_KEY_SIZE];
    OutwardCode(result.szKey, code);
    LLD *lld = nullptr;
    LLD *own = nullptr;  // built here when no place is shared
    StatusCode status = KT_OK;
    if (result.qwDataPosition != 0) {
        status = PositionLLD(instance.store, result.qwDataPosition, nullptr);
        if (status == KT_OK) status = ReadLLD(instance.store, &lld);
        if (status != KT_OK) return status;
    } else {
        own = static_cast<LLD *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(LLD)));
        if (own == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, kOutwardNoMemory, 1);
        lld = own;
    }
    const uint32_t objectsBefore = lld->wObjCount;
    status = OutwardAppendPostcode(lld, levelNum, code);
    if (status == KT_OK) status = PutU16(reply, 1);
    if (status == KT_OK) status = PackData(instance.store, lld, reply);
    if (own != nullptr) {
        KTLL2_DestroyData(&own);
        return status;
    }
    // The store's record goes back as it was read.
    while (lld->wObjCount > objectsBefore) {
        store::DestroyObject(lld->pptObj[lld->wObjCount - 1]);
        lld->pptObj[--lld->wObjCount] = nullptr;
    }
    return status;
}

}  // namespace kt::sig
