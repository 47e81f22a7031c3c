// Matches an arbitrary postcode pattern, with arbitrary look-alike and
// spacing characters and tolerances, at the start of an arbitrary text
// (input format in support/fuzz/tok_format_match_fuzz_driver.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_library.h"
#include "support/fuzz/tok_format_match_fuzz_driver.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // Grammar errors are signalled through the kernel.
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!kt::test::DriveTokFormatMatch(data, size)) __builtin_trap();
    return 0;
}
