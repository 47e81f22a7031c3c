// Fills the verification settings of a client instance from arbitrary ini
// text over fixed country data of the data ids GBR, USA and AUS, and checks
// the record (input format in support/fuzz/vrc_settings_fuzz_driver.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_library.h"
#include "support/fuzz/vrc_settings_fuzz_driver.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // The country data, the ini texts and the settings allocate through the
    // kernel's allocator.
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!kt::test::DriveVrcSettings(data, size)) __builtin_trap();
    return 0;
}
