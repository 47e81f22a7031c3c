// Rewrites an arbitrary source text through an arbitrary postcode output
// template (input format in support/fuzz/tok_postcode_template_fuzz_driver.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_library.h"
#include "support/fuzz/tok_postcode_template_fuzz_driver.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!kt::test::DriveTokPostcodeTemplate(data, size)) __builtin_trap();
    return 0;
}
