// Reads arbitrary bytes as the tokeniser's country file into a country
// list, checks the list and frees it (support/fuzz/country_file_fuzz_driver.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_library.h"
#include "kt_memory.h"
#include "support/fuzz/country_file_fuzz_driver.h"

namespace fuzz_tok_country_file {

// Room for the largest lists a fuzz input may ask for; beyond it the
// reader answers -1001 as it would when memory runs out.
constexpr uint64_t kCountryFileFuzzMemoryLimit = 16u << 20;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    _ErrorDisable();
    kt::fuzz::BeginLibrary();
    gdwMaxMemBytes = kCountryFileFuzzMemoryLimit;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!kt::test::DriveCountryFile(data, size)) __builtin_trap();
    return 0;
}

}  // namespace fuzz_tok_country_file
