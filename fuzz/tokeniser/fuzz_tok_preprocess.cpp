// Tokenises an arbitrary address text for one of the FRX, GBR, DNK, SGP and
// USA instances and runs the postcode split and that country's
// pre-processing codes over the tokens, checking the token model's limits
// after each (input format in support/fuzz/tok_preprocess_fuzz_driver.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_library.h"
#include "support/fuzz/tok_preprocess_fuzz_driver.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!kt::test::DriveTokPreprocess(kt::fuzz::StaticHost<kt::test::TokPreprocessFuzzHost>(), data, size)) __builtin_trap();
    return 0;
}
