// Runs the loaders of the example addresses, push lists and push rules over
// arbitrary country data text, and the push rule compiler over its lines
// (input format in support/fuzz/cdf_push_fuzz_driver.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_library.h"
#include "support/fuzz/cdf_push_fuzz_driver.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // Handles, records and ini texts allocate through the kernel's allocator.
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!kt::test::DriveCdfPush(data, size)) __builtin_trap();
    return 0;
}
