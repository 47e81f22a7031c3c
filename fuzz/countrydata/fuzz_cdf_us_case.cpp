// Loads US capitalisation and name lists from arbitrary country data lines
// and capitalises an arbitrary text with them, into a buffer of its own and
// in place (input format in support/fuzz/cdf_us_fuzz_driver.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_library.h"
#include "support/fuzz/cdf_us_fuzz_driver.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // Handles, lists and ini texts allocate through the kernel's allocator.
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!kt::test::DriveCdfUsCase(data, size)) __builtin_trap();
    return 0;
}
