// Runs the premise pattern language and its output templates over arbitrary
// pattern, text and template bytes, and the range test over the text, and
// checks what they give back (input format and checks in
// support/fuzz/vrc_premise_pattern_fuzz_driver.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_library.h"
#include "support/fuzz/vrc_premise_pattern_fuzz_driver.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // Overflows are signalled through the kernel's error log.
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!kt::test::DrivePremisePattern(data, size)) __builtin_trap();
    return 0;
}
