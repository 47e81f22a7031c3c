// Decodes arbitrary initialise bodies (message 2802) as the engine reads
// them; a body that decodes must re-encode to the same bytes (checks in
// support/fuzz/vrc_init_buffer_fuzz_driver.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_library.h"
#include "support/fuzz/vrc_init_buffer_fuzz_driver.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // The re-encoding's send buffer allocates through the kernel's allocator.
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!kt::test::DriveVrcInitBuffer(data, size)) __builtin_trap();
    return 0;
}
