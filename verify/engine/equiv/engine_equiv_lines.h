// The equivalence lines of the store's build, private to the build.
#pragma once

#include <cstdint>

#include "kt_base.h"

namespace kt::engine {

struct EngineInstance;

// Stores every NUL-terminated line of the length bytes, one class a line
// (a last line without its NUL ends at length).
StatusCode AddEquivalenceLines(EngineInstance *instance, const char *text, uint64_t length);

}  // namespace kt::engine
