// Compiles arbitrary priority-rule texts, one per line as settings give
// them, over a fixed country data into one send buffer, and checks the byte
// code appended (input format in support/fuzz/vrc_rules_fuzz_driver.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_library.h"
#include "support/fuzz/vrc_rules_fuzz_driver.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // The country data, its ini text and the send buffer allocate through
    // the kernel's allocator.
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!kt::test::DriveVrcRules(data, size)) __builtin_trap();
    return 0;
}
