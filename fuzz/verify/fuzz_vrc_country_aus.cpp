// Tokenises an arbitrary address text for an AUS instance, splits its
// postcode and runs the verification client's Australian pre-processing
// over the tokens, checking the token model's limits afterwards (input
// format in support/fuzz/vrc_aus_pre_fuzz_driver.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_library.h"
#include "support/fuzz/vrc_aus_pre_fuzz_driver.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!kt::test::DriveVrcAusPre(kt::fuzz::StaticHost<kt::test::VrcAusPreFuzzHost>(), data, size)) __builtin_trap();
    return 0;
}
