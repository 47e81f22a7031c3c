// Splitting configuration text into fields at a delimiter.
#include "kernel/strings/kt_str_internal.h"

using kt::str::IsWhite;

namespace {

// Fields are runs of non-white characters; empty fields do not exist.
const char *CopyWhiteField(char *psDst, const char *psSrc, size_t n) {
    const char *p = psSrc;
    while (IsWhite(*p)) ++p;
    size_t k = 0;
    for (; *p != '\0' && !IsWhite(*p); ++p) {
        if (k + 1 < n) psDst[k++] = *p;
    }
    if (n != 0) psDst[k] = '\0';
    while (IsWhite(*p)) ++p;
    return (*p != '\0') ? p : nullptr;
}

}  // namespace

extern "C" KT_API const char *KTStrCpyDelim(char *psDst, const char *psSrc, size_t n, char chDelimiter) {
    if (chDelimiter == ' ') return CopyWhiteField(psDst, psSrc, n);
    const char *p = psSrc;
    size_t k = 0;
    // Copy what fits and pass over the rest of the field.
    for (; *p != '\0' && *p != chDelimiter; ++p) {
        if (k + 1 < n) psDst[k++] = *p;
    }
    if (n != 0) psDst[k] = '\0';
    // The text behind a delimiter is a further field, even when empty.
    return (*p == '\0') ? nullptr : p + 1;
}
