// Little-endian integers read from unaligned bytes, for the data-file
// readers of every component.
#include "kt_string.h"

namespace {

uint64_t ReadLE(const void *pvBytes, unsigned count) {
    const unsigned char *p = static_cast<const unsigned char *>(pvBytes);
    uint64_t value = 0;
    for (unsigned i = count; i > 0; --i) value = (value << 8) | p[i - 1];
    return value;
}

}  // namespace

extern "C" {

KT_API int32_t _GetSWord(const void *pvBytes) { return static_cast<int16_t>(ReadLE(pvBytes, 2)); }
KT_API int64_t _GetSDWord(const void *pvBytes) { return static_cast<int32_t>(ReadLE(pvBytes, 4)); }
KT_API int64_t _GetSQWord(const void *pvBytes) { return static_cast<int64_t>(ReadLE(pvBytes, 8)); }

}  // extern "C"
