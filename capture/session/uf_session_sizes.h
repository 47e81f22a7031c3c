// The bytes each VODIZED operation needs in its request block: the end of
// the last field the operation reads or writes, for the block's version.
#pragma once

#include <cstdint>

namespace kt::capture {

// The bytes a block of the function code and version must hold. Codes
// without a handler, and codes that do nothing (8, 19), need the header
// alone.
uint64_t RequiredBlockSize(uint32_t code, uint32_t version);

}  // namespace kt::capture
