// Helpers shared by the typed-value files: the type test and the value's
// own string.
#ifndef KT_ACCVAL_INTERNAL_H
#define KT_ACCVAL_INTERNAL_H

#include "kt_accval.h"

namespace kt::accval {

// The type without the transient flag.
inline uint32_t TypeOf(const ACCVal &value) { return value.dwType & ~KT_ACCVAL_TRANSIENT; }

// The string of a string value, NULL for any other value.
inline char *StringOf(const ACCVal &value) {
    return TypeOf(value) == KT_ACCVAL_STRING ? value.u.psString : nullptr;
}

// Characters of a string kept in the sized form, and of the counter text
// read back from it.
inline constexpr uint64_t kSizedTextMax = 127;

}  // namespace kt::accval

#endif
