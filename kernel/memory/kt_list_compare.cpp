// Compare callbacks of string lists: the key and the entry are both texts;
// the user value is not used. A NULL text compares as an empty one.
#include <cstring>

#include "kt_list.h"
#include "kt_string.h"

namespace {

const char *Text(const void *pv) { return pv != nullptr ? static_cast<const char *>(pv) : ""; }

}  // namespace

// Byte by byte on the unsigned byte values.
extern "C" KT_API int KTListStrCmp(const void *pvKey, const void *pvEntry, void *) {
    return std::strcmp(Text(pvKey), Text(pvEntry));
}

extern "C" KT_API int KTListStrICmp(const void *pvKey, const void *pvEntry, void *) {
    return _StrICmp(Text(pvKey), Text(pvEntry));
}

extern "C" KT_API int KTListStrCmpAnsi(const void *pvKey, const void *pvEntry, void *) {
    return KTStrCmpAnsi(Text(pvKey), Text(pvEntry));
}

extern "C" KT_API int KTListStrICmpAnsi(const void *pvKey, const void *pvEntry, void *) {
    return KTStrICmpAnsi(Text(pvKey), Text(pvEntry));
}

extern "C" KT_API int KTListStrCmpOem(const void *pvKey, const void *pvEntry, void *) {
    return KTStrCmpOem(Text(pvKey), Text(pvEntry));
}

extern "C" KT_API int KTListStrICmpOem(const void *pvKey, const void *pvEntry, void *) {
    return KTStrICmpOem(Text(pvKey), Text(pvEntry));
}
