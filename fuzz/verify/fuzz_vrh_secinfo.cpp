// Classifies and groups arbitrary lines of secondary-address text over the
// sample word lists or over word lists taken from the input (input format
// in support/fuzz/vrh_secinfo_fuzz_driver.h): items stay in order within the
// line and within 48 items and byte positions, groups within their items.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_library.h"
#include "support/fuzz/vrh_secinfo_fuzz_driver.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // The word lists allocate through the kernel's allocator.
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!kt::test::DriveSecInfo(data, size)) __builtin_trap();
    return 0;
}
