// Reads arbitrary bytes as search request bodies (2803, under every reader
// context) and delivery position requests (2804); whatever is accepted must
// write back identical (checks in support/fuzz/vrc_search_buffer_fuzz_driver.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_library.h"
#include "support/fuzz/vrc_search_buffer_fuzz_driver.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // The send buffer takes its block from the kernel's allocator.
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!kt::test::DriveVrcSearchBuffer(data, size)) __builtin_trap();
    return 0;
}
