// The checks of the fuzz targets: a failed check traps at once, so that
// libFuzzer reports the input and the place.
#pragma once

#include <cstddef>
#include <cstring>

namespace kt::fuzz {

[[noreturn]] inline void Fail() { __builtin_trap(); }

inline void Check(bool ok) {
    if (!ok) Fail();
}

// The text field is terminated inside its width.
template <size_t N>
void CheckTerminated(const char (&field)[N]) {
    Check(std::memchr(field, '\0', N) != nullptr);
}

}  // namespace kt::fuzz
