// Matches an arbitrary PO box number pattern at the start of an arbitrary
// text (input format in support/fuzz/tok_pobox_number_fuzz_driver.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_library.h"
#include "support/fuzz/tok_pobox_number_fuzz_driver.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!kt::test::DriveTokPOBoxNumber(data, size)) __builtin_trap();
    return 0;
}
