// Typed values: life cycle, type and attribute tests, numbers, quad words
// (byte counters) and blanks.
#include "kt_accval.h"

#include "kt_memory.h"
#include "messaging/accval_internal.h"

using kt::accval::StringOf;
using kt::accval::TypeOf;

extern "C" {

// Manages a typed value that can hold a number, a quad word or a string, with flag bits kept
// beside the type in dwType. ACCVal_Init resets the fields without freeing, so it suits raw
// memory; the Set calls go through ACCVal_Clear first, which frees a held string, and therefore
// need a value that is already initialised. The number and quad word getters convert between the
// two types where they can and give zeros otherwise.
KT_API StatusCode ACCVal_Init(ACCVal *ptValue) {
    *ptValue = ACCVal{};
    return KT_OK;
}

KT_API StatusCode ACCVal_Clear(ACCVal *ptValue) {
    if (ptValue == nullptr) return KT_OK;
    // Freed before the reset, which would lose the only pointer to the string.
    KTFreeFixed(StringOf(*ptValue));
    *ptValue = ACCVal{};
    return KT_OK;
}

// Frees the record as well as its string, so ptValue must itself come from the allocator behind
// KTFreeFixed; a value on the stack takes ACCVal_Clear instead.
KT_API StatusCode ACCVal_Free(ACCVal *ptValue) {
    if (ptValue == nullptr) return KT_OK;
    KTFreeFixed(StringOf(*ptValue));
    KTFreeFixed(ptValue);
    return KT_OK;
}

KT_API int ACCVal_IsBlank(const ACCVal *ptValue) { return TypeOf(*ptValue) == KT_ACCVAL_BLANK; }
KT_API int ACCVal_IsNumber(const ACCVal *ptValue) { return TypeOf(*ptValue) == KT_ACCVAL_NUMBER; }
KT_API int ACCVal_IsString(const ACCVal *ptValue) { return TypeOf(*ptValue) == KT_ACCVAL_STRING; }
KT_API int ACCVal_IsQuadWord(const ACCVal *ptValue) { return TypeOf(*ptValue) == KT_ACCVAL_QUADWORD; }
// Transient is a flag in dwType, not a type, so the bit is tested directly rather than through
// TypeOf.
KT_API int ACCVal_IsTransient(const ACCVal *ptValue) { return (ptValue->dwType & KT_ACCVAL_TRANSIENT) != 0; }
KT_API int ACCVal_IsReadOnly(const ACCVal *ptValue) { return (ptValue->dwAttributes & KT_ACCVAL_READONLY) != 0; }
KT_API int ACCVal_IsDeletable(const ACCVal *ptValue) { return (ptValue->dwAttributes & KT_ACCVAL_DELETABLE) != 0; }
KT_API uint64_t ACCVal_GetValueHandle(const ACCVal *ptValue) { return ptValue->qwId; }

KT_API StatusCode ACCVal_SetBlank(ACCVal *ptValue, uint64_t qwId) {
    ACCVal_Clear(ptValue);
    // Type and id are written after the clear, which would wipe them; the attributes stay as the
    // clear left them.
    ptValue->dwType = KT_ACCVAL_BLANK;
    ptValue->qwId = qwId;
    return KT_OK;
}

// Fills a value that holds no string (nothing is freed).
KT_API StatusCode ACCVal_InitNumber(ACCVal *ptValue, uint64_t qwNumber, uint64_t qwId, uint32_t dwFlags,
                                    uint32_t dwAttributes) {
    ptValue->qwId = qwId;
    // Flags and type share this word, so dwFlags must not carry type bits of its own.
    ptValue->dwType = dwFlags | KT_ACCVAL_NUMBER;
    ptValue->dwAttributes = dwAttributes;
    ptValue->u.qwNumber = qwNumber;
    return KT_OK;
}

KT_API StatusCode ACCVal_SetNumber(ACCVal *ptValue, uint64_t qwNumber, uint64_t qwId, uint32_t dwFlags,
                                   uint32_t dwAttributes) {
    ACCVal_Clear(ptValue);
    return ACCVal_InitNumber(ptValue, qwNumber, qwId, dwFlags, dwAttributes);
}

// A number, or a quad word small enough to have no carries; else 0.
KT_API StatusCode ACCVal_GetNumber(const ACCVal *ptValue, uint64_t *pqwNumber) {
    *pqwNumber = 0;
    // The pair (5, 0) gives 5, but (5, 1) gives 0. The status is KT_OK either way, so a caller
    // that must tell a real 0 from no number tests the type first.
    if (TypeOf(*ptValue) == KT_ACCVAL_NUMBER) {
        *pqwNumber = ptValue->u.qwNumber;
    } else if (TypeOf(*ptValue) == KT_ACCVAL_QUADWORD && ptValue->u.tQuad.qwCarries == 0) {
        *pqwNumber = ptValue->u.tQuad.qwLow;
    }
    return KT_OK;
}

KT_API StatusCode ACCVal_SetQuadWord(ACCVal *ptValue, const uint64_t *pqwPair, uint64_t qwId, uint32_t dwFlags,
                                     uint32_t dwAttributes) {
    // The clear runs before the pair is read, so pqwPair must not point into ptValue.
    ACCVal_Clear(ptValue);
    ptValue->qwId = qwId;
    ptValue->dwType = dwFlags | KT_ACCVAL_QUADWORD;
    ptValue->dwAttributes = dwAttributes;
    ptValue->u.tQuad.qwLow = pqwPair[0];
    ptValue->u.tQuad.qwCarries = pqwPair[1];
    return KT_OK;
}

// A quad word as it is, a number as (number, 0); else (0, 0).
KT_API StatusCode ACCVal_GetQuadWord(const ACCVal *ptValue, uint64_t *pqwPair) {
    // Zeroing both first lets the number case write only the low word: 7 comes back as (7, 0).
    pqwPair[0] = pqwPair[1] = 0;
    if (TypeOf(*ptValue) == KT_ACCVAL_QUADWORD) {
        pqwPair[0] = ptValue->u.tQuad.qwLow;
        pqwPair[1] = ptValue->u.tQuad.qwCarries;
    } else if (TypeOf(*ptValue) == KT_ACCVAL_NUMBER) {
        pqwPair[0] = ptValue->u.qwNumber;
    }
    return KT_OK;
}

}  // extern "C"
