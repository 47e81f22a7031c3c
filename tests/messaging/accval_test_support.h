// Typed values for tests: an owning holder and a comparison that prints
// every field.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kt_accval.h"

namespace kt::test {

// A value that is cleared (its string freed) when it goes.
struct HeldValue {
    ACCVal v{};
    HeldValue() = default;
    HeldValue(const HeldValue &) = delete;
    HeldValue &operator=(const HeldValue &) = delete;
    ~HeldValue() { ACCVal_Clear(&v); }
};

// The value as text: type field, attributes, id and data by type.
inline std::string Describe(const ACCVal &v) {
    std::string out = "type " + std::to_string(v.dwType) + " attr " + std::to_string(v.dwAttributes) + " id " +
                      std::to_string(v.qwId) + ": ";
    switch (v.dwType & ~KT_ACCVAL_TRANSIENT) {
        case KT_ACCVAL_NUMBER: return out + std::to_string(v.u.qwNumber);
        case KT_ACCVAL_STRING: return out + "\"" + (v.u.psString != nullptr ? v.u.psString : "(null)") + "\"";
        case KT_ACCVAL_QUADWORD:
            return out + std::to_string(v.u.tQuad.qwLow) + "/" + std::to_string(v.u.tQuad.qwCarries);
        default: return out + "-";
    }
}

inline bool IsAllZero(const ACCVal &v) {
    static const ACCVal zero{};
    return std::memcmp(&v, &zero, sizeof v) == 0;
}

}  // namespace kt::test
