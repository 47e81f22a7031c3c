// Pre-processes arbitrary components with arbitrary filter, PO box,
// postcode template, locator and punctuation lines through
// KTCDF_RemoveWords and the other pre-processing entries (input format in
// support/fuzz/cdf_prep_fuzz_driver.h): every output stays terminated within its
// buffer, the work text within 255 characters and the substitution list
// within its capacity.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_library.h"
#include "kt_memory.h"
#include "support/fuzz/cdf_prep_fuzz_driver.h"

namespace fuzz_cdf_remove_words {
// Room for the largest filter blocks an input may ask for; beyond it the
// loaders answer -1001 as they would when memory runs out.
constexpr uint64_t kRemoveWordsMemoryLimit = 64u << 20;
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    gdwMaxMemBytes = kRemoveWordsMemoryLimit;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!kt::test::DrivePrepRemoveWords(data, size)) __builtin_trap();
    return 0;
}

}  // namespace fuzz_cdf_remove_words
