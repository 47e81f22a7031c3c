/* Typed values (ACCVal): the small values in which administration values,
 * statistics and settings travel between the messaging layer, the server
 * glues and an administration client, with their packed and sized
 * serialised forms. */
#ifndef KT_ACCVAL_H
#define KT_ACCVAL_H

#include "kt_base.h"

KT_BEGIN_DECLS

/* Types (the type field without the transient flag). */
#define KT_ACCVAL_CLEARED   0u
#define KT_ACCVAL_STRING    1u
#define KT_ACCVAL_NUMBER    2u
#define KT_ACCVAL_QUADWORD  8u
#define KT_ACCVAL_BLANK     16u
/* Flag in the type field: the value describes a passing state. */
#define KT_ACCVAL_TRANSIENT 4u

/* Attributes. */
#define KT_ACCVAL_READONLY  1u
#define KT_ACCVAL_SETTABLE  2u
#define KT_ACCVAL_DELETABLE 4u

/* One typed value; it owns its string. Four 8-byte slots. */
typedef struct ACCVal {
    uint64_t qwId;          /* identity within its list; 32 bits when serialised */
    uint32_t dwType;        /* type with the transient flag (bit 2) */
    uint32_t dwAttributes;
    union {
        uint64_t qwNumber;
        char    *psString;  /* own NUL-terminated copy */
        struct {
            uint64_t qwLow;     /* low 32 bits of a byte counter */
            uint64_t qwCarries; /* carries out of the low word */
        } tQuad;
    } u;
} ACCVal;

KT_API StatusCode ACCVal_Init(ACCVal *ptValue);
KT_API StatusCode ACCVal_Clear(ACCVal *ptValue);
KT_API StatusCode ACCVal_Free(ACCVal *ptValue);

KT_API int ACCVal_IsBlank(const ACCVal *ptValue);
KT_API int ACCVal_IsNumber(const ACCVal *ptValue);
KT_API int ACCVal_IsString(const ACCVal *ptValue);
KT_API int ACCVal_IsQuadWord(const ACCVal *ptValue);
KT_API int ACCVal_IsTransient(const ACCVal *ptValue);
KT_API int ACCVal_IsReadOnly(const ACCVal *ptValue);
KT_API int ACCVal_IsDeletable(const ACCVal *ptValue);
KT_API uint64_t ACCVal_GetValueHandle(const ACCVal *ptValue);

KT_API StatusCode ACCVal_SetBlank(ACCVal *ptValue, uint64_t qwId);
KT_API StatusCode ACCVal_InitNumber(ACCVal *ptValue, uint64_t qwNumber, uint64_t qwId, uint32_t dwFlags,
                                    uint32_t dwAttributes);
KT_API StatusCode ACCVal_SetNumber(ACCVal *ptValue, uint64_t qwNumber, uint64_t qwId, uint32_t dwFlags,
                                   uint32_t dwAttributes);
KT_API StatusCode ACCVal_GetNumber(const ACCVal *ptValue, uint64_t *pqwNumber);
/* pqwPair: the low word and the carry count. */
KT_API StatusCode ACCVal_SetQuadWord(ACCVal *ptValue, const uint64_t *pqwPair, uint64_t qwId, uint32_t dwFlags,
                                     uint32_t dwAttributes);
KT_API StatusCode ACCVal_GetQuadWord(const ACCVal *ptValue, uint64_t *pqwPair);
KT_API StatusCode ACCVal_SetStringAnsi(ACCVal *ptValue, const char *psText, uint64_t qwId, uint32_t dwFlags,
                                       uint32_t dwAttributes);
KT_API StatusCode ACCVal_SetStringNative(ACCVal *ptValue, const char *psText, uint64_t qwId, uint32_t dwFlags,
                                         uint32_t dwAttributes);
KT_API StatusCode ACCVal_GetStringLength(const ACCVal *ptValue, uint64_t *pqwLength);
KT_API StatusCode ACCVal_CopyStringAnsi(const ACCVal *ptValue, char *psBuffer, size_t nSize);
KT_API StatusCode ACCVal_CopyStringNative(const ACCVal *ptValue, char *psBuffer, size_t nSize);
/* The value's own string (it keeps ownership), or NULL. */
KT_API StatusCode ACCVal_GetStringAnsi(const ACCVal *ptValue, char **ppsText);
/* A new copy owned by the caller (KTFreeFixed), or NULL for other types. */
KT_API StatusCode ACCVal_AllocStringNative(const ACCVal *ptValue, char **ppsText);

/* Serialised forms: bSized 0 the packed form, 1 the sized form. */
KT_API uint64_t ACCVal_CalcSerialiseSize(const ACCVal *ptValue, int bSized);
/* Writes at pbyBuffer + *pqwPosition (room of ACCVal_CalcSerialiseSize
 * bytes) and advances the position. */
KT_API StatusCode ACCVal_Serialise(const ACCVal *ptValue, uint8_t *pbyBuffer, uint64_t *pqwPosition, int bSized);
/* Reads one value into a value that holds no string and advances the
 * position. Trusts its buffer: bytes from a peer or a file go through
 * ACCVal_DeSerialiseBounded. */
KT_API StatusCode ACCVal_DeSerialise(ACCVal *ptValue, const uint8_t *pbyBuffer, uint64_t *pqwPosition, int bSized);
/* The same within qwLength bytes of pbyBuffer: a value that does not lie
 * whole inside them gives -2475 (KT_ERR_COMMS_BAD_VALUE), the value left
 * cleared and the position unchanged. */
KT_API StatusCode ACCVal_DeSerialiseBounded(ACCVal *ptValue, const uint8_t *pbyBuffer, uint64_t qwLength,
                                            uint64_t *pqwPosition, int bSized);

KT_END_DECLS

#endif
