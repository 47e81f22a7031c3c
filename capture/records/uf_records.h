// The framework-internal operations on its own records; the exported ones
// are declared in kt_capture_records.h.
#pragma once

#include <cstdint>

#include "kt_capture_records.h"

namespace kt::capture {

// Entries an entry array has room for when it holds count entries: 0 for
// none, else the first of 64, 96, 144, 216, 324, ... (each step adds half
// of the one before, rounded down) that is not below count.
uint64_t PicklistCapacity(uint64_t count);

// The framework's step-out to the root: empties the crudest list and makes
// the session's saved list current again.
void ResetToBase(UFInstance *session);

}  // namespace kt::capture
