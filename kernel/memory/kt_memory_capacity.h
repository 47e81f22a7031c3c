// How many bytes a caller may use in a block from _AllocFixed: lets a writer
// that is handed a block it must not grow stay inside it.
#pragma once

#include <cstdint>

namespace kt::mem {

// The usable size of a live _AllocFixed block (the length asked for with the
// plain allocator, the block size with pools); 0 for none or when the
// allocator is not started.
uint64_t FixedBlockCapacity(const void *block);

}  // namespace kt::mem
