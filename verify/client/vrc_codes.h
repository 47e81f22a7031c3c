// Numbers that many of the client's files use: the version of its
// tokeniser requests, the engine countries whose rules differ, and the
// postcode object code. One definition here keeps the files' own names
// apart when they are compiled several to a unit.
#pragma once

#include <cstdint>

namespace kt::vrc {

inline constexpr uint32_t kTokVersion = 1;
inline constexpr uint32_t kPostcodeObject = 4;

}  // namespace kt::vrc
