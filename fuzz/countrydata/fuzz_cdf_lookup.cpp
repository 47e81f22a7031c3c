// Looks keys up in arbitrary country data text through a CountryData
// handle, once probing every name and once through the handle's key index:
// both give the same result, text and continuation lines.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_library.h"
#include "support/fuzz/cdf_lookup_fuzz_driver.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // Handles and ini texts allocate through the kernel's allocator.
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!kt::test::DriveCdfLookup(data, size)) __builtin_trap();
    return 0;
}
