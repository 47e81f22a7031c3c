// Runs the verification settings loader over arbitrary country data text on
// a handle with its identity only and both verification flags, reads every
// setting back through the accessors and deletes the handle (input format
// in support/fuzz/settings_fuzz_driver.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_library.h"
#include "kt_memory.h"
#include "support/fuzz/settings_fuzz_driver.h"

namespace fuzz_cdf_settings {

// Room for the largest lists a fuzz input may ask for; beyond it the loader
// answers -1001 as it would when memory runs out.
constexpr uint64_t kSettingsFuzzMemoryLimit = 16u << 20;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // Handles, lists and ini texts allocate through the kernel's allocator.
    kt::fuzz::BeginLibrary();
    gdwMaxMemBytes = kSettingsFuzzMemoryLimit;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!kt::test::DriveCdfSettings(data, size)) __builtin_trap();
    return 0;
}

}  // namespace fuzz_cdf_settings
