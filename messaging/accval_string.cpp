// Typed values holding text: setting, measuring and copying the value's own
// string.
#include <cstring>

#include "kt_accval.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "messaging/accval_internal.h"

using kt::accval::StringOf;

namespace {

using CopyMax = char *(*)(char *, const char *, size_t);

// Clears the value and stores its own copy of the text, made with copy.
StatusCode SetString(ACCVal *ptValue, const char *psText, uint64_t qwId, uint32_t dwFlags, uint32_t dwAttributes,
                     CopyMax copy) {
    // Clearing comes first, so when the allocation below fails the value is left cleared and its
    // former text is gone.
    ACCVal_Clear(ptValue);
    // Counts the NUL as well: "abc" gives 4.
    const size_t size = std::strlen(psText) + 1;
    char *block = static_cast<char *>(_AllocFixed(0, size));
    if (block == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "ACC String alloc", 1);
    copy(block, psText, size);
    ptValue->qwId = qwId;
    // StringOf masks out only the transient flag, so any other extra bit in dwFlags would make the
    // value read as holding no string.
    ptValue->dwType = dwFlags | KT_ACCVAL_STRING;
    ptValue->dwAttributes = dwAttributes;
    // From here the value owns the block.
    ptValue->u.psString = block;
    return KT_OK;
}

// Copies the string of a string value with copy, else writes an empty text.
StatusCode CopyString(const ACCVal *ptValue, char *psBuffer, size_t nSize, CopyMax copy) {
    // Without room for even the NUL, the buffer is left untouched.
    if (nSize == 0) return KT_OK;
    const char *text = StringOf(*ptValue);
    // nSize is the whole buffer, NUL included. A text cut to fit still gives KT_OK, so callers who
    // need all of it must compare lengths first.
    copy(psBuffer, text != nullptr ? text : "", nSize);
    return KT_OK;
}

}  // namespace

extern "C" {

KT_API StatusCode ACCVal_SetStringAnsi(ACCVal *ptValue, const char *psText, uint64_t qwId, uint32_t dwFlags,
                                       uint32_t dwAttributes) {
    return SetString(ptValue, psText, qwId, dwFlags, dwAttributes, KTStrCpyMax);
}

KT_API StatusCode ACCVal_SetStringNative(ACCVal *ptValue, const char *psText, uint64_t qwId, uint32_t dwFlags,
                                         uint32_t dwAttributes) {
    return SetString(ptValue, psText, qwId, dwFlags, dwAttributes, KTStrCpyMaxNative);
}

KT_API StatusCode ACCVal_GetStringLength(const ACCVal *ptValue, uint64_t *pqwLength) {
    // The length leaves out the NUL, so a buffer for the whole text needs one byte more.
    const char *text = StringOf(*ptValue);
    *pqwLength = text != nullptr ? std::strlen(text) : 0;
    return KT_OK;
}

KT_API StatusCode ACCVal_CopyStringAnsi(const ACCVal *ptValue, char *psBuffer, size_t nSize) {
    return CopyString(ptValue, psBuffer, nSize, KTStrCpyMax);
}

KT_API StatusCode ACCVal_CopyStringNative(const ACCVal *ptValue, char *psBuffer, size_t nSize) {
    return CopyString(ptValue, psBuffer, nSize, KTStrCpyMaxNative);
}

// Lends the value's own block instead of a copy: the caller must not free it, nor use it once the
// value is set again or cleared.
KT_API StatusCode ACCVal_GetStringAnsi(const ACCVal *ptValue, char **ppsText) {
    *ppsText = StringOf(*ptValue);
    return KT_OK;
}

KT_API StatusCode ACCVal_AllocStringNative(const ACCVal *ptValue, char **ppsText) {
    *ppsText = nullptr;
    const char *text = StringOf(*ptValue);
    // A value without a string is no error, so callers must test the pointer as well as the
    // status.
    if (text == nullptr) return KT_OK;
    const size_t size = std::strlen(text) + 1;
    char *block = static_cast<char *>(_AllocFixed(0, size));
    if (block == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, nullptr, 1);
    // The new block is separate from the value's string and passes to the caller.
    KTStrCpyMaxNative(block, text, size);
    *ppsText = block;
    return KT_OK;
}

}  // extern "C"
