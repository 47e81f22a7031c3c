// Shortens arbitrary lines by arbitrary special abbreviation entries
// through ApplySpecialAbbreviations (input format in
// support/fuzz/special_abbrev_fuzz_driver.h): no replacement may read or write
// outside the line's block, and the line always ends within its width.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_library.h"
#include "support/fuzz/special_abbrev_fuzz_driver.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // Country data, layouts and line blocks allocate through the kernel's
    // allocator.
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!kt::test::DriveSpecialAbbrev(data, size)) __builtin_trap();
    return 0;
}
